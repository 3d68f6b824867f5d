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
#  - call the host's component handler (restartComponent, performEdit, beginEdit/endEdit, setDirty) only on a
#    thread the host is calling the plug-in on, or from a timer on the host's run loop, and never from inside
#    a call of the host's. No thread of the wrapper's own, and no JUCE message thread that the host's run
#    loop does not drive, calls the host: a host takes an instance down on its UI thread and may start
#    destroying its own side of it before it calls the plug-in at all (Ardour 7.3 does, in ~PluginInsert),
#    so a call from any other thread can land in a host object being destroyed, whatever the plug-in waits
#    for. And a host may hold a lock of its own across its call and take the same, non-recursive lock in its
#    handler: Ardour 7.3 holds its process lock across load_preset (a factory program through the "Program"
#    parameter; a preset file through setState / setComponentState), and a call back from inside hung it.
#    In detail:
#      - a value that changes inside a call of the host's into the controller (a program the host picked,
#        the controller's restore) goes into the controller there, which no other thread ever writes, and
#        the host is asked to read every value again (restartComponent(kParamValuesChanged)) once the call
#        is over;
#      - every value the host has not heard of (those, a restore of the component on whichever thread, a
#        change on the plug-in's own message thread such as a MIDI controller's, one on the audio thread) is
#        marked, lock-free, and the next processed block passes it among its output parameter changes, as
#        the parameter holds it then: Ardour hands these to the controller's setParamNormalized on its
#        process thread, so the value at marking time would undo a change the host made since. The program
#        parameter never goes there: it is the host's own choice, and the host would apply it again on its
#        audio thread. (A program the plug-in switches by itself off the host's threads, by a MIDI program
#        change for one, reaches the host as its values only);
#      - restart flags (kLatencyChanged; kParamValuesChanged after a program or a restore; setDirty) are
#        merged in one atomic and each sent once: from a timer on the host's run loop where the component
#        handler or the host context answers for Steinberg::Linux::IRunLoop (asked when the handler is set
#        and whenever the host asks for a view; Ardour answers once an editor has been opened in its
#        session), which runs on the host's UI thread between its calls and sends only while no call of the
#        host's is under way anywhere; otherwise at the end of the next process(), on the audio thread. A
#        restore (the component's setState, on any thread, then setComponentState) asks for one restart;
#      - on the host's UI thread outside its calls (the JUCE message thread while an open editor has attached
#        the host's run loop) an edit goes to the host at once with its gesture, as in stock JUCE; a gesture
#        that cannot reach the host at once is left out;
#      - the handler set again keeps what is held; nothing goes to a handler taken back
#        (setComponentHandler(nullptr), terminate()). Neither waits for a call under way on the audio thread
#        (the host may hold, meanwhile, a lock that call waits on): the reference to the handler that such a
#        call uses is released once none is under way. No lock of ours is held while the host is called;
#      - the host's own setParamNormalized of the "Program" parameter applies the program every time, also
#        when it is the current one: a user who picks a program again wants its values back (a flag set only
#        inside that override tells it apart). The wrapper's own calls keep the current program:
#        setComponentState copies it into the parameter through the base class. The parameter holds the
#        host's choice before the program tells anyone of its values, so the host's own change is not
#        answered with beginEdit/performEdit/endEdit of "Program".
#    Why each road is safe:
#      - Ardour 7.3: nothing comes inside its calls, so none meets the lock it holds there. On its process
#        thread restartComponent takes no lock (a latency restart drops its cached latency and reads it
#        again), and it reads the output changes after every block: headless, with no run loop, it shows a
#        program's or a restore's values after a block, and a new lookahead changes the latency it reports
#        from the next block on. Its run loop's timers run on its GUI thread between its calls, and the
#        restart they send takes its process lock there, which no call of ours holds. It stops processing an
#        instance before it takes it down, and its GUI thread, busy removing it, runs no timer meanwhile: no
#        call of ours can meet the removal.
#      - JUCE-based hosts (pluginval, marlquent-host): they read the output changes into their controller
#        only; a restart from the audio thread makes their hosting assert in a debug build and pass it to
#        their UI thread, where the instance is still there: it was processing when the restart was sent,
#        and the pending update goes with the host context, which the host releases with the instance (the
#        wrapper gives up its references to it in terminate()).
#      - a host that holds its lock across each of its calls and takes it in its handler: nothing is called
#        inside its calls; the timer runs between them and waits at most for a block; the audio thread
#        calls while the host processes, on the thread that holds the lock (Ardour checks for its process
#        thread); our own calls into the host hold no lock of ours.
#    The cost: a host without a run loop hears of what changed inside its call only with its next block. A
#    JUCE-based host that saves or compares values before that compares old ones: pluginval's state test
#    after a program its automation test left pending in its parameter dispatcher, which hands it over
#    inside getStateInformation (see the README for the seeds). And JUCE's hosting reads the controller's
#    values for a restart later on its UI thread, over a value it set since but has not handed to the
#    controller yet.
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
# rows "values set on a worker, state on the UI thread", "host holding its lock across its calls", "the
# same host, with a run loop on its handler", and any row during which JUCE's VST3 hosting asserts other
# than for a restart asked off its UI thread), Vst3ThreadSafety.Threads (the same host, the instance
# removed right after a change, instances driven from several threads; also under ThreadSanitizer in
# scripts/test.sh) and scripts/ardour-programs.sh (Ardour hangs on the first factory program).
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
