# Makes sorvanta.pot from the sources (OUT/sorvanta.pot, or POT when given: the test writes a fresh
# one elsewhere to compare) and, unless only the template is asked for, merges it into each
# language's .po, where new messages wait untranslated and changed ones are marked fuzzy.
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/src/*.def)
list(SORT sources)
if(NOT POT)
  set(POT ${OUT}/sorvanta.pot)
endif()
execute_process(COMMAND ${XGETTEXT} ${ARGS} -o ${POT}.body ${sources}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
# A fixed header, without the date xgettext would write: the file changes only when a message does.
# (xgettext's own header goes; without it, it would write the file in ASCII and drop the "…".)
file(READ ${POT}.body body)
file(REMOVE ${POT}.body)
string(FIND "${body}" "\n\n" end)
math(EXPR end "${end} + 2")
string(SUBSTRING "${body}" ${end} -1 body)
file(WRITE ${POT} "# The messages of Sorvanta Monitor. Made by `cmake --build build --target pot`; do not edit.
msgid \"\"
msgstr \"\"
\"Project-Id-Version: sorvanta-monitor\\n\"
\"Report-Msgid-Bugs-To: monitor@sorvanta.org\\n\"
\"Language: \\n\"
\"MIME-Version: 1.0\\n\"
\"Content-Type: text/plain; charset=UTF-8\\n\"
\"Content-Transfer-Encoding: 8bit\\n\"
\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"

${body}")
if(NOT ONLY_POT)
  foreach(lang ${LANGUAGES})
    execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none --no-wrap ${OUT}/${lang}.po ${POT}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "msgmerge failed for ${lang}")
    endif()
  endforeach()
endif()
