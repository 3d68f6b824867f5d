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
# The editor command reads the window tree and pixels from the X server; the gesture checks move its mouse.
find_package(X11 REQUIRED)
target_link_libraries(marlquent_host PRIVATE
    X11::X11
    X11::Xtst
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# JUCE's hosting asserts when a plug-in asks for a restart off the host's UI thread, and then defers the restart
# to that thread. A host that offers a VST3 no run loop (JUCE's, without an editor) gets its restarts at the end
# of a block, on its own audio thread, by design, so the validator lets that one assertion pass: it needs its
# line.
function(marlquent_find_juce_host_restart_assertion result)
    file(READ "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(FIND "${text}" "tresult VST3HostContext::restartComponent" start)
    if(start LESS 0)
        message(FATAL_ERROR "JUCE's VST3 hosting has no VST3HostContext::restartComponent any more")
    endif()
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "JUCE_ASSERT_MESSAGE_THREAD" offset)
    math(EXPR end "${start} + ${offset}")
    string(SUBSTRING "${text}" 0 ${end} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines count)
    math(EXPR line "${count} + 1")
    set(${result} ${line} PARENT_SCOPE)
endfunction()
marlquent_find_juce_host_restart_assertion(MARLQUENT_JUCE_HOST_RESTART_ASSERTION_LINE)
target_compile_definitions(marlquent_host PRIVATE
    MARLQUENT_JUCE_HOST_RESTART_ASSERTION_LINE=${MARLQUENT_JUCE_HOST_RESTART_ASSERTION_LINE})
