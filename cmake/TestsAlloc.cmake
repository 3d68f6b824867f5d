# A test binary whose global operator new counts allocations, to prove that steady blocks allocate nothing.
# It links the plug-in's shared code like marlquent_tests and shares its main.
file(GLOB MARLQUENT_ALLOC_TEST_SOURCES CONFIGURE_DEPENDS tests/alloc/*.cpp)
add_executable(marlquent_alloc_tests ${MARLQUENT_ALLOC_TEST_SOURCES} tests/TestMain.cpp)
target_include_directories(marlquent_alloc_tests PRIVATE
    $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES> ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(marlquent_alloc_tests PRIVATE $<TARGET_PROPERTY:Marlquent,COMPILE_DEFINITIONS>)
target_link_libraries(marlquent_alloc_tests PRIVATE Marlquent GTest::gtest)
gtest_discover_tests(marlquent_alloc_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
