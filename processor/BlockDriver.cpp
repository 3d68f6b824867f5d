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

void copyScaled(float* out, const float* in, const float* gains, int count)
{
    if (gains == nullptr)
        for (int i = 0; i < count; ++i)
            out[i] = in[i];
    else
        for (int i = 0; i < count; ++i)
            out[i] = in[i] * gains[i];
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

    takeSnapshot();
    followTransport(now.time, now.playing, n);
    handOverFilterCoefficients();

    auto layout = layoutOf(buffer);
    updateChannelCounts(layout, "processBlock");

    // A sending instance publishes its first channel and lets the audio through as it came.
    if (modesUsed.openMode == gateModeSideSend && isSideChainSlotNumber(modesUsed.slotOpen))
    {
        if (layout.mainChannels > 0 && layout.bufferChannels > 0)
            sendSideChainBlock(buffer.getReadPointer(0), n, now.time, now.playing ? 1 : 0);
        return;
    }

    const auto split = splitLookahead(gateSettingsUsed.lookaheadSamples, n);
    const bool receives =
        modesUsed.openMode == gateModeSideReceive || modesUsed.closeMode == gateModeSideReceive;
    const int extraRows = receives ? 2 : 0;
    const int writeIndex = prepareWriteEntry(split.blocks, layout, layout.totalChannels + extraRows + 2);
    auto& entry = ringBuffer[static_cast<size_t>(writeIndex)];
    for (int row = layout.totalChannels; row < layout.totalChannels + 4; ++row)
        entry.zeroRow(row, n);

    const bool needsSumRow = sumRowIsRead(layout);
    writeMainRows(buffer, entry, layout, needsSumRow);
    writeSideChainRow(buffer, entry, layout);
    receiveSideChainRows(now.time, now.playing, layout);

    const int readIndex = advanceRing(writeIndex, split.blocks);
    gateBlock(buffer, layout, writeIndex, readIndex, split.pad);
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

    // Pending filter changes wait for the next processed block.
    takeSnapshot();
    if (now.playing && wasPlaying == 0)
        for (auto& state : channelStates)
            state.reset();
    wasPlaying = now.playing ? 1 : 0;
    lastTimeInSamples = now.time;

    auto layout = layoutOf(buffer);
    if (layout.totalChannels > MAX_CHANNELS)
    {
        logNotice("Marlquent processBlock  In chan %d  total In %d  >  MAX_C~HANNELS !!!!!!   ",
                  numInChannels.load(), numTotalInChannels.load());
        layout.totalChannels = MAX_CHANNELS;
    }
    updateChannelCounts(layout, "processBlockBypassed");

    const auto split = splitLookahead(gateSettingsUsed.lookaheadSamples, n);
    const int writeIndex = prepareWriteEntry(split.blocks, layout, layout.totalChannels + 2);
    auto& entry = ringBuffer[static_cast<size_t>(writeIndex)];
    entry.zeroRow(layout.totalChannels, n);
    entry.zeroRow(layout.totalChannels + 1, n);
    for (int c = 0; c < layout.totalChannels && c < layout.bufferChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        std::copy(in, in + n, entry.row(c, n));
    }

    const int readIndex = advanceRing(writeIndex, split.blocks);
    for (int c = 0; c < layout.mainChannels && c < layout.bufferChannels; ++c)
        copyDelayedRow(readIndex, c, n, split.pad, nullptr, buffer.getWritePointer(c));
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

void MarlquentAudioProcessor::followTransport(int64_t time, bool playing, int numSamples)
{
    if (playing && wasPlaying == 0)
    {
        pendingOpenSends.store(0, std::memory_order_relaxed);
        pendingCloseSends.store(0, std::memory_order_relaxed);
        for (auto& state : channelStates)
        {
            state.reset();
            state.openFilter.clearMemory();
            state.closeFilter.clearMemory();
        }
        resetAllSideChainSlots();
    }
    else if (!playing)
    {
        stoppedSampleClock = wasPlaying != 0 ? 0 : stoppedSampleClock + numSamples;
    }
    wasPlaying = playing ? 1 : 0;

    // Host positions are outside input: the distance is taken unsigned so that no jump can overflow.
    const auto forward = static_cast<uint64_t>(time) - static_cast<uint64_t>(lastTimeInSamples);
    if (time < lastTimeInSamples || static_cast<double>(forward) > 1.5 * numSamples)
        resetAllSideChainSlots();
    lastTimeInSamples = time;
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

// Grows the ring to cover the lookahead (new entries are silent, writing goes on at the last of them) and
// the write entry to the rows this block needs.
int MarlquentAudioProcessor::prepareWriteEntry(int lookaheadBlocks, const blockLayout_t& layout,
                                               int rowsNeeded)
{
    while (static_cast<int>(ringBuffer.size()) < lookaheadBlocks + 1)
    {
        ringBuffer.emplace_back();
        ringWriteIndex = static_cast<int>(ringBuffer.size()) - 1;
    }
    if (ringWriteIndex < 0 || ringWriteIndex >= static_cast<int>(ringBuffer.size()))
        ringWriteIndex = 0;

    auto& entry = ringBuffer[static_cast<size_t>(ringWriteIndex)];
    entry.growTo(static_cast<size_t>(rowsNeeded) * static_cast<size_t>(layout.numSamples));
    return ringWriteIndex;
}

void MarlquentAudioProcessor::writeMainRows(const juce::AudioBuffer<float>& buffer, ringbuf_data& entry,
                                            const blockLayout_t& layout, bool withSumRow)
{
    const int n = layout.numSamples;
    const int mainChannels = juce::jmin(layout.mainChannels, layout.bufferChannels);
    for (int c = 0; c < mainChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        std::copy(in, in + n, entry.row(c, n));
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

    float* sum = entry.row(layout.totalChannels, n);
    for (int c = 0; c < mainChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        const float weightSquare = weightSquares[c];
        for (int k = 0; k < n; ++k)
            sum[k] += weightSquare * (in[k] * in[k]);
    }
    for (int k = 0; k < n; ++k)
        sum[k] = std::sqrt(sum[k] / weightSum);
}

// One side-chain channel is the side detector as it is; several give the root of the sum of their squares.
void MarlquentAudioProcessor::writeSideChainRow(const juce::AudioBuffer<float>& buffer, ringbuf_data& entry,
                                                const blockLayout_t& layout)
{
    const int n = layout.numSamples;
    const int first = layout.mainChannels;
    const int end = juce::jmin(layout.totalChannels, layout.bufferChannels);
    if (first >= end)
        return;

    float* side = entry.row(first, n);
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

// The entry the lookahead lies back from the one just written; writing moves on to the next entry.
int MarlquentAudioProcessor::advanceRing(int writeIndex, int lookaheadBlocks)
{
    const int ringSize = static_cast<int>(ringBuffer.size());
    int readIndex = writeIndex;
    if (lookaheadBlocks > 0)
    {
        readIndex = writeIndex - lookaheadBlocks;
        if (readIndex < 0)
            readIndex += ringSize;
    }
    ringWriteIndex = writeIndex + 1 >= ringSize ? 0 : writeIndex + 1;
    return readIndex;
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
    return modesUsed.openMode == gateModeSum || modesUsed.closeMode == gateModeMultiMono ||
           modesUsed.closeMode == gateModeSum || sideFallsBack || sendFallsBack;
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

void MarlquentAudioProcessor::gateBlock(juce::AudioBuffer<float>& buffer, const blockLayout_t& layout,
                                        int writeIndex, int readIndex, int pad)
{
    const int n = layout.numSamples;
    const int mainChannels = layout.mainChannels;
    const int existingMain = juce::jmin(mainChannels, layout.bufferChannels);

    if (modesUsed.openMode == gateModeMultiMono)
    {
        for (int c = 0; c < existingMain; ++c)
        {
            calc_gains(channelStates[c], writeIndex, c, closeRowFor(c, layout), n);
            apply_gain_to_ringbuf(channelStates[c], readIndex, c, buffer.getWritePointer(c), n, pad);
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
        calc_gains(state, writeIndex, openRow, closeRowFor(-1, layout), n);
        for (int c = 0; c < existingMain; ++c)
            apply_gain_to_ringbuf(state, readIndex, c, buffer.getWritePointer(c), n, pad);
        gainReductionDb = -state.envDb;
        return;
    }

    auto& state = channelStates[layout.totalChannels];
    calc_gains(state, writeIndex, layout.totalChannels, closeRowFor(-1, layout), n);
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
        apply_gain_to_ringbuf(state, readIndex, c, buffer.getWritePointer(c), n, pad);
    }
    gainReductionDb = -state.envDb;
}

// Row `row` as it was written one lookahead ago: from sample `pad` of the read entry on, continued with
// the entry after it. What an entry does not hold reads as silence.
void MarlquentAudioProcessor::copyDelayedRow(int readIndex, int row, int numSamples, int pad,
                                             const float* gains, float* out) const
{
    const int ringSize = static_cast<int>(ringBuffer.size());
    if (readIndex < 0 || readIndex >= ringSize)
        return;
    pad = juce::jlimit(0, numSamples, pad);
    const int fromRead = numSamples - pad;

    const auto& current = ringBuffer[static_cast<size_t>(readIndex)];
    const int heldNow = current.heldSamples(row, numSamples, pad, fromRead);
    if (heldNow > 0)
        copyScaled(out, current.rowFrom(row, numSamples, pad), gains, heldNow);
    std::fill(out + heldNow, out + fromRead, 0.0f);

    if (pad == 0)
        return;
    const auto& next = ringBuffer[static_cast<size_t>(readIndex + 1 >= ringSize ? 0 : readIndex + 1)];
    const int heldNext = next.heldSamples(row, numSamples, 0, pad);
    if (heldNext > 0)
        copyScaled(out + fromRead, next.rowFrom(row, numSamples, 0),
                   gains != nullptr ? gains + fromRead : nullptr, heldNext);
    std::fill(out + fromRead + heldNext, out + numSamples, 0.0f);
}
