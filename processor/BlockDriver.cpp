#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace marlquent;

namespace
{
struct transportNow_t
{
    int64_t time = 0;
    bool playing = false;
};

transportNow_t readPlayHead(juce::AudioPlayHead* playHead)
{
    transportNow_t now;
    if (playHead == nullptr)
        return now;
    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return now;
    now.time = position->getTimeInSamples().orFallback(0);
    now.playing = position->getIsPlaying();
    return now;
}

} // namespace

//======================================================================================================

void MarlquentAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const AudioThreadScope audioThread;
    const juce::ScopedNoDenormals noDenormals;
    processBlockCount += 1;

    const auto now = readPlayHead(getPlayHead());
    const int n = buffer.getNumSamples();
    if (n <= 0)
    {
        logNotice("Marlquent processBlock received blocksize zero !!!!   at %lld",
                  static_cast<long long>(now.time));
        return;
    }
    if (n != blockSize)
    {
        logNotice(
            "Marlquent processBlock blocksize changed to %d  (was %d)  !!!!!!!!!!!  (mode %d)   at %lld ", n,
            blockSize.load(), gateOpenMode.load(), static_cast<long long>(now.time));
        blockSize = n;
    }
    if (getTotalNumInputChannels() > MAX_CHANNELS)
        return;

    forwardHostMidi(midi);
    processInPieces(buffer, now.time, now.playing, false);
}

void MarlquentAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const AudioThreadScope audioThread;
    const auto now = readPlayHead(getPlayHead());
    const int n = buffer.getNumSamples();
    if (n <= 0)
    {
        logNotice("Marlquent processBlockBypassed received blocksize zero !!!!   at %lld",
                  static_cast<long long>(now.time));
        return;
    }
    if (n != blockSize)
    {
        logNotice("Marlquent processBlockBypassed blocksize changed to %d  (was %d)  !!!!!!!!!!!  (mode %d)",
                  n, blockSize.load(), gateOpenMode.load());
        blockSize = n;
    }
    processInPieces(buffer, now.time, now.playing, true);
}

// A block longer than the storage prepared for is processed as consecutive blocks of the prepared length,
// each at its own place on the timeline, rather than growing storage on the audio thread.
void MarlquentAudioProcessor::processInPieces(juce::AudioBuffer<float>& buffer, int64_t time, bool playing,
                                              bool bypassed)
{
    const int n = buffer.getNumSamples();
    hostBlockLength = n;
    const int prepared = ringBuffer.maxBlockLength();
    if (prepared <= 0 || n <= prepared)
    {
        bypassed ? bypassPiece(buffer, time, playing, false) : processPiece(buffer, time, playing, false);
        return;
    }

    for (int start = 0; start < n; start += prepared)
    {
        const int length = juce::jmin(prepared, n - start);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       length);
        // Each piece goes on the timeline where its samples are, after the one before it.
        blockSize = length;
        const bool continues = start > 0;
        bypassed ? bypassPiece(piece, time, playing, continues)
                 : processPiece(piece, time, playing, continues);
    }
    blockSize = n;
}

void MarlquentAudioProcessor::processPiece(juce::AudioBuffer<float>& buffer, int64_t time, bool playing,
                                           bool continuesHostBlock)
{
    const int n = buffer.getNumSamples();
    takeSnapshot();
    followTransport(time, playing, n, continuesHostBlock);
    handOverFilterCoefficients();

    auto layout = layoutOf(buffer);
    updateChannelCounts(layout, "processBlock");

    // A sending instance publishes its first channel as it came and lets the audio through ungated, with the
    // latency the host compensates, as bypassed audio leaves.
    if (modesUsed.openMode == gateModeSideSend && isSideChainSlotNumber(modesUsed.slotOpen))
    {
        if (layout.mainChannels > 0 && layout.bufferChannels > 0)
            sendSideChainBlock(buffer.getReadPointer(0), n, playingClock, playing ? 1 : 0);
        passThroughDelayLines(buffer, layout);
        exchangeClock += static_cast<uint64_t>(n);
        return;
    }

    makeRingFit(layout);
    const bool needsSumRow = sumRowIsRead(layout);
    zeroDetectorRows(layout, !needsSumRow);
    writeMainRows(buffer, layout, needsSumRow);
    writeSideChainRow(buffer, layout);
    receiveSideChainRows(playingClock, playing, layout);

    pushDelayedRows(layout);
    gateBlock(buffer, layout);
    ringBuffer.advance(n);
    exchangeClock += static_cast<uint64_t>(n);
}

