#!/usr/bin/env bash
# Sets up, builds and runs every test: the thread-safety tests and the VST3 driven from many threads under
# ThreadSanitizer, the state reader under a fuzzer, the editor under LeakSanitizer, the block driver and the
# side-chain exchange under the address and undefined-behaviour sanitizers, then the unit tests and the tests
# against the built plug-in bundles.
set -euo pipefail
cd "$(dirname "$0")/.."
# Relative paths in the compiler cache let every checkout of the project share it.
export CCACHE_BASEDIR="$PWD"

# Ardour too: the VST3 is tried in it at the end.
scripts/setup.sh --ardour
jobs=$(nproc)

# ThreadSanitizer: a second tree with the unit-test binary, the VST3, the 8-channel LV2 and the light host that
# drives them from many threads (marlquent_threads), running the suites named *ThreadSafety and that host.
tsan_dir=${MARLQUENT_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLQUENT_SANITIZE=thread \
    -DMARLQUENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan_dir" -j "$jobs" --target marlquent_tests Marlquent_VST3 Marlquent_LV2 marlquent_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$tsan_dir" -j "$jobs" --output-on-failure --timeout 600 -R 'ThreadSafety' --no-tests=ignore

# The state reader under libFuzzer (clang, with address and undefined-behaviour sanitizers), for a bounded time.
fuzz_dir=${MARLQUENT_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARLQUENT_SANITIZE=address -DMARLQUENT_BUILD_BENCH=OFF -DMARLQUENT_FUZZ_SECONDS=20 >/dev/null
cmake --build "$fuzz_dir" -j "$jobs" --target marlquent_state_fuzz marlquent_leak_tests marlquent_tests
ctest --test-dir "$fuzz_dir" --output-on-failure -L fuzz --timeout 300
# The editor opened and closed repeatedly in the same tree, with LeakSanitizer's report at exit.
ctest --test-dir "$fuzz_dir" --output-on-failure -L leak --timeout 120
# The block driver and the side-chain exchange in the same tree: host positions are outside input, the ends of
# their range included, and the undefined-behaviour sanitizer stops at the first report. (Leaks are the leak
# tests' business; the long plays of whole tracks run in the normal tree only.)
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=0" \
    ctest --test-dir "$fuzz_dir" -j "$jobs" --output-on-failure --timeout 600 -L unit \
    -R '^(SideChain|BlockDriver|MixedBlockLengths|LookaheadRing|LookaheadDelay|TransportStart)' \
    -E '^SideChainHostPlay\.'

scripts/build.sh
# A virtual display lets the tests that open real popup windows run too.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "${MARLQUENT_BUILD_DIR:-build}" -j "$jobs" --output-on-failure --timeout 300

# The VST3 in Ardour, headless, each Ardour run with a time limit: the programs (picked, picked again, tweaked,
# saved and reopened), then the plug-in removed right after a program, a restore or a latency change, then the
# side-chain exchange between two tracks (with the mono LV2 too). Each runs, whatever the others give.
ardour_status=0
scripts/ardour-programs.sh || ardour_status=1
scripts/ardour-teardown.sh || ardour_status=1
scripts/ardour-exchange.sh || ardour_status=1
exit $ardour_status
