# Four JUCE 7.0.5 files are built from patched copies (cmake/juce-patches/<file>.diff, applied to the installed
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
# juce_VST3_Wrapper.cpp (VST3 wrapper) holds hooks into the project's own dealings with a VST3 host
# (platform/vst3/, each class with its reasons and unit tests), and what must change inside JUCE's classes:
#  - every entry point of the controller, its view and the component that may change the plug-in or reach
#    the host opens with the host-call guard (HostCall; WrapperGuards.* reads the patched file);
#  - the controller calls the host's component handler only through HostConnection: only on a thread the
#    host is calling us on or from its run loop's timer (RunLoopTimer, HostConnection's onRunLoopTurn;
#    HostCall's mayCallHost on the host's UI thread), never from inside a call of the host's nor from a
#    thread of ours; restarts held, merged and sent once, from the timer or at the end of the next block;
#    gestures whole or not at all, an end owed sent the same ways; nothing to a handler taken back. The timer
#    goes on the first run loop the host offers: on its handler, its context or the open editor's frame. The
#    JUCE message thread counts as the host's only while an open editor has attached the host's run loop;
#  - a value changed inside a call of the host's into the controller (a program the host picked, the
#    controller's restore) goes into the controller there, and the host reads every value again once the
#    call is over; every other value is marked and passed with the next block (HostConnection's
#    passChangedValue, passMarkedValues); a restore asks for one restart (ControllerRestore);
#  - the host's own setParamNormalized of "Program" applies the program every time, also when it is the
#    current one (a user who picks a program again wants its values back); the parameter holds the host's
#    choice before the program tells anyone of its values, so the host's change is not answered with an
#    edit of "Program";
#  - getMidiControllerAssignment answers only for the one event input bus, its 16 channels and the 130
#    controllers of its table: the unpatched one answered for any bus, channel and controller, reading past
#    the table (a crash with channel or controller 32767);
#  - the controller's terminate tells the processor that the host's clean-up begins (platform/HostCleanup.h)
#    before it stops listening to it, so that no job of the plug-in's reaches a controller on its way out;
#  - its MIDI buffer is reserved for 4096 three-byte messages per block instead of 2048 bytes (about 340):
#    a host's event list has no declared bound, and the buffer would grow, allocating on the audio thread.
#
# juce_LV2_Client.cpp (LV2 wrapper) makes the wrapper
#  - resize its per-block audio buffer without keeping the content: keeping it reallocates on the audio
#    thread on every block that is longer than the one before (blocks of 512, 400, 512, ... allocate on every
#    other call);
#  - reserve its MIDI buffer for the largest atom input the host passes (the sequence size it announces, else
#    the port's declared minimum size) instead of 8192 bytes: a MIDI message needs fewer bytes there than in
#    the atom sequence, and the buffer would otherwise grow, allocating on the audio thread, in the first
#    block that brings more (about 900 three-byte messages);
#  - carry the transport position forward from block to block: LV2 hosts (Ardour, jalv) send a time:Position
#    only when the transport changes (a start, a stop, a locate, a new speed or tempo) and expect the plug-in
#    to carry it on; the unpatched wrapper forgot it at every run(), so the processor had a position only in
#    those blocks, and the side-chain exchange, which places a sender's and a receiver's blocks by the host's
#    positions while it plays, could not place an LV2 instance against a VST3 one given a position in every
#    block. Playing, the sample time moves by the previous block times the speed and the PPQ position by the
#    beats that span holds at the last tempo; stopped, nothing moves; a block with its own time:Position
#    takes it as it stands; a host that never sends one leaves the processor without a position, as before;
#  - tell the processor that the host's clean-up begins (platform/HostCleanup.h) before anything of the
#    wrapper's goes: the wrapper destroys its parameter storage before the processor, and a job of the
#    plug-in's still running on the message thread (a MIDI program change that loads a user preset) would
#    tell the freed storage of every value;
#  - write Turtle files that lv2_validate accepts and that say who makes the plug-in: the maintainer and
#    release on an lv2:project (a doap:Project, their domain) instead of on the plug-in; the maker's home
#    page and a mailto: mailbox from the build settings, left out when empty instead of written as <> (the
#    file itself); the class MARLQUENT_LV2_PLUGIN_CLASS beside lv2:Plugin; the presets' program property
#    defined and labelled; in ui.ttl, ui:noUserResize no longer listed as extension data and opts:interface
#    no longer as a feature.
# juce_LinuxMessageThread.h (the message thread the LV2 and VST3 wrappers run while the host offers no run loop)
#  - no longer sets the message manager's quit flag when the thread stops with the last instance: a host that
#    makes the next instance on another thread meanwhile kept that message manager, and the new instance hung in
#    its constructor, posting to it for ever (Vst3ThreadSafety.Threads, "the last instance replaced on another
#    thread");
#  - defines SerialisedJuceInitialiser, which both wrappers take instead of ScopedJuceInitialiser_GUI: that one
#    counts its instances in a plain int, and instances made and removed on several host threads at once lost
#    counts, so that the message manager went while instances still used it (Vst3ThreadSafety.Threads, "4
#    threads at once": an instance's MessageManagerLock waited for ever, now and then).
#
# Tests that fail without them: Vst3Arrangement.* and Lv2Run.* (allocations from the first block on, through
# the built bundles, with changing block lengths and with thousands of host MIDI messages in one block),
# Lv2Metadata.* (lv2_validate on every file of each LV2 bundle, and what lv2info shows), PositionsOnChange.*
# (an LV2 sender or receiver given a time:Position only at transport changes), WrapperGuards.*,
# Validator.VST3 (its rows "values set on a worker, state on the UI thread", "host holding its lock across
# its calls", "the same host, with a run loop on its handler", "MIDI controller assignments, in range and out",
# the two rows of edit gestures while another instance is called, and any row during which JUCE's VST3 hosting asserts other than for a restart asked
# off its UI thread), Vst3ThreadSafety.Threads (the same host, the instance removed right after a change,
# instances driven from several threads, the LV2 removed right after a program change; also under
# ThreadSanitizer in scripts/test.sh) and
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

