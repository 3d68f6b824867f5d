# Three JUCE 7.0.5 files are built from patched copies (cmake/juce-patches/<file>.diff, applied to the installed
# file at configure time into build/patched-juce). Configuring fails when a patch no longer applies (another
# JUCE version): check whether that JUCE still needs it.
#
# juce_VST3Common.h (VST3 wrapper) makes the wrapper
#  - take each bus's channel mapping by reference instead of copying it on every block (the copy allocates
#    on the audio thread), and
#  - accept a host bus whose channel count differs from the arrangement the host set: Ardour, for one, sets a
#    mono or stereo arrangement and keeps passing the bus with the channel count the plug-in declared first.
#    The unpatched wrapper then hands the plug-in silence and the track outputs zeros.
#
# juce_VST3_Wrapper.cpp (VST3 wrapper) makes the wrapper
#  - reserve its MIDI buffer for 4096 three-byte messages per block instead of 2048 bytes (about 340 of them):
#    a host's event list has no declared bound, and the buffer grows, allocating on the audio thread, in the
#    first block that brings more;
#  - never call the host's component handler (restartComponent, performEdit, beginEdit/endEdit, setDirty)
#    from inside a call of the host's into the plug-in (controller or component, on any thread), nor from
#    inside a call of the host's that our own call caused. A host may hold a lock of its own across its call
#    and take the same, non-recursive lock in its handler: Ardour 7.3 does when it picks a program through the
#    "Program" parameter, and a program answered at once, on its thread, hung it. In detail, the wrapper
#      - counts every host call that may change what the host must hear, or wait on one of the plug-in's
#        threads, as under way (process() only on its own thread: the audio thread never waits on the
#        plug-in's other threads, and a running host nearly always processes);
#      - holds what changes inside such a call: a value the host's own call changed (a program it picked, a
#        restore) goes into the controller at once and the host is later told to read the values again
#        (restartComponent(kParamValuesChanged); for a restore, only setComponentState asks for it, once the
#        controller has the values, not the component's setState before it on another thread); a value the
#        plug-in changes by itself is held as an edit; restart flags are merged;
#      - sends a held call only while no host call is under way, taking the value the plug-in has then (a
#        later change or a restore may have overtaken it) and only when it differs from what the host holds
#        (the controller's); with a reference to the handler for the call; nothing after the handler was
#        taken back (setComponentHandler(nullptr), terminate());
#      - sends held calls on the host's UI thread wherever the host offers its run loop: from a timer there
#        when the component handler or the host context answers for Steinberg::Linux::IRunLoop (asked when
#        the handler is set and whenever the host asks for a view; Ardour answers once an editor has been
#        opened in its session), and from the JUCE message thread while an open editor has attached the
#        plug frame's run loop;
#      - otherwise (Ardour headless, a JUCE host without an editor) sends them from a thread of its own, woken
#        when the last host call under way returns with something held (every 20 ms otherwise: what the audio
#        thread holds only raises a flag). Not the plug-in's message thread: the wrapper takes the message
#        manager's lock inside some host calls, so a host thread that holds its lock there would wait on a
#        message thread that waits on that lock. The sending thread holds no lock of ours while it calls the
#        host, and no host call and no taking back of the handler ever waits for it: a send that meets the
#        host's lock waits until the host's call has returned. The cost: such a host hears of a change made in
#        its call from another thread than its UI thread, shortly after; JUCE's hosting asserts on that
#        (debug builds) and passes the restart to its UI thread. A send that had started when the host took
#        the handler back may still be running while the host does so. Such a host cannot hear of a change
#        before its own call returns: a JUCE host that hands over a program it had queued inside its
#        getStateInformation and compares its copy right after sees the old values (pluginval's state test
#        straight after its automation test set the Program parameter: now and then on seeds 7, 12, 13, 14), and
#        one that deletes the instance while a restart waits in its queue runs it on the deleted instance
#        (a crash, seen once in some sixty pluginval runs). Edits instead of a restart would not help the
#        first and would push values a restore has overtaken back into the plug-in;
#      - takes the host's choice of program into the program parameter before the program tells anyone of its
#        values, so the host's own change is not answered with beginEdit/performEdit/endEdit of "Program";
#      - leaves out a gesture that cannot reach the host at once.
#
# juce_LV2_Client.cpp (LV2 wrapper) makes the wrapper
#  - resize its per-block audio buffer without keeping the content: keeping it reallocates on the audio
#    thread on every block that is longer than the one before (blocks of 512, 400, 512, ... allocate on every
#    other call);
#  - reserve its MIDI buffer for the largest atom input the host passes (the sequence size it announces, else
#    the port's declared minimum size) instead of 8192 bytes: a MIDI message needs fewer bytes there than in
#    the atom sequence, and the buffer would otherwise grow, allocating on the audio thread, in the first
#    block that brings more (about 900 three-byte messages);
#  - write Turtle files that lv2_validate accepts and that say who makes the plug-in: the maintainer and
#    release on an lv2:project (a doap:Project, their domain) instead of on the plug-in; the maker's home
#    page and a mailto: mailbox from the build settings, left out when empty instead of written as <> (the
#    file itself); the class MARLQUENT_LV2_PLUGIN_CLASS beside lv2:Plugin; the presets' program property
#    defined and labelled; in ui.ttl, ui:noUserResize no longer listed as extension data and opts:interface
#    no longer as a feature.
# Tests that fail without them: Vst3Arrangement.* and Lv2Run.* (allocations from the first block on, through
# the built bundles, with changing block lengths and with thousands of host MIDI messages in one block),
# Lv2Metadata.* (lv2_validate on every file of each LV2 bundle, and what lv2info shows), Validator.VST3 (its
# rows "values set on a worker, state on the UI thread" and "host holding its lock across its calls", and any
# row during which JUCE's VST3 hosting asserts other than for a restart asked off its UI thread), and
# scripts/ardour-programs.sh (Ardour hangs on the first factory program).
find_program(MARLQUENT_PATCH_PROGRAM patch REQUIRED)

