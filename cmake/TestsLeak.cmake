# The editor and its panels made, used and deleted under LeakSanitizer: only an address-sanitizer build (the
# fuzz tree of scripts/test.sh) can see a leak, so only such a build has these tests, on the plug-in's shared
# code. JUCE's own leak detector is compiled out of release-type builds.
if(MARLQUENT_SANITIZE STREQUAL "address")
    add_executable(marlquent_leak_tests tests/leak/EditorLeakTest.cpp tests/leak/AdvancedPanelLeakTest.cpp
        tests/TestMain.cpp)
    target_include_directories(marlquent_leak_tests PRIVATE
        $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES> ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(marlquent_leak_tests PRIVATE $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>)
    target_link_libraries(marlquent_leak_tests PRIVATE Marlquent GTest::gtest)

    # One process for every test, so that the leak report at its exit covers them all. No display: the
    # editor renders offscreen.
    add_test(NAME EditorLeakCheck COMMAND marlquent_leak_tests)
    set_tests_properties(EditorLeakCheck PROPERTIES LABELS leak TIMEOUT 120
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;DISPLAY=")
endif()
