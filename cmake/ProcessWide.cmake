# libmarlquent-shared.so.1: the small library in which the plug-in binaries of one host process (each LV2 form,
# the VST3) meet, so that instances of different forms share the same process-wide blocks
# (platform/ProcessWideBlock.h). Hosts load each plug-in binary with local symbols, so statics in the plug-in
# itself are per binary. Each bundle carries a copy beside its plug-in binary; the plug-in loads it at run time
# and the dynamic loader keeps one copy per process, found by its soname. The Standalone and the tests
# without it keep private storage. Linux only, as the bundles' layout and the linker options are.
if(NOT (UNIX AND NOT APPLE))
    return()
endif()

add_library(marlquent_shared SHARED platform/processwide/ProcessWideTable.cpp)
target_include_directories(marlquent_shared PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(marlquent_shared PROPERTIES
    OUTPUT_NAME marlquent-shared
    SOVERSION 1
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/processwide"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
# nodelete: the blocks must outlive every plug-in binary that used them, so unloading never unmaps the table.
target_link_options(marlquent_shared PRIVATE "LINKER:-z,nodelete" "LINKER:--no-undefined")
set(MARLQUENT_SHARED_LIBRARY "$<TARGET_SONAME_FILE:marlquent_shared>")

# Copies the library into the folder of the target's binary before the target links, so that the LV2
# description step after the link, which runs the plug-in, finds it; the target relinks (and copies again)
# whenever the library changes. The bundle folders are installed whole (cmake/Install.cmake).
function(marlquent_bundle_shared_library target)
    add_dependencies(${target} marlquent_shared)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${MARLQUENT_SHARED_LIBRARY}")
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:${target}>"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${MARLQUENT_SHARED_LIBRARY}" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
endfunction()

foreach(target IN ITEMS Marlquent_VST3 Marlquent_LV2 MarlquentMono_LV2 MarlquentStereo_LV2)
    marlquent_bundle_shared_library(${target})
endforeach()
