# libFuzzer target for the state reader. libFuzzer comes with clang only, so the target exists only in a
# clang build (e.g. CC=clang CXX=clang++ -DMARLQUENT_SANITIZE=address); the g++ build runs the seeded
# mutation test in marlquent_tests instead. CTest runs it for a bounded time.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Coverage feedback from our own sources (not the framework's), so the fuzzer can steer by it.
    file(GLOB fuzzed_sources CONFIGURE_DEPENDS processor/*.cpp platform/*.cpp)
    set_source_files_properties(${fuzzed_sources} TARGET_DIRECTORY Marlquent
                                PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)

    add_executable(marlquent_state_fuzz tests/fuzz/StateFuzzTarget.cpp)
    target_include_directories(marlquent_state_fuzz PRIVATE $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES>)
    target_compile_definitions(marlquent_state_fuzz PRIVATE $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>)
    target_compile_options(marlquent_state_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(marlquent_state_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(marlquent_state_fuzz PRIVATE Marlquent)

    # New inputs go to the first folder (in the build tree); the golden state seeds the run.
    set(MARLQUENT_FUZZ_SECONDS 30 CACHE STRING "How long CTest runs the state fuzzer")
    set(corpus ${CMAKE_BINARY_DIR}/state-fuzz-corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME StateFuzzTarget
             COMMAND marlquent_state_fuzz -max_total_time=${MARLQUENT_FUZZ_SECONDS} -rss_limit_mb=4096
                     -max_len=65536 ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/tests/processor/golden)
    set_tests_properties(StateFuzzTarget PROPERTIES LABELS fuzz)
endif()
