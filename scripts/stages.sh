# The test command's builds and test stages, shared by scripts/test and scripts/stress-tests so
# that both always run the same tests the same way. Sourced, not run.
jobs=$(nproc)
# ccache shares what it compiled between clones in different folders (CI clones afresh each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

configure() {  # dir, then cmake options
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir"
}

# One clang build serves the core's tests under AddressSanitizer+UBSan and the fuzzers: the
# libraries are compiled once, with the fuzzers' coverage, instead of once for each. Line tables
# are all the sanitizers' reports need, and they cost far less to compile and link than full
# debugging information.
configure_asan() {
  CXX=clang++-16 configure build-san -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DSORVANTA_CORE_ONLY=ON -DSORVANTA_SANITIZE=address,undefined -DSORVANTA_FUZZ=ON \
    -DSORVANTA_FUZZ_SECONDS="${SORVANTA_FUZZ_SECONDS:-20}"
}
# Only the programs whose tests run under ThreadSanitizer are built there.
tsan_programs=(base_tests client_tests soak_tests monitor_tests history_tests)
configure_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DSORVANTA_CORE_ONLY=ON -DSORVANTA_SANITIZE=thread >/dev/null &&
    cmake --build build-tsan --target "${tsan_programs[@]}"
}

# Each takes ctest's further options (none in scripts/test).
test_asan() {
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san -L core -E '^soak_tests[.]' --output-on-failure -j"$jobs" "$@"
}
test_tsan() {
  local names
  names=$(IFS='|'; echo "${tsan_programs[*]}")
  env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 SORVANTA_SOAK_SECONDS=10 \
    ctest --test-dir build-tsan -R "^(${names})[.]" --output-on-failure -j"$jobs" "$@"
}
test_fuzz() { ctest --test-dir build-san -L fuzz --output-on-failure -j"$jobs" "$@"; }
test_all() { ctest --test-dir build --output-on-failure -j"$jobs" "$@"; }
