# marlquent-host: loads the built VST3 / LV2 bundles through JUCE's own hosting, prints what a host sees,
# renders audio through them and opens their editors.
juce_add_console_app(marlquent_host PRODUCT_NAME "marlquent_host")
file(GLOB MARLQUENT_HOST_TOOL_SOURCES CONFIGURE_DEPENDS tools/host/*.cpp)
target_sources(marlquent_host PRIVATE ${MARLQUENT_HOST_TOOL_SOURCES})
target_include_directories(marlquent_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(marlquent_host PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    # The hosting code's own checks of what a plug-in does (a component-handler call off the UI thread, for
    # one) are logged in this release build too; the validator fails a check on them.
    JUCE_LOG_ASSERTIONS=1)
# The editor command reads the window tree and pixels from the X server.
find_package(X11 REQUIRED)
target_link_libraries(marlquent_host PRIVATE
    X11::X11
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
