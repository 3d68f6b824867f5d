#pragma once

#include "platform/HostCleanup.h"
#include "platform/midi_wrapper.h"
#include "processor/GateSettings.h"
#include "processor/GateState.h"
#include "processor/LookaheadRing.h"
#include "processor/MessageThreadJobs.h"
#include "processor/MidiGateSettings.h"
#include "processor/RelaxedAtomic.h"
#include "processor/SideChainExchange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Input channels of all buses together that the block driver processes; with more, blocks pass untouched.
constexpr int MAX_CHANNELS = 24;
constexpr int NUM_PARAMS = 17;

// Gate mode codes, stored as they are in gateOpenMode and gateCloseMode.
enum gateMode_t
{
    gateModeMultiMono = 1,
    gateModeSum = 2,
    gateModeMidi = 3,
    gateModeADSR = 4,
    gateModeSide = 5,
    gateModeSideSend = 6,
    gateModeSideReceive = 7
};

class MarlquentAudioProcessor : public juce::AudioProcessor, public marlquent::HostCleanupListener
{
public:
    template<typename T> using Shared = marlquent::RelaxedAtomic<T>;

    // busChannels: the default width of the main buses and of the side-chain bus (8: 7.1). Hosts that can
    // change the layout (VST3) change it; an LV2 keeps it, so each LV2 form is built with its own width.
    explicit MarlquentAudioProcessor(int busChannels = 8);
    ~MarlquentAudioProcessor() override;

    // Cancels every job, tick and callback of this instance; waits for one that is running.
    void hostCleanupBegins() override;

    //==================================================================================================
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==================================================================================================
    // Factory programs
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    // The normalised values that factory program `index` sets (the defaults for an index outside the list).
    void factoryProgramValues(int index, float* values);
    // The factory program whose values are all in effect now, or -1.
    int factoryProgramInEffect();

    //==================================================================================================
    // State
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void numChannelsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    //==================================================================================================
    // Parameters, through the index-based interface
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;
    int getNumParameters() override;
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    float getParameterDefaultValue(int index) override;
    void setParameter(int index, float newValue) override;
    bool isParameterAutomatable(int index) const override;
    juce::String getParameterID(int index) override;

    // Sets a parameter from a value in display units (dB, ms, Hz...) and tells the host.
    void setParameterValue(int index, float value);

    // The processor's own timer, with juce::Timer's calls. Its ticks come from the process-wide ticker, never
    // once the destructor has begun, whichever thread runs it: hosts destroy instances on threads of their
    // own while JUCE's message thread calls timers.
    void startTimer(int intervalMs);
    void stopTimer();
    bool isTimerRunning() const;
    int getTimerInterval() const;
    virtual void timerCallback();