void MarlquentAudioProcessor::bypassPiece(juce::AudioBuffer<float>& buffer, int64_t time, bool playing,
                                          bool continuesHostBlock)
{
    const int n = buffer.getNumSamples();
    // Pending filter changes wait for the next processed block.
    takeSnapshot();
    if (playing && wasPlaying == 0)
        for (auto& state : channelStates)
            state.reset(gateSettingsUsed.offLevelDb, holdSamplesUsed());
    // The clocks go on, so that the exchange continues in step when the bypass ends.
    followPosition(time, playing, n, continuesHostBlock);

    auto layout = layoutOf(buffer);
    if (layout.totalChannels > MAX_CHANNELS)
    {
        logNotice("Marlquent processBlock  In chan %d  total In %d  >  MAX_C~HANNELS !!!!!!   ",
                  numInChannels.load(), numTotalInChannels.load());
        layout.totalChannels = MAX_CHANNELS;
    }
    updateChannelCounts(layout, "processBlockBypassed");
    passThroughDelayLines(buffer, layout);
    exchangeClock += static_cast<uint64_t>(n);
}

// Ungated audio leaves with the same delay as gated audio, the latency the host compensates; the lines stay
// current, so a later gating block continues from the audio that came just before it.
void MarlquentAudioProcessor::passThroughDelayLines(juce::AudioBuffer<float>& buffer,
                                                    const blockLayout_t& layout)
{
    const int n = buffer.getNumSamples();
    makeRingFit(layout);
    zeroDetectorRows(layout, true);
    for (int c = 0; c < layout.totalChannels && c < layout.bufferChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        std::copy(in, in + n, ringBuffer.blockRow(c, n));
    }

    pushDelayedRows(layout);
    for (int c = 0; c < layout.mainChannels && c < layout.bufferChannels; ++c)
        ringBuffer.readDelayed(c, gateSettingsUsed.lookaheadSamples, n, nullptr, buffer.getWritePointer(c));
    ringBuffer.advance(n);
}

//======================================================================================================
// Steps of one block

MarlquentAudioProcessor::blockLayout_t
MarlquentAudioProcessor::layoutOf(const juce::AudioBuffer<float>& buffer) const
{
    blockLayout_t layout;
    layout.numSamples = buffer.getNumSamples();
    layout.mainChannels = juce::jmin(getMainBusNumInputChannels(), MAX_CHANNELS);
    layout.totalChannels = getTotalNumInputChannels();
    layout.outputChannels = getTotalNumOutputChannels();
    layout.bufferChannels = buffer.getNumChannels();
    return layout;
}

// One block sees one set of settings and modes, whatever the editor and the MIDI thread write meanwhile.
void MarlquentAudioProcessor::takeSnapshot()
{
    for (int i = 0; i < NUM_PARAMS; ++i)
        paramsUsed[i] = paramValues[i];
    gateSettingsUsed = gateSettings;
    modesUsed.openMode = gateOpenMode;
    modesUsed.closeMode = gateCloseMode;
    modesUsed.slotOpen = side_chan_open;
    modesUsed.slotClose = side_chan_close;
}

