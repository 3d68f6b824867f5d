# marlquent_threads: marlquent-host's "threads" command alone (tools/threads/ThreadsMain.cpp), built from the
# host tool's VST3 code with nothing of JUCE but its core. The ThreadSanitizer tree builds it beside the VST3
# to run that command, without compiling JUCE's hosting, graphics and editors for the host side too.
juce_add_console_app(marlquent_threads PRODUCT_NAME "marlquent_threads")
target_sources(marlquent_threads PRIVATE
    tools/threads/ThreadsMain.cpp
    tools/threads/TsanSuppressions.cpp
    tools/threads/Vst3Sdk.cpp
    tools/host/BlockParameterChanges.cpp
    tools/host/CommandIo.cpp
    tools/host/HostChecks.cpp
    tools/host/HostUiThread.cpp
    tools/host/LockedHostChecks.cpp
    tools/host/LockingVst3Host.cpp
    tools/host/Lv2Instance.cpp
    tools/host/Lv2InstanceChecks.cpp
    tools/host/Lv2Manifest.cpp
    tools/host/Lv2TimerTeardown.cpp
    tools/host/ThreadsCommand.cpp
    tools/host/UridMap.cpp
    tools/host/Vst3LastInstance.cpp
    tools/host/Vst3Module.cpp
    tools/host/Vst3Stress.cpp
    tools/host/Vst3Teardown.cpp)
# Steinberg's sources are theirs: their warnings are not ours to mend.
set_source_files_properties(tools/threads/Vst3Sdk.cpp PROPERTIES COMPILE_OPTIONS "-w")
target_include_directories(marlquent_threads PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(marlquent_threads SYSTEM PRIVATE
                           "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_compile_definitions(marlquent_threads PRIVATE JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0)
target_link_libraries(marlquent_threads PRIVATE
    juce::juce_core
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