set(MARLQUENT_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/patched-juce")

function(marlquent_patch_juce_file module_relative_path)
    get_filename_component(name "${module_relative_path}" NAME)
    set(diff "${CMAKE_CURRENT_LIST_DIR}/juce-patches/${name}.diff")
    set(original "${JUCE_MODULES_DIR}/${module_relative_path}")
    set(patched "${MARLQUENT_PATCHED_JUCE_DIR}/${module_relative_path}")

    # The installed files have CRLF line ends; the patches are kept with plain ones.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${patched}.orig" "${text}")
    execute_process(COMMAND "${MARLQUENT_PATCH_PROGRAM}" --quiet --forward -o "${patched}.new" "${patched}.orig" "${diff}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${diff} does not apply to ${original}:\n${output}")
    endif()
    # An unchanged result keeps its time stamp, so configuring again does not rebuild the wrappers.
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${diff}" "${original}")
endfunction()

marlquent_patch_juce_file(juce_audio_processors/format_types/juce_VST3Common.h)
marlquent_patch_juce_file(juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
marlquent_patch_juce_file(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)

# Only the VST3 wrapper sees the patched header; it shadows the installed one by coming first.
function(marlquent_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${MARLQUENT_PATCHED_JUCE_DIR}")
endfunction()

# A format's wrapper source file (juce_audio_plugin_client_<format>.cpp) includes the wrapper by a path
# relative to itself, which no include path can shadow: the format's targets compile a copy of that source
# file beside the patched wrapper instead. The wrapper's own relative includes (../utility/...) reach the
# installed files through a link beside it.
file(MAKE_DIRECTORY "${MARLQUENT_PATCHED_JUCE_DIR}/juce_audio_plugin_client")
if(NOT IS_SYMLINK "${MARLQUENT_PATCHED_JUCE_DIR}/juce_audio_plugin_client/utility")
    file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility"
         "${MARLQUENT_PATCHED_JUCE_DIR}/juce_audio_plugin_client/utility" SYMBOLIC)
endif()

function(marlquent_build_patched_wrapper format)
    set(wrapper_source juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp)
    set(copy "${MARLQUENT_PATCHED_JUCE_DIR}/${wrapper_source}")
    configure_file("${JUCE_MODULES_DIR}/${wrapper_source}" "${copy}" COPYONLY)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${wrapper_source}$" "${copy}")
    if(NOT "${copy}" IN_LIST sources)
        message(FATAL_ERROR "juce_audio_plugin_client_${format} does not list ${wrapper_source} any more: "
                            "the patched ${format} wrapper would not be built")
    endif()
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

marlquent_build_patched_wrapper(LV2)
marlquent_build_patched_wrapper(VST3)