    //==================================================================================================
    // Fields shared with the editor. Every field that one thread writes and another reads is a relaxed
    // atomic.
    Shared<float> gainReductionDb{0.0f};
    Shared<int> gateOpenCount{0};
    Shared<int> gateCloseCount{0};
    channelComprStateT channelStates[MAX_CHANNELS + 1];
    Shared<int> pluginResizedW{0};
    Shared<int> pluginResizedH{0};
    Shared<int> processBlockCount{0};
    int timerLastBlockCount = 0;
    Shared<float> channel_weights[MAX_CHANNELS];
    Shared<int> side_chan_open{0};
    Shared<int> side_chan_close{0};
    Shared<int> gateOpenMode{gateModeSum};
    Shared<int> gateCloseMode{gateModeSum};
    Shared<int> gateClosesAboveThreshold{0};
    Shared<float> midiTriggerLevel{1.0f};
    Shared<float> paramValues[NUM_PARAMS];
    float paramsUsed[NUM_PARAMS]{};
    gateSettings_t gateSettings;
    gateSettings_t gateSettingsUsed;
    Shared<float> lookaheadMs{0.0f};
    Shared<int> numInChannels{0};
    Shared<int> numTotalInChannels{0};
    Shared<float> sampleRate{48000.0f};
    Shared<int> blockSize{4096};
    int wasPlaying = 0;
    int64_t lastTimeInSamples = 0;  // the host position of the previous host block
    int lastHostBlockLength = 0;    // and its length
    int lastBlockLength = 0;        // the previous block or piece of a host block
    int hostBlockLength = 0;        // the host's block, of which a block longer than prepared runs in pieces
    int64_t playingClock = 0;       // where the block lies on the exchange's timeline while playing
    int64_t hostClock = 0;          // where the host puts the block (a piece: where its samples lie)
    bool hostMovedOneBlock = false; // the host's position moved by its previous block: speed 1, none left out
    uint64_t exchangeClock = 0;     // samples run so far, blocks and pieces, bypassed or not: never jumps
    Shared<int> currentProgram{-1};
    int64_t stoppedSampleClock = 0;
    std::set<juce::String> userPresetNames;
    int currentUserPresetIndex = -1;
    Shared<int> presetModified{0};
    Shared<int> editorUpdateCount{0};        // hosts may set parameters from their audio thread
    std::atomic<int> editorRefreshWanted{0}; // a refresh asked for off the message thread
    juce::String currentUserPreset;
    int iCloudActive = 0;
    std::string iCloudContainerPath;
    Shared<int> sideChainStatusOpen{0};
    Shared<int> sideChainStatusClose{0};
    Shared<int> midi_progr_change_mode{0};
    Shared<int> midi_CC_receive_mode{0};
    Shared<int> midi_progr_change_channel{-1};
    Shared<int> midi_receive_from_DAW{0};
    std::atomic<int> midiOpenCount{0};
    std::atomic<int> midiCloseCount{0};
    // The serial number of the last message that matched each trigger, so that requests meeting in one
    // block act in the order their messages came.
    std::atomic<uint32_t> midiMessageSerial{0};
    std::atomic<uint32_t> midiOpenLatest{0};
    std::atomic<uint32_t> midiCloseLatest{0};
    std::atomic<int> pendingOpenSends{0};
    std::atomic<int> pendingCloseSends{0};
    midiGateSettings_t midi_open_gate_settings;
    midiGateSettings_t midi_close_gate_settings;
    midiGateSettings_t midi_open_gate_send_settings;
    midiGateSettings_t midi_close_gate_send_settings;

    bool isStandaloneBuild() const noexcept { return wrapperType == wrapperType_Standalone; }

    //==================================================================================================
    // Detector filter coefficients, recalculated from the current parameters.
    void calc_filter_coeffs();
    void calc_filter_coeffs_close_chan();

    // MIDI reception from the system's MIDI sources (or from the host when chosen).
    void enableMidiReceive();

    //==================================================================================================
    // Gate engine: the lookahead ring, the gain computation and the steps of other parts it calls.
    marlquent::LookaheadRing ringBuffer;

    // Gains of one block for one state, from the detector rows of the block in hand (closeRow -1: none).
    void calc_gains(channelComprStateT& state, int openRow, int closeRow, int numSamples);
    // The audio `delay` samples back, times the state's gains, into out (or a listen output).
    void apply_gain_to_ringbuf(channelComprStateT& state, int channel, float* out, int numSamples, int delay);

    //==================================================================================================
    // Side-chain exchange between instances in one process
    // The 16 slots of this process: shared by every form and format of the plug-in loaded into it where
    // they can meet, else this binary's own.
    static extSideChainData* sideChainSlots();
    extSideChainData* const sExtSideChainData = sideChainSlots();

    // Publishes a detector block into slot side_chan_open and leaves the outcome in sideChainStatusOpen.
    void sendSideChainBlock(const float* samples, int numSamples, int64_t timestamp, int isPlaying);
    // Fetches what was sent one block before this one from a slot into any blockSize samples; returns a
    // sideChainStatus_t code.
    int receiveSideChainInto(float* destination, int64_t timestamp, int isPlaying, int slot);
    // The same, into row `row` of the ring's block in hand.
    int getReceivingSideChainData(int64_t timestamp, int isPlaying, int slot, int row);
    // Forgets every sample in every slot. Blocks never call it: the exchange runs through every transport
    // event.
    static void resetAllSideChainSlots();
    // Grows every slot to what the blocks sent or received through it asked for. Not for the audio thread.
    static void growSideChainSlotsAsAsked();
    // Does so on the message thread from now on, for every instance of this binary.
    static void keepGrowingSideChainSlots();
    // Gives the slots the modes send or receive through room for the longest block the host announced, so
    // that the exchange holds from the first block of a render faster than real time. Call it where the
    // modes, the slots or that block change; on an audio thread it does nothing.
    void prepareSideChainSlotsInUse();

