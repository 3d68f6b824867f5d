#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Process-wide slots through which instances of the plug-in in one host share detector signals: a "side send"
// instance publishes its samples into a slot, each at its position on its timeline, and a "side receive"
// instance reads from it the samples of the positions one block before its own. Matching positions rather
// than whole blocks lets both sides run any block lengths. Where the two timelines do not line up (stopped
// clocks started apart, no transport, positions offset by the host) the receiver follows the sender's newest
// samples instead. The slots are shared by the audio threads of every instance, each under its own mutex.

constexpr int NUM_SIDE_CHAIN_SLOTS = 16;

// What the last exchange did; the editor's side-chain LEDs show it.
enum sideChainStatus_t
{
    sideChainNothingReceived = 0,            // no sample of the span had been sent (or the code was cleared)
    sideChainReceivedExact = 1,              // every sample of the span, one block back
    sideChainReceivedWithinHalfBlock = 2,    // no longer produced: positions match sample by sample
    sideChainReceivedSteppedBack = 3,        // every sample, elsewhere on the sender's timeline than ours
    sideChainReceivedNearestOfFullQueue = 4, // no longer produced
    sideChainSent = 5,
    sideChainSentQueueFull = 7,        // sent, but no receiver has read the slot for 16 sends
    sideChainReceivedBlockTooShort = 8 // only part of the span had been sent; the rest is silence
};

constexpr bool isSideChainSlotNumber(int slot) noexcept { return slot >= 0 && slot < NUM_SIDE_CHAIN_SLOTS; }

// Where one sending or receiving detector of an instance stands in a slot, kept between its blocks.
struct sideChainUser_t
{
    const void* slotSeen = nullptr;
    uint64_t timelineSeen = 0; // the slot's timeline this user last sent or read on; 0: none yet
};

struct sideChainReader_t : sideChainUser_t
{
    // How far before its own block the receiver reads: the longest block either side has run, so that the
    // samples are there whatever order the host runs the instances in. Only grows until the next prepare.
    int64_t lag = 0;
    // Where the sender's positions lie against ours, learnt while the sender keeps publishing: 0 on a shared
    // timeline; otherwise what brings our reading to the sender's newest samples. A sender that stops is
    // never followed back into its old samples.
    int64_t shift = 0;
    uint64_t advancesSeen = 0;
};

// One slot: a ring of samples indexed by timeline position, in chunks that remember which positions of
// which timeline they hold, so that nothing stale or never sent is ever read as a signal.
//
// A timeline lasts from one transport event (start, stop, a jump of the position) to the next. Every
// instance that uses the slot sees such an event in the same host cycle; the first one to pass opens a new
// timeline and the others, finding it opened since their previous block, join it. So whichever instance the
// host runs first, they all send and read on the new timeline from that cycle on, and nothing sent before the
// event is read after it. An instance inserted later joins the timeline it finds.
struct extSideChainData
{
    extSideChainData();

    std::mutex queueMutex;

    // Room for blocks of up to maxBlock samples on either side; never shrinks. Not for the audio thread.
    void prepare(int maxBlock);
    // Forgets every sample sent so far, without touching the heap.
    void reset();

    // Publishes numSamples samples at position.. position + numSamples - 1 of the sender's timeline; adds
    // them to samples another sender published at the same positions. timelineRestarts: the sender's
    // transport started, stopped or jumped at this block. hostBlock is the length of the host block they
    // belong to. Returns sideChainSent, or sideChainSentQueueFull when no receiver has read for a while.
    sideChainStatus_t send(const float* samples, int numSamples, int64_t position, bool timelineRestarts,
                           int hostBlock, sideChainUser_t& sender);

    // Copies the samples of the positions reader.lag before blockStart (moved by reader.shift) into
    // destination (which may be null: the status is still worked out), silence where nothing was sent.
    // ownBlock is the length of the receiver's host block.
    sideChainStatus_t receive(int64_t blockStart, int numSamples, bool timelineRestarts, int ownBlock,
                              float* destination, sideChainReader_t& reader);

    int capacity() const noexcept { return static_cast<int>(samples.size()); }

private:
    struct chunk_t
    {
        uint64_t index = 0;    // position / chunkLength of the samples held
        uint64_t written = 0;  // one bit per sample that a sender wrote
        uint64_t timeline = 0; // 0: never written
    };

    uint64_t enterTimeline(bool restarts, sideChainUser_t& user);
    void openTimeline() noexcept;
    void writeSpan(uint64_t position, const float* source, int numSamples, uint64_t onTimeline);
    int readSpan(uint64_t position, int numSamples, uint64_t onTimeline, float* destination) const;
    void followSender(uint64_t& start, int numSamples, sideChainReader_t& reader) const;

    std::vector<float> samples;
    std::vector<chunk_t> chunks;
    uint64_t timeline = 1;
    uint64_t frontier = 0;           // the position after the latest sample sent on the current timeline
    bool frontierOnTimeline = false; // something was sent on the current timeline
    uint64_t advances = 0;           // times the frontier moved on
    int longestSentBlock = 0;
    int sendsSinceRead = 0;
};
