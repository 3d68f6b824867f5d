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
    uint64_t usesSeen = 0;     // the uses of that timeline counted right after ours
    uint64_t nextPosition = 0; // where our next block starts if it follows the last one we exchanged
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
// A timeline lasts from one transport event (start, stop, a jump of the position) to the next. The first user
// of the slot to meet an event opens a new timeline; every other user meeting the same event (landing within
// a block of where it landed) joins it, so that nothing sent before the event is read after it, whichever
// instance the host runs first. Hosts do not all meet an event in the same cycle: one that runs a track's
// whole cycle before the next, or gives tracks positions a block apart, has users whose blocks still lie
// before the event when another has already opened the new timeline. Those keep sending and reading on the
// old timeline until they meet the event themselves, as does a pair still using a timeline that an instance
// left alone. An instance inserted later joins the timeline it finds.
struct extSideChainData
{
    extSideChainData();

    std::mutex queueMutex;

    // Room for blocks of up to maxBlock samples on either side; never shrinks, and keeps what the slot holds.
    // Not for the audio thread.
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

    int capacity() const noexcept { return static_cast<int>(rings[0].samples.size()); }

private:
    struct chunk_t
    {
        uint64_t index = 0;    // position / chunkLength of the samples held
        uint64_t written = 0;  // one bit per sample that a sender wrote
        uint64_t timeline = 0; // 0: never written
    };

    struct timeline_t
    {
        uint64_t id = 0;          // 0: no timeline
        uint64_t eventAt = 0;     // where the block that met the event opening it started
        bool ended = false;       // a user met the next event on it, ...
        uint64_t endsAt = 0;      // ... where that user's next block would have started on it
        uint64_t frontier = 0;    // the position after the latest sample sent on it
        bool frontierSet = false; // something was sent on it
        uint64_t advances = 0;    // times the frontier moved on
        uint64_t uses = 0;        // sends and reads on it
        int sendsSinceRead = 0;
    };
    // Enough for a pair to keep its timeline while other instances meet events of their own.
    static constexpr int timelinesKept = 4;

    // The samples of one kept timeline: users of two timelines may send at the same positions, as on each
    // side of a loop's jump back.
    struct ring_t
    {
        std::vector<float> samples;
        std::vector<chunk_t> chunks;
    };

    timeline_t& enterTimeline(bool restarts, uint64_t blockStart, int numSamples, int hostBlock,
                              sideChainUser_t& user);
    timeline_t& meetEvent(uint64_t blockStart, int hostBlock, timeline_t* userTimeline,
                          const sideChainUser_t& user);
    bool staysOn(const timeline_t& line, uint64_t blockStart, const sideChainUser_t& user) const noexcept;
    timeline_t* findTimeline(uint64_t id) noexcept;
    timeline_t& openTimeline(uint64_t eventAt) noexcept;
    ring_t& ringOf(const timeline_t& line) noexcept { return rings[&line - timelines]; }
    static void writeSpan(ring_t& ring, uint64_t position, const float* source, int numSamples,
                          uint64_t onTimeline);
    static int readSpan(const ring_t& ring, uint64_t position, int numSamples, uint64_t onTimeline,
                        float* destination);
    void followSender(uint64_t& start, int numSamples, const timeline_t& line,
                      sideChainReader_t& reader) const;
    static void copyHeldChunks(const ring_t& from, ring_t& into);

    timeline_t timelines[timelinesKept];
    ring_t rings[timelinesKept];
    int currentTimeline = 0;
    uint64_t lastTimelineId = 0;
    int longestSentBlock = 0;
};