void MarlquentAudioProcessor::followTransport(int64_t time, bool playing, int numSamples,
                                              bool continuesHostBlock)
{
    if (playing && wasPlaying == 0)
    {
        pendingOpenSends.store(0, std::memory_order_relaxed);
        pendingCloseSends.store(0, std::memory_order_relaxed);
        for (auto& state : channelStates)
        {
            state.reset(gateSettingsUsed.offLevelDb, holdSamplesUsed());
            state.openFilter.clearMemory();
            state.closeFilter.clearMemory();
        }
    }
    followPosition(time, playing, numSamples, continuesHostBlock);
}

// Where the block lies on the host timeline for the exchange, and whether the transport started, stopped or
// jumped there. Hosts move the position by the speed times the block (varispeed, shuttle, a pull-down) while
// every block still carries its own samples, so both clocks count the samples processed, each block starting
// where the previous one ended: the playing clock from the host position at the last start or jump, the
// stopped clock from 0 at the stop.
void MarlquentAudioProcessor::followPosition(int64_t time, bool playing, int numSamples,
                                             bool continuesHostBlock)
{
    const bool starting = playing && wasPlaying == 0;
    const bool stopping = !playing && wasPlaying != 0;
    const bool jumped = playing && !starting && !continuesHostBlock && positionJumped(time);
    followHostClock(time, playing && !starting && !jumped, continuesHostBlock);
    if (!playing)
        stoppedSampleClock = stopping ? 0 : stoppedSampleClock + lastBlockLength;
    else if (starting || jumped)
        playingClock = time;
    else
        playingClock = static_cast<int64_t>(static_cast<uint64_t>(playingClock) +
                                            static_cast<uint64_t>(lastBlockLength));
    wasPlaying = playing ? 1 : 0;
    if (!continuesHostBlock)
    {
        lastTimeInSamples = time;
        lastHostBlockLength = hostBlockLength;
    }
    lastBlockLength = numSamples;
    previousTransportMoved = transportMoved;
    transportMoved = starting || stopping || jumped;
}

// The host's own position, beside the clocks that count samples: a block the host left this instance out of
// holds the clocks back against the host and the other instances until the next start or jump, while the
// host's position goes on. Only where it moves by the host's previous block (speed 1) does it tell where the
// block lies on the stream.
void MarlquentAudioProcessor::followHostClock(int64_t time, bool goesOn, bool continuesHostBlock)
{
    if (continuesHostBlock)
    {
        hostClock =
            static_cast<int64_t>(static_cast<uint64_t>(hostClock) + static_cast<uint64_t>(lastBlockLength));
        return;
    }
    const auto step = static_cast<uint64_t>(time) - static_cast<uint64_t>(lastTimeInSamples);
    hostMovedOneBlock = goesOn && step == static_cast<uint64_t>(lastHostBlockLength);
    hostClock = time;
}

// A jump is told by how far the position moved since the previous host block against that block's length:
// back by any amount (a loop), or forward by more than the fastest speed hosts play at, 2, gives with room
// for rounding. Host positions are outside input, so the step is taken on unsigned numbers, where nothing
// can overflow.
bool MarlquentAudioProcessor::positionJumped(int64_t time) const noexcept
{
    const auto step =
        static_cast<int64_t>(static_cast<uint64_t>(time) - static_cast<uint64_t>(lastTimeInSamples));
    return step < 0 || step > 2 * int64_t{lastHostBlockLength} + lastHostBlockLength / 2;
}

void MarlquentAudioProcessor::updateChannelCounts(const blockLayout_t& layout, const char* caller)
{
    if (layout.mainChannels == numInChannels && layout.totalChannels == numTotalInChannels)
        return;
    numInChannels = layout.mainChannels;
    numTotalInChannels = layout.totalChannels;
    logNotice("Marlquent %s  In chan %d  total In %d ", caller, layout.mainChannels, layout.totalChannels);
    printLine("\nMarlquent %s  channels  In %d  total_In %d    Out %d", caller, layout.mainChannels,
              layout.totalChannels, layout.outputChannels);
}

