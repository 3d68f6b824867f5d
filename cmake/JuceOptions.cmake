# Debian's JUCE 7.0.5 ignores the LV2URI argument unless the macro is defined as well.
set(MARLQUENT_LV2_URI "urn:quorvin:marlquent")

# Compile definitions shared by the plug-in, the tests and the host tool.
function(marlquent_apply_juce_options target)
    target_compile_definitions(${target} PUBLIC
        JucePlugin_LV2URI="${MARLQUENT_LV2_URI}"
        JUCE_FORCE_USE_LEGACY_PARAM_IDS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1)
endfunction()
