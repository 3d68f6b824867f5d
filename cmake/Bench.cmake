# Measures of the audio path (not tests). marlquent_instructions processes blocks of one gate setup for
# callgrind (scripts/instructions.sh); marlquent_bench times every setup (and the editor's opening) with
# Google Benchmark.
add_executable(marlquent_instructions bench/InstructionCountDriver.cpp)
target_include_directories(marlquent_instructions PRIVATE $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES>)
target_compile_definitions(marlquent_instructions PRIVATE $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>)
target_link_libraries(marlquent_instructions PRIVATE Marlquent)

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: no marlquent_bench")
    return()
endif()
file(GLOB MARLQUENT_BENCH_SOURCES CONFIGURE_DEPENDS bench/*Bench.cpp)
add_executable(marlquent_bench ${MARLQUENT_BENCH_SOURCES})
target_include_directories(marlquent_bench PRIVATE $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES>)
target_compile_definitions(marlquent_bench PRIVATE $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>)
target_link_libraries(marlquent_bench PRIVATE Marlquent benchmark::benchmark)
