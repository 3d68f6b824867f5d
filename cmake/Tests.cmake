find_package(GTest REQUIRED)
include(GoogleTest)

# One test binary for our own code; it links the plug-in's shared code, so it needs that target's
# include directories and compile definitions too.
file(GLOB MARLQUENT_TEST_SOURCES CONFIGURE_DEPENDS tests/*/*.cpp tests/*.cpp)
list(FILTER MARLQUENT_TEST_SOURCES EXCLUDE REGEX "tests/(host|alloc|fuzz|leak)/")
add_executable(marlquent_tests ${MARLQUENT_TEST_SOURCES})
# The VST3 wrapper's hooks are tested on their own, without the wrapper.
target_sources(marlquent_tests PRIVATE ${MARLQUENT_VST3_HOOK_SOURCES})
target_include_directories(marlquent_tests PRIVATE
    $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES> ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(marlquent_tests PRIVATE
    $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>
    MARLQUENT_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MARLQUENT_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(marlquent_tests PRIVATE Marlquent GTest::gtest)
gtest_discover_tests(marlquent_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-HugeState.*" PROPERTIES LABELS unit)
# Reading a state of many megabytes takes a fraction of a second; a reader whose cost grows with the square
# of the key count would take many minutes, so a time limit tells them apart.
gtest_discover_tests(marlquent_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "HugeState.*"
                     TEST_LIST marlquent_huge_state_tests PROPERTIES LABELS unit TIMEOUT 20)

# Tests against the built plug-in bundles, through the host tool and third-party hosts.
file(GLOB MARLQUENT_HOST_TEST_SOURCES CONFIGURE_DEPENDS tests/host/*.cpp)
add_executable(marlquent_host_tests ${MARLQUENT_HOST_TEST_SOURCES})
target_compile_definitions(marlquent_host_tests PRIVATE
    MARLQUENT_HOST_TOOL="$<TARGET_FILE:marlquent_host>"
    MARLQUENT_VST3_BUNDLE="$<TARGET_FILE_DIR:Marlquent_VST3>/../.."
    MARLQUENT_LV2_BUNDLE="$<TARGET_FILE_DIR:Marlquent_LV2>"
    MARLQUENT_LV2_MONO_BUNDLE="$<TARGET_FILE_DIR:MarlquentMono_LV2>"
    MARLQUENT_LV2_STEREO_BUNDLE="$<TARGET_FILE_DIR:MarlquentStereo_LV2>"
    MARLQUENT_STANDALONE="$<TARGET_FILE:Marlquent_Standalone>"
    MARLQUENT_VST3_BINARY="$<TARGET_FILE:Marlquent_VST3>"
    MARLQUENT_LV2_BINARY="$<TARGET_FILE:Marlquent_LV2>"
    MARLQUENT_LV2_URI="${MARLQUENT_LV2_URI}"
    MARLQUENT_HOMEPAGE_URL="${MARLQUENT_HOMEPAGE_URL}"
    MARLQUENT_MAKER_EMAIL="${MARLQUENT_MAKER_EMAIL}")
# libpng reads the pictures the host tool captures.
find_package(PNG REQUIRED)
target_link_libraries(marlquent_host_tests PRIVATE GTest::gtest_main PNG::PNG)
add_dependencies(marlquent_host_tests marlquent_host Marlquent_VST3 Marlquent_LV2 MarlquentMono_LV2 MarlquentStereo_LV2
                 Marlquent_Standalone)
gtest_discover_tests(marlquent_host_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-*InRealTime*" PROPERTIES LABELS host)
# Paced by the wall clock, as a host that plays is: each runs alone, so that the others' load does not hold up
# its blocks.
gtest_discover_tests(marlquent_host_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "*InRealTime*"
                     TEST_LIST marlquent_real_time_tests PROPERTIES LABELS host RUN_SERIAL TRUE)
# Preloaded into the host tool by the tests that read what the plug-in writes to the system log.
add_library(marlquent_syslog_to_stderr MODULE tests/host/preload/SyslogToStandardError.cpp)
add_dependencies(marlquent_host_tests marlquent_syslog_to_stderr)
target_compile_definitions(marlquent_host_tests PRIVATE
    MARLQUENT_SYSLOG_TO_STDERR="$<TARGET_FILE:marlquent_syslog_to_stderr>")

foreach(extra IN ITEMS Alloc Fuzz Leak ProcessWide)
    include(cmake/Tests${extra}.cmake OPTIONAL)
endforeach()

# The host tool's validator against every built bundle, on fresh instances; each prints its table of checks.
# Under a display (scripts/test.sh runs CTest under xvfb-run) it opens the editor too.
set(marlquent_validated
    "VST3|$<TARGET_FILE_DIR:Marlquent_VST3>/../.."
    "LV2|$<TARGET_FILE_DIR:Marlquent_LV2>"
    "LV2Mono|$<TARGET_FILE_DIR:MarlquentMono_LV2>"
    "LV2Stereo|$<TARGET_FILE_DIR:MarlquentStereo_LV2>")
foreach(entry IN LISTS marlquent_validated)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 form)
    list(GET entry 1 bundle)
    add_test(NAME Validator.${form} COMMAND marlquent_host validate "${bundle}" --seconds 120)
    # A home of its own: an installed copy of the plug-in in ~/.lv2 would shadow the bundle under test.
    set_tests_properties(Validator.${form} PROPERTIES LABELS host TIMEOUT 240
                         ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/validator-home")
endforeach()

# The VST3 driven from many threads the way hosts call it (marlquent-host threads, through marlquent_threads):
# the host that holds its lock across its calls, instances removed right after changes, instances created,
# driven and released on several threads at once, and instances of the LV2 removed on several threads while
# the plug-in's message thread runs their timers. The ThreadSanitizer tree runs it too (scripts/test.sh), with
# the VST3 and the LV2 built there, for a shorter time.
if(MARLQUENT_SANITIZE STREQUAL "thread")
    set(marlquent_threads_options --rounds 10 --seconds 10)
else()
    set(marlquent_threads_options --rounds 50 --seconds 10)
endif()
add_test(NAME Vst3ThreadSafety.Threads
         COMMAND marlquent_threads threads "$<TARGET_FILE_DIR:Marlquent_VST3>/../.."
                 --lv2 "$<TARGET_FILE_DIR:Marlquent_LV2>" ${marlquent_threads_options})
# A home of its own: a default preset saved in the user's would change what a fresh instance holds.
set_tests_properties(Vst3ThreadSafety.Threads PROPERTIES LABELS host TIMEOUT 300
                     ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/threads-home")