    // MIDI control and gate-event MIDI
    // Guards midiWrapper and everything in the wrapper but its receive callback: a restore on a host's
    // thread, the message thread's jobs and the wrapper's notifications all reach them. Never taken on the
    // audio thread.
    MIDI_WRAPPER::midi_wrapper::Lock midiWrapperLock;
    std::unique_ptr<MIDI_WRAPPER::midi_wrapper> midiWrapper;
    bool isMidiFunctionOn() const;
    void midiReceiveCallback(int status, int channel, int data1, int data2);
    // Host MIDI of one block, when midi_receive_from_DAW asks for it; audio thread.
    void forwardHostMidi(const juce::MidiBuffer& midi);
    void disconnectMidiSources();
    // Sends the record of a gate opening (isOpen 1) or closing (0); message thread.
    void sendGateTriggeredMidi(int isOpen);

    // State and user presets
    juce::File getPresetDir(int which);
    juce::String getFullPathOfPreset(juce::String name);
    int getUserPresetIndx(const juce::String& name) const;
    juce::String getUserPresetName(int position) const;
    int loadUserPreset(juce::String name);
    // Saves the current state under the name and makes that preset the current, unmarked one. Returns
    // whether the file now holds the state; when not, the list, the current preset and the modified mark
    // are as they were.
    bool writeUserPreset(juce::String name);
    void removeUserPreset(juce::String name);
    void get_iCloudContainerCallback(std::string path);
    // True once after a refresh was asked for off the message thread; the main view polls it.
    bool takeEditorRefreshRequest();

private:
    void deriveParameterSettings(int index, float value);
    void updateLookahead(float normalisedValue);
    void applyRefreshRule();
    void triggerEditorRefresh();
    void refreshRateDependentSettings();

    // Construction steps that belong to the MIDI, preset and cloud code.
    void readStandaloneMidiDefaults();
    void postStandaloneMidiStartupJob();
    void probeCloudAccount();
    void scanPresetFolders();
    void startCloudContainerLookup();
    void applyDefaultPresetFile();
    void startCloudScannerUnlessRunning();
    void removeCloudScanner();

    // Gate engine
    struct blockModes_t
    {
        int openMode = gateModeSum;
        int closeMode = gateModeSum;
        int slotOpen = 0;
        int slotClose = 0;
    };
    struct blockLayout_t
    {
        int numSamples = 0;
        int mainChannels = 0;  // I
        int totalChannels = 0; // T
        int outputChannels = 0;
        int bufferChannels = 0;
    };
    blockModes_t modesUsed;
    // Set while "side send" leaves the ring unwritten, so that the ring restarts silent afterwards.
    std::mutex filterCoefficientWriteLock;

    blockLayout_t layoutOf(const juce::AudioBuffer<float>& buffer) const;
    void takeSnapshot();
    void followTransport(int64_t time, bool playing, int numSamples, bool continuesHostBlock);
    void handOverFilterCoefficients();
    void updateChannelCounts(const blockLayout_t& layout, const char* caller);
    // continuesHostBlock: a piece after the first of a host block longer than prepared.
    void processPiece(juce::AudioBuffer<float>& buffer, int64_t time, bool playing, bool continuesHostBlock);
    void bypassPiece(juce::AudioBuffer<float>& buffer, int64_t time, bool playing, bool continuesHostBlock);
    void processInPieces(juce::AudioBuffer<float>& buffer, int64_t time, bool playing, bool bypassed);
    void prepareEngineStorage(int maxBlock);
    void prepareChannelStates(int totalChannels, int maxBlock);
    void makeRingFit(const blockLayout_t& layout);
    void passThroughDelayLines(juce::AudioBuffer<float>& buffer, const blockLayout_t& layout);
    void writeMainRows(const juce::AudioBuffer<float>& buffer, const blockLayout_t& layout, bool withSumRow);
    void writeSideChainRow(const juce::AudioBuffer<float>& buffer, const blockLayout_t& layout);
    bool sharesReceiveSlot() const;
    void receiveSideChainRows(int64_t time, bool playing, const blockLayout_t& layout);
    void pushDelayedRows(const blockLayout_t& layout);
    bool receivesSideChain() const;
    bool receivedRowsAreSilent(const blockLayout_t& layout) const;
    void zeroDetectorRows(const blockLayout_t& layout, bool withSumRow);
    // Samples of silence pushed into the received rows' delay lines since a mode last received, for the
    // layout (total input channels) they were counted in.
    int silentReceivedSamples = 0;
    int receivedRowsLayout = -1;
    bool sumRowIsRead(const blockLayout_t& layout) const;
    int closeRowFor(int channel, const blockLayout_t& layout) const;
    void gateBlock(juce::AudioBuffer<float>& buffer, const blockLayout_t& layout);

