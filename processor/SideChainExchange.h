#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Process-wide slots through which instances of the plug-in in one host share detector signals: a "side send"
// instance publishes its samples into a slot, each at its position on the host timeline, and a "side receive"
// instance reads from it the samples of the positions one block before its own. Matching positions rather
// than whole blocks lets both sides run any block lengths. The slots are shared by the audio threads of every
// instance, each under its own mutex.

constexpr int NUM_SIDE_CHAIN_SLOTS = 16;

// What the last exchange did; the editor's side-chain LEDs show it.
enum sideChainStatus_t
{
    sideChainNothingReceived = 0,            // no sample of the span had been sent (or the code was cleared)
    sideChainReceivedExact = 1,              // every sample of the span, one block back
    sideChainReceivedWithinHalfBlock = 2,    // no longer produced: positions match sample by sample
    sideChainReceivedSteppedBack = 3,        // every sample, further back: the sender's positions trail ours
    sideChainReceivedNearestOfFullQueue = 4, // no longer produced
    sideChainSent = 5,
    sideChainSentQueueFull = 7,        // sent, but no receiver has read the slot for 16 sends
    sideChainReceivedBlockTooShort = 8 // only part of the span had been sent; the rest is silence
};

constexpr bool isSideChainSlotNumber(int slot) noexcept { return slot >= 0 && slot < NUM_SIDE_CHAIN_SLOTS; }

// Where one receiving detector of an instance reads, kept between its blocks.
struct sideChainReader_t
{
    // How far before its own block the receiver reads: the longest block either side has run, so that the
    // samples are there whatever order the host runs the instances in. Only grows until the next prepare.
    int64_t lag = 0;
    // Further back still when the sender's positions trail the receiver's; learnt only while the sender keeps
    // publishing, so that a sender that stops is never followed back into its old samples.
    int64_t senderBehind = 0;
    const void* slotSeen = nullptr;
    uint64_t generationSeen = 0;
    uint64_t advancesSeen = 0;
};

// One slot: a ring of samples indexed by timeline position, in chunks that remember which positions of
// which timeline they hold, so that nothing stale or never sent is ever read as a signal.
struct extSideChainData
{
    extSideChainData();

    std::mutex queueMutex;

    // Room for blocks of up to maxBlock samples on either side; never shrinks. Not for the audio thread.
    void prepare(int maxBlock);
    // Forgets every sample sent so far, without touching the heap.
    void reset();

    // Publishes numSamples samples at position.. position + numSamples - 1 of the timeline (the stopped
    // clock's or the host's); adds them to samples another sender published at the same positions. hostBlock
    // is the length of the host block they belong to. Returns sideChainSent, or sideChainSentQueueFull when
    // no receiver has read for a while.
    sideChainStatus_t send(const float* samples, int numSamples, int64_t position, bool stoppedClock,
                           int hostBlock);

    // Copies the samples of the positions reader.lag (+ reader.senderBehind) before blockStart into
    // destination (which may be null: the status is still worked out), silence where nothing was sent.
    // ownBlock is the length of the receiver's host block.
    sideChainStatus_t receive(int64_t blockStart, int numSamples, bool stoppedClock, int ownBlock,
                              float* destination, sideChainReader_t& reader);

    int capacity() const noexcept { return static_cast<int>(samples.size()); }

private:
    struct chunk_t
    {
        uint64_t index = 0;   // position / chunkLength of the samples held
        uint64_t written = 0; // one bit per sample that a sender wrote
        uint64_t tag = 0;     // generation and timeline; 0: never written
    };

    uint64_t tagOf(bool stoppedClock) const noexcept { return generation * 2 + (stoppedClock ? 1 : 0); }
    void writeSpan(uint64_t position, const float* source, int numSamples, uint64_t tag);
    int readSpan(uint64_t position, int numSamples, uint64_t tag, float* destination) const;
    void learnSenderBehind(uint64_t& start, int numSamples, uint64_t tag, sideChainReader_t& reader) const;

    std::vector<float> samples;
    std::vector<chunk_t> chunks;
    uint64_t generation = 1;
    uint64_t frontier = 0;    // the position after the latest sample sent
    uint64_t frontierTag = 0; // 0: nothing sent since the last reset
    uint64_t advances = 0;    // times the frontier moved on
    int longestSentBlock = 0;
    int sendsSinceRead = 0;
};
