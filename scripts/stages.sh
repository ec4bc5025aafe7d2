# The test command's builds and test stages, shared by scripts/test and scripts/stress-tests so
# that both always run the same tests the same way. Sourced, not run.
jobs=$(nproc)
# ccache shares what it compiled between clones in different folders (CI clones afresh each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

configure() {  # dir, then cmake options
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir"
}

configure_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DSORVANTA_CORE_ONLY=ON -DSORVANTA_SANITIZE=address,undefined
}
configure_tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANTA_CORE_ONLY=ON -DSORVANTA_SANITIZE=thread
}
# The fuzzers reach only the core: no need to build the desktop with clang.
configure_fuzz() {
  CXX=clang++-16 configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANTA_FUZZ=ON -DSORVANTA_CORE_ONLY=ON \
    -DSORVANTA_SANITIZE=address,undefined -DSORVANTA_FUZZ_SECONDS="${SORVANTA_FUZZ_SECONDS:-20}"
}

# Each takes ctest's further options (none in scripts/test).
test_asan() {
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L core -E '^soak_tests[.]' --output-on-failure -j"$jobs" "$@"
}
test_tsan() {
  env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 SORVANTA_SOAK_SECONDS=10 \
    ctest --test-dir build-tsan -R '^(client|soak|monitor|history)_tests[.]' --output-on-failure -j"$jobs" "$@"
}
test_fuzz() { ctest --test-dir build-fuzz -L fuzz --output-on-failure -j"$jobs" "$@"; }
test_all() { ctest --test-dir build --output-on-failure -j"$jobs" "$@"; }
