# Tests of the process-wide blocks (platform/ProcessWideBlock.h) across separately loaded binaries: small
# probe modules, each built with the plug-in's own ProcessWideBlock.cpp and loaded with local symbols as hosts
# load plug-ins, in folders of their own: "first" and "second" beside their own copies of the library,
# "alone" without one, "foreign" beside another build's library that lacks this interface.
if(NOT COMMAND marlquent_bundle_shared_library)
    return()
endif()

set(MARLQUENT_PROBE_DIR "${CMAKE_BINARY_DIR}/process-wide-probes")
find_package(Threads REQUIRED)

add_library(marlquent_foreign_shared SHARED tests/platform/processwide/ForeignLibrary.cpp)
set_target_properties(marlquent_foreign_shared PROPERTIES
    OUTPUT_NAME marlquent-shared
    SOVERSION 1
    LIBRARY_OUTPUT_DIRECTORY "${MARLQUENT_PROBE_DIR}/foreign")

# Compiled once, linked into each probe: every probe still holds its own copy of the code and its statics.
add_library(marlquent_probe_code OBJECT
    tests/platform/processwide/ProbeModule.cpp platform/ProcessWideBlock.cpp platform/Diagnostics.cpp)
target_include_directories(marlquent_probe_code PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(marlquent_probe_code PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

set(marlquent_probes)
foreach(folder IN ITEMS first second alone foreign)
    set(probe marlquent_probe_${folder})
    add_library(${probe} MODULE $<TARGET_OBJECTS:marlquent_probe_code>)
    target_link_libraries(${probe} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
    set_target_properties(${probe} PROPERTIES
        PREFIX ""
        OUTPUT_NAME probe
        LIBRARY_OUTPUT_DIRECTORY "${MARLQUENT_PROBE_DIR}/${folder}")
    list(APPEND marlquent_probes ${probe})
endforeach()
marlquent_bundle_shared_library(marlquent_probe_first)
marlquent_bundle_shared_library(marlquent_probe_second)
add_dependencies(marlquent_probe_foreign marlquent_foreign_shared)

add_executable(marlquent_process_wide_tests tests/platform/processwide/ProcessWideBlockTest.cpp)
target_compile_definitions(marlquent_process_wide_tests PRIVATE MARLQUENT_PROBE_DIR="${MARLQUENT_PROBE_DIR}")
target_link_libraries(marlquent_process_wide_tests PRIVATE GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
# The tests' own dladdr, which holds binaries back to make their race certain, must come before libc's for the
# probes.
set_target_properties(marlquent_process_wide_tests PROPERTIES ENABLE_EXPORTS TRUE)
add_dependencies(marlquent_process_wide_tests ${marlquent_probes})
gtest_discover_tests(marlquent_process_wide_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
