# The user manual: resources/help/MarlquentHelp.ms, typeset by groff (Debian package "groff", which brings the
# PDF device) into MarlquentHelp.pdf, and copied into every built format where the plug-in looks for it:
# the VST3 bundle's Contents/Resources, the LV2 bundle's Resources folder and, for the standalone program,
# share/Marlquent beside its bin folder (on macOS every bundle's Contents/Resources).

find_program(MARLQUENT_GROFF groff)
find_program(MARLQUENT_GROPDF gropdf)
if(NOT MARLQUENT_GROFF OR NOT MARLQUENT_GROPDF)
    message(FATAL_ERROR "groff with its PDF device not found: install the Debian package groff "
                        "(scripts/setup.sh does)")
endif()

set(MARLQUENT_HELP_SOURCE "${CMAKE_CURRENT_LIST_DIR}/../resources/help/MarlquentHelp.ms")
set(MARLQUENT_HELP_PDF "${CMAKE_BINARY_DIR}/help/MarlquentHelp.pdf")

add_custom_command(OUTPUT "${MARLQUENT_HELP_PDF}"
    COMMAND "${CMAKE_COMMAND}" -DGROFF=${MARLQUENT_GROFF} -DSOURCE=${MARLQUENT_HELP_SOURCE}
            -DOUTPUT=${MARLQUENT_HELP_PDF} -P "${CMAKE_CURRENT_LIST_DIR}/GroffToPdf.cmake"
    DEPENDS "${MARLQUENT_HELP_SOURCE}" "${CMAKE_CURRENT_LIST_DIR}/GroffToPdf.cmake"
    COMMENT "Typesetting the user manual MarlquentHelp.pdf"
    VERBATIM)
add_custom_target(MarlquentHelp ALL DEPENDS "${MARLQUENT_HELP_PDF}")

# Copies the manual into the folder `subfolder` relative to the folder of the target's binary.
function(marlquent_ship_help format subfolder)
    marlquent_ship_help_with(Marlquent_${format} "${subfolder}")
endfunction()

function(marlquent_ship_help_with target subfolder)
    if(NOT TARGET ${target})
        return()
    endif()
    add_dependencies(${target} MarlquentHelp)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:${target}>/${subfolder}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${MARLQUENT_HELP_PDF}"
                "$<TARGET_FILE_DIR:${target}>/${subfolder}/MarlquentHelp.pdf"
        VERBATIM)
endfunction()

if(APPLE)
    foreach(format IN ITEMS VST3 AU AAX Standalone)
        marlquent_ship_help(${format} "../Resources")
    endforeach()
else()
    marlquent_ship_help(VST3 "../Resources")
    marlquent_ship_help(LV2 "Resources")
    foreach(form IN ITEMS MarlquentMono MarlquentStereo)
        marlquent_ship_help_with(${form}_LV2 "Resources")
    endforeach()
    marlquent_ship_help(Standalone "../share/Marlquent")
endif()
