#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "platform/CloudAccount.h"
#include "platform/Diagnostics.h"
#include "platform/UserDefaults.h"
#include "processor/MidiControl.h"

using namespace marlquent;

namespace
{
// Host blocks longer than this run in pieces of this length: storage follows it rather than what a host
// announces as its longest block (some announce a million samples and never send more than a few thousand).
constexpr int longestPreparedBlock = 8192;

juce::AudioChannelSet busLayoutOf(int channels)
{
    switch (channels)
    {
        case 1:
            return juce::AudioChannelSet::mono();
        case 2:
            return juce::AudioChannelSet::stereo();
        case 8:
            return juce::AudioChannelSet::create7point1();
        default:
            return juce::AudioChannelSet::discreteChannels(channels);
    }
}
} // namespace

MarlquentAudioProcessor::MarlquentAudioProcessor(int busChannels)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", busLayoutOf(busChannels), true)
                               .withOutput("Output", busLayoutOf(busChannels), true)
                               .withInput("Sidechain", busLayoutOf(busChannels), true))
{
    // Lines from the audio thread wait in a queue for this thread; it must run before the first block.
    startDiagnosticWriter();
    keepGrowingSideChainSlots();

    for (auto& weight : channel_weights)
        weight = 1.0f;
    midi_receive_from_DAW = dawMidiByDefault();

    for (int i = 0; i < NUM_PARAMS; ++i)
        paramValues[i] = getParameterDefaultValue(i);
    for (int i = 0; i < NUM_PARAMS; ++i)
        setParameter(i, paramValues[i]);

    if (isStandaloneBuild())
    {
        readStandaloneMidiDefaults();
        postStandaloneMidiStartupJob();
    }

    probeCloudAccount();
    const auto presetBeforeScan = currentUserPreset;
    scanPresetFolders();
    currentUserPresetIndex = getUserPresetIndx(presetBeforeScan);
    if (iCloudActive != 0)
        startCloudContainerLookup();
    applyDefaultPresetFile();

    // A default preset file never brings gate-event sends or channel weights into a new instance.
    presetModified = 0;
    midi_open_gate_send_settings.cmd = 1;
    midi_close_gate_send_settings.cmd = 1;
    for (auto& weight : channel_weights)
        weight = 1.0f;
}

MarlquentAudioProcessor::~MarlquentAudioProcessor()
{
    // Jobs and ticks still to come for this processor must find it gone, not half destroyed; one running on
    // the message thread while a host destroys us elsewhere finishes before anything below is torn down.
    messageJobs.cancelAll();
    removeCloudScanner();
    // Without midiWrapperLock: the wrapper waits for a notification of its own that is running, and that
    // takes the lock. Nothing else reaches the pointer any more.
    midiWrapper.reset();
}

void MarlquentAudioProcessor::hostCleanupBegins() { messageJobs.cancelAll(); }

const juce::String MarlquentAudioProcessor::getName() const { return "Marlquent"; }

void MarlquentAudioProcessor::prepareToPlay(double newSampleRate, int maximumBlockSize)
{
    if (newSampleRate > 0.0)
        sampleRate = static_cast<float>(newSampleRate);
    if (maximumBlockSize > 0)
        blockSize = maximumBlockSize;

    const auto* mainInput = getBus(true, 0);
    const auto* mainOutput = getBus(false, 0);
    numInChannels = mainInput != nullptr ? mainInput->getNumberOfChannels() : 0;
    const int outChannels = mainOutput != nullptr ? mainOutput->getNumberOfChannels() : 0;
    numTotalInChannels = getTotalNumInputChannels();

    if (numInChannels > MAX_CHANNELS)
        numInChannels = MAX_CHANNELS;
    if (numTotalInChannels > MAX_CHANNELS)
    {
        numTotalInChannels = MAX_CHANNELS;
        logNotice("Marlquent prepareToPlay  In chan %d  total In %d  >  MAX_CHANNELS !!!!!!   ",
                  numInChannels.load(), MAX_CHANNELS);
    }

    refreshRateDependentSettings();
    prepareEngineStorage(std::min(blockSize.load(), longestPreparedBlock));
    if (maximumBlockSize > 0)
        longestAnnouncedBlock = maximumBlockSize;
    prepareSideChainSlotsInUse();
    growSideChainSlotsAsAsked();

    // An LV2 host learns parameter values only from what the plug-in sends; without this it would show 0 for
    // every control until the first change. (The VST3 host reads them itself; a notification there would
    // count as an edit.)
    if (wrapperType == wrapperType_LV2)
        notifyHostOfAllParameters();

    printLine("\nMarlquent prepareToPlay  In chan %d  Out chan %d  total In %d   blocksize %d\n",
              numInChannels.load(), outChannels, numTotalInChannels.load(), maximumBlockSize);
    logNotice("\nMarlquent prepareToPlay  In chan %d  Out chan %d  total In %d    blocksize %d\n",
              numInChannels.load(), outChannels, numTotalInChannels.load(), maximumBlockSize);
}

