# An LV2 host cannot change an LV2's port count, so the LV2 comes in three forms of fixed width: mono, stereo
# and 8 channels, each with a side-chain of the same width, its own URI and a name that says its width. The
# 8-channel form is the Marlquent_LV2 target itself (URI urn:quorvin:marlquent, as before); the other two are
# built here from the same shared-code library, so only the LV2 wrapper and a one-line factory are compiled
# again for each of them.


function(marlquent_name_lv2 target uri name)
    # The shared code defines the product's URI and name for every wrapper; these take their place for this one.
    target_compile_options(${target} PRIVATE
        -UJucePlugin_LV2URI "-DJucePlugin_LV2URI=\"${uri}\""
        -UJucePlugin_Name "-DJucePlugin_Name=\"${name}\"")
    # The class the (patched) wrapper declares beside lv2:Plugin, so that hosts list the plug-in among gates.
    target_compile_definitions(${target} PRIVATE MARLQUENT_LV2_PLUGIN_CLASS="lv2:GatePlugin")
    marlquent_use_patched_juce(${target})
endfunction()

marlquent_name_lv2(Marlquent_LV2 "${MARLQUENT_LV2_URI}" "Marlquent (8 channels)")

function(marlquent_add_lv2_form product channels uri name)
    set(target ${product}_LV2)
    add_library(${target} MODULE processor/variant/PluginVariantFactory.cpp)
    target_compile_definitions(${target} PRIVATE MARLQUENT_BUS_CHANNELS=${channels})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Marlquent,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE Marlquent juce::juce_audio_plugin_client_LV2)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    marlquent_name_lv2(${target} "${uri}" "${name}")
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${product}"
        LIBRARY_OUTPUT_DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Marlquent,LIBRARY_OUTPUT_DIRECTORY>>/LV2/${product}.lv2"
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    # Writes the bundle's manifest.ttl and dsp.ttl from the built plug-in, as for Marlquent_LV2.
    add_custom_command(TARGET ${target} POST_BUILD COMMAND juce_lv2_helper "$<TARGET_FILE:${target}>" VERBATIM)
    add_dependencies(Marlquent_All ${target})
endfunction()

marlquent_add_lv2_form(MarlquentMono 1 "${MARLQUENT_LV2_URI}:mono" "Marlquent (mono)")
marlquent_add_lv2_form(MarlquentStereo 2 "${MARLQUENT_LV2_URI}:stereo" "Marlquent (stereo)")