# The wrappers' relative includes (../utility/...) reach the installed files through links beside them, but for
# the patched juce_LinuxMessageThread.h. (Build trees made before it was patched hold one link to the whole
# folder: it goes, or the patch would be written through it into the installed modules.)
set(marlquent_patched_utility_dir "${MARLQUENT_PATCHED_JUCE_DIR}/juce_audio_plugin_client/utility")
if(IS_SYMLINK "${marlquent_patched_utility_dir}")
    file(REMOVE "${marlquent_patched_utility_dir}")
endif()
file(MAKE_DIRECTORY "${marlquent_patched_utility_dir}")
file(GLOB marlquent_utility_files RELATIVE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility"
     "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/*")
list(REMOVE_ITEM marlquent_utility_files juce_LinuxMessageThread.h)
foreach(name IN LISTS marlquent_utility_files)
    if(NOT IS_SYMLINK "${marlquent_patched_utility_dir}/${name}")
        file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/${name}"
             "${marlquent_patched_utility_dir}/${name}" SYMBOLIC)
    endif()
endforeach()

marlquent_patch_juce_file(juce_audio_plugin_client/utility/juce_LinuxMessageThread.h)
marlquent_patch_juce_file(juce_audio_processors/format_types/juce_VST3Common.h)
marlquent_patch_juce_file(juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
marlquent_patch_juce_file(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)

# The patched headers shadow the installed ones by coming first, for the VST3 and each LV2 form (the LV2 wrapper
# includes the message thread's header by a path from the modules' folder).
function(marlquent_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${MARLQUENT_PATCHED_JUCE_DIR}")
endfunction()

# A format's wrapper source file (juce_audio_plugin_client_<format>.cpp) includes the wrapper by a path
# relative to itself, which no include path can shadow: the format's targets compile a copy of that source
# file beside the patched wrapper instead.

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

# What the patched VST3 wrapper calls: the project's own dealings with a VST3 host (platform/vst3/), each
# with its reasons beside it.
set(MARLQUENT_VST3_HOOK_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/../platform/vst3/EditGestures.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../platform/vst3/HostCall.cpp")
target_sources(Marlquent_VST3 PRIVATE ${MARLQUENT_VST3_HOOK_SOURCES})