// A host that sends a layout it never prepared for gets storage made for it here, once; every other block
// finds its storage ready.
void MarlquentAudioProcessor::makeRingFit(const blockLayout_t& layout)
{
    const int rowsNeeded = layout.totalChannels + 4;
    if (ringBuffer.fits(rowsNeeded, layout.numSamples))
        return;
    logNotice("Marlquent processBlock not prepared for %d channels of %d samples", layout.totalChannels,
              layout.numSamples);
    ringBuffer.prepare(rowsNeeded, juce::jmax(layout.numSamples, ringBuffer.maxBlockLength()),
                       maxLookaheadSamples(sampleRate));
    prepareChannelStates(layout.totalChannels, ringBuffer.maxBlockLength());
    prepareLevelTests(ringBuffer.maxBlockLength());
}

void MarlquentAudioProcessor::writeMainRows(const juce::AudioBuffer<float>& buffer,
                                            const blockLayout_t& layout, bool withSumRow)
{
    const int n = layout.numSamples;
    const int mainChannels = juce::jmin(layout.mainChannels, layout.bufferChannels);
    for (int c = 0; c < mainChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        std::copy(in, in + n, ringBuffer.blockRow(c, n));
    }
    if (!withSumRow)
        return;

    // The weighted RMS across the main channels at each sample.
    float weightSquares[MAX_CHANNELS]{};
    float weightSum = 0.0f;
    for (int c = 0; c < layout.mainChannels; ++c)
    {
        const float weight = channel_weights[c];
        weightSquares[c] = weight * weight;
        weightSum += weightSquares[c];
    }
    if (weightSum == 0.0f)
        weightSum = 1.0f;

    // The first channel starts the row and the last one ends it with the root, so a mono or stereo
    // instance passes over the row once or twice.
    float* sum = ringBuffer.blockRow(layout.totalChannels, n);
    if (mainChannels <= 0)
    {
        std::fill(sum, sum + n, 0.0f);
        return;
    }
    const int last = mainChannels - 1;
    for (int c = 0; c < last; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        const float weightSquare = weightSquares[c];
        if (c == 0)
            for (int k = 0; k < n; ++k)
                sum[k] = weightSquare * (in[k] * in[k]);
        else
            for (int k = 0; k < n; ++k)
                sum[k] += weightSquare * (in[k] * in[k]);
    }
    const float* in = buffer.getReadPointer(last);
    const float weightSquare = weightSquares[last];
    if (last == 0)
        for (int k = 0; k < n; ++k)
            sum[k] = std::sqrt(weightSquare * (in[k] * in[k]) / weightSum);
    else
        for (int k = 0; k < n; ++k)
            sum[k] = std::sqrt((sum[k] + weightSquare * (in[k] * in[k])) / weightSum);
}

// One side-chain channel is the side detector as it is; several give the root of the sum of their squares.
void MarlquentAudioProcessor::writeSideChainRow(const juce::AudioBuffer<float>& buffer,
                                                const blockLayout_t& layout)
{
    const int n = layout.numSamples;
    const int first = layout.mainChannels;
    const int end = juce::jmin(layout.totalChannels, layout.bufferChannels);
    if (first >= end)
        return;

    float* side = ringBuffer.blockRow(first, n);
    if (layout.totalChannels - first == 1)
    {
        const float* in = buffer.getReadPointer(first);
        std::copy(in, in + n, side);
        return;
    }
    for (int c = first; c < end; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        if (c == first)
            for (int k = 0; k < n; ++k)
                side[k] = in[k] * in[k];
        else
            for (int k = 0; k < n; ++k)
                side[k] += in[k] * in[k];
    }
    for (int k = 0; k < n; ++k)
        side[k] = std::sqrt(side[k]);
}