// Everything a block writes is sized here for the prepared block size and channel count, so the audio thread
// allocates nothing from the first block on.
void MarlquentAudioProcessor::prepareEngineStorage(int maxBlock)
{
    ringBuffer.prepare(numTotalInChannels + 4, maxBlock, maxLookaheadSamples(sampleRate));
    prepareChannelStates(numTotalInChannels, maxBlock);
    prepareLevelTests(maxBlock);
}

// Only the states a layout of that many input channels gates with: each main channel's own, the side-chain
// one and the sum one, each indexed by a channel count. A layout with more channels does not fit the ring
// prepared with this one, and prepares its states when it does.
void MarlquentAudioProcessor::prepareChannelStates(int totalChannels, int maxBlock)
{
    const int statesInUse = juce::jlimit(1, MAX_CHANNELS + 1, totalChannels + 1);
    for (int index = 0; index < statesInUse; ++index)
        channelStates[index].prepare(maxBlock);
}

void MarlquentAudioProcessor::releaseResources() {}

void MarlquentAudioProcessor::numChannelsChanged()
{
    const auto* mainInput = getBus(true, 0);
    const auto* mainOutput = getBus(false, 0);
    numInChannels = mainInput != nullptr ? mainInput->getNumberOfChannels() : 0;
    numTotalInChannels = getTotalNumInputChannels();
    logNotice("\nMarlquent numChannelsChanged  In chan %d  Out chan %d  total In %d\n", numInChannels.load(),
              mainOutput != nullptr ? mainOutput->getNumberOfChannels() : 0, numTotalInChannels.load());
}

bool MarlquentAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == layouts.getMainOutputChannels();
}

double MarlquentAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool MarlquentAudioProcessor::acceptsMidi() const { return true; }
bool MarlquentAudioProcessor::producesMidi() const { return false; }
bool MarlquentAudioProcessor::isMidiEffect() const { return false; }
bool MarlquentAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* MarlquentAudioProcessor::createEditor()
{
    ++editorUpdateCount;
    return new MarlquentAudioProcessorEditor(*this);
}

void MarlquentAudioProcessor::startTimer(int intervalMs)
{
    messageJobs.repeat(intervalMs, [this] { timerCallback(); });
}

void MarlquentAudioProcessor::stopTimer() { messageJobs.stopRepeating(); }
bool MarlquentAudioProcessor::isTimerRunning() const { return messageJobs.repeatPeriod() > 0; }
int MarlquentAudioProcessor::getTimerInterval() const { return messageJobs.repeatPeriod(); }

void MarlquentAudioProcessor::timerCallback()
{
    const int blocksSoFar = processBlockCount;
    if (blocksSoFar == timerLastBlockCount)
    {
        sideChainStatusOpen = 0;
        sideChainStatusClose = 0;
    }
    timerLastBlockCount = blocksSoFar;
}

void MarlquentAudioProcessor::triggerEditorRefresh()
{
    // Hosts may set parameters from their audio thread, where the editor can be half destroyed and posting a
    // message takes a lock: there only a flag is raised, which the main view's timer picks up.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        editorRefreshWanted = 1;
        return;
    }
    if (auto* editor = dynamic_cast<MarlquentAudioProcessorEditor*>(getActiveEditor()))
        editor->triggerAsyncUpdate();
}

bool MarlquentAudioProcessor::takeEditorRefreshRequest() { return editorRefreshWanted.exchange(0) != 0; }

//======================================================================================================
// Construction steps

void MarlquentAudioProcessor::readStandaloneMidiDefaults()
{
    midi_progr_change_mode = UserDefaults::integerForKey("kAppPrefMidiProgChangeMode");
    midi_progr_change_channel = UserDefaults::integerForKey("kAppPrefMidiChannel");
    midi_CC_receive_mode = UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode");
}

void MarlquentAudioProcessor::probeCloudAccount()
{
    iCloudActive = hasUbiquityIdentityToken() ? 1 : 0;
    printLine("\nMarlquent iCloud : token = %d  \n", iCloudActive);
}
