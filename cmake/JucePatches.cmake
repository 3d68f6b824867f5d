# The VST3 wrapper of JUCE 7.0.5 is built with a patched copy of one header, juce_VST3Common.h: the patch
# (cmake/juce-patches/juce_VST3Common.h.diff, applied to the installed header at configure time) makes the
# wrapper
#  - take each bus's channel mapping by reference instead of copying it on every block (the copy allocates
#    on the audio thread), and
#  - accept a host bus whose channel count differs from the arrangement the host set: Ardour, for one, sets a
#    mono or stereo arrangement and keeps passing the bus with the channel count the plug-in declared first.
#    The unpatched wrapper then hands the plug-in silence and the track outputs zeros.
# Configuring fails when the patch no longer applies (another JUCE version): check whether that JUCE still
# needs it.
find_program(MARLQUENT_PATCH_PROGRAM patch REQUIRED)

set(MARLQUENT_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/patched-juce")

function(marlquent_patch_juce_header module_relative_path)
    get_filename_component(name "${module_relative_path}" NAME)
    set(diff "${CMAKE_CURRENT_LIST_DIR}/juce-patches/${name}.diff")
    set(original "${JUCE_MODULES_DIR}/${module_relative_path}")
    set(patched "${MARLQUENT_PATCHED_JUCE_DIR}/${module_relative_path}")

    # The installed header has CRLF line ends; the patch is kept with plain ones.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${patched}.orig" "${text}")
    execute_process(COMMAND "${MARLQUENT_PATCH_PROGRAM}" --quiet --forward -o "${patched}" "${patched}.orig" "${diff}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${diff} does not apply to ${original}:\n${output}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${diff}" "${original}")
endfunction()

marlquent_patch_juce_header(juce_audio_processors/format_types/juce_VST3Common.h)

# Only the VST3 wrapper sees the patched header; it shadows the installed one by coming first.
function(marlquent_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${MARLQUENT_PATCHED_JUCE_DIR}")
endfunction()