bool MarlquentAudioProcessor::sharesReceiveSlot() const
{
    return modesUsed.openMode == gateModeSideReceive && modesUsed.slotClose == modesUsed.slotOpen;
}

void MarlquentAudioProcessor::receiveSideChainRows(int64_t time, bool playing, const blockLayout_t& layout)
{
    const int isPlaying = playing ? 1 : 0;
    if (modesUsed.openMode == gateModeSideReceive && isSideChainSlotNumber(modesUsed.slotOpen))
        sideChainStatusOpen =
            getReceivingSideChainData(time, isPlaying, modesUsed.slotOpen, layout.totalChannels + 2);

    if (modesUsed.closeMode == gateModeSideReceive && isSideChainSlotNumber(modesUsed.slotClose))
    {
        if (sharesReceiveSlot())
            sideChainStatusClose = sideChainStatusOpen.load();
        else
            sideChainStatusClose =
                getReceivingSideChainData(time, isPlaying, modesUsed.slotClose, layout.totalChannels + 3);
    }
}

// The rows that can leave delayed: the main channels, and the detector rows a listen switch puts out
// (the side-chain row, which is the sum row without a side-chain bus, and the two received rows). Each
// keeps step with the audio, so a listen output is the detector of the audio it gates.
void MarlquentAudioProcessor::pushDelayedRows(const blockLayout_t& layout)
{
    const int n = layout.numSamples;
    for (int row = 0; row <= layout.mainChannels; ++row)
        ringBuffer.pushBlockRow(row, n);

    if (layout.totalChannels != receivedRowsLayout)
    {
        receivedRowsLayout = layout.totalChannels;
        silentReceivedSamples = 0;
    }
    if (receivedRowsAreSilent(layout))
        return;
    ringBuffer.pushBlockRow(layout.totalChannels + 2, n);
    ringBuffer.pushBlockRow(layout.totalChannels + 3, n);
    silentReceivedSamples = receivesSideChain() ? 0 : silentReceivedSamples + n;
}

bool MarlquentAudioProcessor::receivesSideChain() const
{
    return modesUsed.openMode == gateModeSideReceive || modesUsed.closeMode == gateModeSideReceive;
}

// The received rows are written, and their delay lines read, only while a mode receives. Once a whole line
// of silence has followed the last received block, rows and lines stay silent without being written.
bool MarlquentAudioProcessor::receivedRowsAreSilent(const blockLayout_t& layout) const
{
    const int lineSamples = ringBuffer.maxBlockLength() + ringBuffer.maxDelay();
    return !receivesSideChain() && layout.totalChannels == receivedRowsLayout &&
           silentReceivedSamples >= lineSamples;
}

// The detector rows that are added up or received into start silent. The spare row after the sum row is
// read by nothing; the sum row is left to writeMainRows when it derives it.
void MarlquentAudioProcessor::zeroDetectorRows(const blockLayout_t& layout, bool withSumRow)
{
    const int n = layout.numSamples;
    if (withSumRow)
        ringBuffer.zeroBlockRow(layout.totalChannels, n);
    if (receivedRowsAreSilent(layout))
        return;
    ringBuffer.zeroBlockRow(layout.totalChannels + 2, n);
    ringBuffer.zeroBlockRow(layout.totalChannels + 3, n);
}

// The weighted sum is derived only when a detector reads it: "sum" itself, the close detector of
// "multi-mono", and the modes that fall back to the sum, "side" without a side-chain bus and "side send"
// without a slot. Without the fall-backs those would gate on a zeroed row and never open.
bool MarlquentAudioProcessor::sumRowIsRead(const blockLayout_t& layout) const
{
    const bool noSideChain = layout.totalChannels == layout.mainChannels;
    const bool sideFallsBack =
        noSideChain && (modesUsed.openMode == gateModeSide || modesUsed.closeMode == gateModeSide);
    const bool sendFallsBack =
        modesUsed.openMode == gateModeSideSend && !isSideChainSlotNumber(modesUsed.slotOpen);
    // "multi-mono" closing reads the sum only when the opening is not per channel too.
    const bool multiMonoCloseOnSum =
        modesUsed.closeMode == gateModeMultiMono && modesUsed.openMode != gateModeMultiMono;
    return modesUsed.openMode == gateModeSum || multiMonoCloseOnSum || modesUsed.closeMode == gateModeSum ||
           sideFallsBack || sendFallsBack;
}