    void deriveBlockConstants(gateConstants_t& block) const;
    int holdSamplesUsed() const;
    void followAttackTime(channelComprStateT& state, const gateConstants_t& block) const;
    template<bool midiOpens, bool midiCloses>
    bool runGateEnvelope(channelComprStateT& state, const gateConstants_t& constants, int numSamples);
    template<bool midiOpens>
    bool runAdsrEnvelope(channelComprStateT& state, const gateConstants_t& constants, int numSamples);
    bool runLevelGate(channelComprStateT& state, const gateConstants_t& constants, int numSamples);
    bool runLevelAdsr(channelComprStateT& state, const gateConstants_t& constants, int numSamples);
    // Scratch of the level tests, shared by every state since they run one after the other.
    rmsWindowT::stretchScratchT openStretch, closeStretch;
    void prepareLevelTests(int maxBlock);
    static void convertGains(channelComprStateT& state, const gateConstants_t& block, int numSamples,
                             bool moved, float startDb);
    void postGateEvent(bool isOpen);

    // Side-chain exchange
    sideChainBlock_t exchangeBlock(int numSamples, int64_t timestamp, int isPlaying) const noexcept;
    void followPosition(int64_t time, bool playing, int numSamples, bool continuesHostBlock);
    bool positionJumped(int64_t time) const noexcept;
    void followHostClock(int64_t time, bool goesOn, bool continuesHostBlock);
    Shared<int> longestAnnouncedBlock{0}; // by the host, at the last prepare
    sideChainUser_t sideChainSender;
    sideChainReader_t sideChainOpenReader, sideChainCloseReader;
    // The transport started, stopped or jumped at the block in hand, and at the block or piece before it.
    bool transportMoved = false;
    bool previousTransportMoved = false;

    // MIDI control and gate-event MIDI
    void handleControlChange(int status, int channel, int data1, int data2);
    void handleProgramChange(int status, int channel, int data1, int data2);
    void runStandaloneMidiStartup();
    // The wrapper, made on first need. The caller holds midiWrapperLock.
    MIDI_WRAPPER::midi_wrapper& wrapperMadeIfNeeded();
    void sendGateEventMidi(const midiGateSettings_t& settings);
    void createMidiOutputSide();
    // State and user presets
    enum class StateSource
    {
        hostChunk,
        defaultPresetFile,
        userPresetFile // leaves the MIDI-receive settings, the MIDI input and the user defaults as they are
    };
    // Whether the text could be read; a preset file that cannot changes nothing.
    bool applyStateText(const void* data, int sizeInBytes, StateSource source);
    // Tells the host (the wrappers listening) the value of every parameter, changed or not, from any thread.
    void notifyHostOfAllParameters();
    void applyMidiReceiveSettings(int receiveFromDaw, int programChangeChannel, int programChangeMode,
                                  int ccReceiveMode);
    void listPresetFile(const std::string& fileName, const juce::String& suffix);
    void listPresetFilesIn(const juce::File& folder, const juce::String& suffix);
    void forgetUnwrittenPreset(const juce::String& name, const juce::File& file, bool wasListed,
                               const juce::String& previousPreset);
    void cloudPresetFilesChanged(const std::vector<std::string>& paths);
    std::set<std::string> unlistablePresetFiles; // left out of the list, and logged, once each
    // Guards the preset list, the current preset and the cloud folder's path: the message thread changes
    // them (the cloud lookup and the watcher, the jobs) while a host builds or restores the instance on a
    // thread of its own. Never held while the host is told of anything, nor on the audio thread.
    using PresetsLock = std::recursive_mutex;
    mutable PresetsLock presetsLock;
    // Everything that runs on the message thread on behalf of this processor goes through here: the jobs it
    // posts (gate-event sends, MIDI controllers and program changes, the standalone start-up), its timer, and
    // the cloud lookup's and the cloud scanner's callbacks. The destructor cancels them first.
    marlquent::MessageThreadJobs messageJobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MarlquentAudioProcessor)
};