int MarlquentAudioProcessor::closeRowFor(int channel, const blockLayout_t& layout) const
{
    switch (modesUsed.closeMode)
    {
        case gateModeMultiMono:
            return modesUsed.openMode == gateModeMultiMono ? channel : layout.totalChannels;
        case gateModeSum:
            return layout.totalChannels;
        case gateModeSide:
            return layout.mainChannels;
        case gateModeSideReceive:
            return sharesReceiveSlot() ? layout.totalChannels + 2 : layout.totalChannels + 3;
        default:
            return -1;
    }
}

void MarlquentAudioProcessor::gateBlock(juce::AudioBuffer<float>& buffer, const blockLayout_t& layout)
{
    const int n = layout.numSamples;
    const int delay = gateSettingsUsed.lookaheadSamples;
    const int mainChannels = layout.mainChannels;
    const int existingMain = juce::jmin(mainChannels, layout.bufferChannels);

    if (modesUsed.openMode == gateModeMultiMono)
    {
        for (int c = 0; c < existingMain; ++c)
        {
            calc_gains(channelStates[c], c, closeRowFor(c, layout), n);
            apply_gain_to_ringbuf(channelStates[c], c, buffer.getWritePointer(c), n, delay);
        }
        gainReductionDb = -channelStates[0].envDb;
        return;
    }

    const bool hasSideChain = layout.totalChannels > mainChannels;
    if (modesUsed.openMode == gateModeSideReceive || (modesUsed.openMode == gateModeSide && hasSideChain))
    {
        auto& state = channelStates[mainChannels];
        const int openRow =
            modesUsed.openMode == gateModeSideReceive ? layout.totalChannels + 2 : mainChannels;
        calc_gains(state, openRow, closeRowFor(-1, layout), n);
        for (int c = 0; c < existingMain; ++c)
            apply_gain_to_ringbuf(state, c, buffer.getWritePointer(c), n, delay);
        gainReductionDb = -state.envDb;
        return;
    }

    auto& state = channelStates[layout.totalChannels];
    calc_gains(state, layout.totalChannels, closeRowFor(-1, layout), n);
    for (int c = 0; c < mainChannels; ++c)
    {
        const bool hasInput = c < layout.bufferChannels;
        const bool hasOutput = c < layout.bufferChannels && c < layout.outputChannels;
        if (!hasInput || !hasOutput)
        {
            const auto inAddress = static_cast<unsigned long long>(
                reinterpret_cast<uintptr_t>(hasInput ? buffer.getReadPointer(c) : nullptr));
            const auto outAddress = static_cast<unsigned long long>(
                reinterpret_cast<uintptr_t>(hasOutput ? buffer.getReadPointer(c) : nullptr));
            logNotice("Marlquent processBlock  In chan %d  total In %d   out %d  :  channelData = 0 !!!!!!!! "
                      "  %llx  "
                      "%llx\n",
                      mainChannels, layout.totalChannels, layout.outputChannels, inAddress, outAddress);
            printLine("\nMarlquent processBlock  channels  In %d  total_In %d    Out %d :  channelData = 0 "
                      "!!!!!!!!   "
                      "%llx  %llx \n",
                      mainChannels, layout.totalChannels, layout.outputChannels, inAddress, outAddress);
            continue;
        }
        apply_gain_to_ringbuf(state, c, buffer.getWritePointer(c), n, delay);
    }
    gainReductionDb = -state.envDb;
}
