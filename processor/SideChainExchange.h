#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Process-wide slots through which instances of the plug-in in one host share detector signals: a "side send"
// instance publishes its samples into a slot and a "side receive" instance reads from it what was sent one
// block before its own block.
//
// A slot carries one stream of samples. Every instance of a host process runs the same number of samples per
// host cycle, whatever the transport does, so each user places its blocks on the stream by its own count of
// processed samples, through an offset it keeps. Loops, stops, starts, locates, reverse play and any speed
// are nothing to the stream: what was sent a block ago is read a block later. Every track of a host meets a
// transport event at the same place on the stream, so a receiver that reads nothing from before its own last
// event never hears what was sent before the event, whichever instance the host runs first. Where the
// transport plays steadily, the host positions tell exactly where a receiver's block lies against the
// sender's, and the offsets are set from them; so do the clocks that count from a stop, where both
// instances stopped together. Elsewhere (instances inserted apart while stopped, no transport, positions
// offset by the host) a newcomer takes its place from the newest samples the slot holds. A user the host left
// out for a while, whose count stood still meanwhile, takes its place again among the others, and so does one
// whose place turns out to lie off theirs.
// The slots are shared by the audio threads of every instance, each under its own mutex.

constexpr int NUM_SIDE_CHAIN_SLOTS = 16;

// What the last exchange did; the editor's side-chain LEDs show it.
enum sideChainStatus_t
{
    sideChainNothingReceived = 0,            // no sample of the span had been sent (or the code was cleared)
    sideChainReceivedExact = 1,              // every sample of the span, one block back by the positions
    sideChainReceivedWithinHalfBlock = 2,    // no longer produced: positions match sample by sample
    sideChainReceivedSteppedBack = 3,        // every sample, placed by the sender's newest samples
    sideChainReceivedNearestOfFullQueue = 4, // no longer produced
    sideChainSent = 5,
    sideChainSentQueueFull = 7,        // sent, but no receiver has read the slot for 16 sends
    sideChainReceivedBlockTooShort = 8 // only part of the span had been sent; the rest is silence
};

constexpr bool isSideChainSlotNumber(int slot) noexcept { return slot >= 0 && slot < NUM_SIDE_CHAIN_SLOTS; }

// One block of a sender or receiver, as its block driver sees it.
struct sideChainBlock_t
{
    uint64_t clock = 0;   // samples the instance ran before this block: never jumps, whatever the transport
    int64_t position = 0; // where the block lies on the host timeline
    int64_t hostPosition = 0;       // playing: where the host put it, even after blocks the host left out
    bool hostMovedOneBlock = false; // playing: the host's position moved by the previous host block
    bool playing = false;
    bool event = false;      // the transport started, stopped or jumped at this block
    bool steady = false;     // the position follows on from the previous block's (playing or stopped)
    bool afterEvent = false; // the block before this one met a start, stop or jump
    int numSamples = 0;
    int hostBlock = 0;           // the host block this one is a piece of (or is)
    double sampleRate = 48000.0; // of the instance
};

// Where one sending or receiving detector of an instance stands in a slot, kept between its blocks.
struct sideChainUser_t
{
    const void* slotSeen = nullptr;
    bool placed = false;            // offset places this user's blocks on the slot's stream
    uint64_t offset = 0;            // stream index of a sample = the instance's clock + offset
    bool byPositions = false;       // the place was last set from host positions, not from the newest samples
    uint64_t sentUpTo = 0;          // senders: the stream index after the last sample this user wrote
    uint64_t advancesSeen = 0;      // receivers: the slot's sender progress at their last read
    bool fenced = false;            // receivers: nothing sent before ...
    uint64_t fenceClock = 0;        // ... their own last transport event (by their clock) is read
    bool frontKnown = false;        // at its last block, this user's place lay ...
    uint64_t frontLead = 0;         // ... this far behind the end of the newest block of any user
    bool countLost = false;         // its positions lag the host's and the others' until its next event
    uint64_t blocksNotedAfter = 0;  // the slot's count of blocks run, its own last one included
    uint64_t lastStart = 0;         // where its last block lay on the stream
    int lastLength = 0;             // and how long it was
    int64_t notedAt = 0;            // when its last block ran, on the steady clock (ns)
    int blocksInRealTime = 0;       // of its latest blocks, how many in a row ran about their duration apart
    bool placedByWallClock = false; // a newcomer placed by when the others ran, until its next event
    bool wallClockPending = false;  // a newcomer that came before the others' pace showed
};
using sideChainReader_t = sideChainUser_t;

// One slot: a ring of the stream's samples, in chunks that remember which stream indices they hold and which
// of them were written, so that nothing overwritten or never sent is ever read as a signal.
struct extSideChainData
{
    extSideChainData();

    std::mutex queueMutex;

    // Room for host blocks of up to maxBlock samples (at most longestHeldBlock); never shrinks, and keeps
    // what the slot holds. Not for the audio thread.
    void prepare(int maxBlock);
    // Grows the ring to what blocks sent or received through it asked for. Not for the audio thread.
    void growAsAsked();
    // Forgets every sample sent so far, and every place, without touching the heap.
    void reset();

    // Publishes the block's samples where the sender's block lies on the stream, adding them to what another
    // sender of the same slot put there. Returns sideChainSent, or sideChainSentQueueFull when no receiver
    // has read for a while.
    sideChainStatus_t send(const float* samples, const sideChainBlock_t& block, sideChainUser_t& sender);

    // Copies the samples sent one block (the longest host block of the slot's users of late) before the
    // receiver's block into destination (which may be null: the status is still worked out), silence where
    // nothing was sent.
    sideChainStatus_t receive(const sideChainBlock_t& block, float* destination, sideChainReader_t& reader);

    int capacity() const noexcept { return static_cast<int>(ring.samples.size()); }

    // The most a slot's ring grows to: it holds four blocks of the longest host block it serves.
    static constexpr int longestHeldBlock = 1 << 18;

private:
    struct chunk_t
    {
        uint64_t index = 0;   // stream index / chunkLength of the samples held
        uint64_t written = 0; // one bit per sample that a sender wrote
    };

    struct ring_t
    {
        std::vector<float> samples;
        std::vector<chunk_t> chunks;
    };

    // The last block of the sender whose host positions the others are placed by.
    struct reference_t
    {
        const void* sender = nullptr; // none yet
        uint64_t start = 0;           // on the stream
        uint64_t end = 0;
        uint64_t position = 0; // on the host timeline, or on the sender's stopped clock
        bool playing = false;
        bool steady = false; // no start, stop or jump at that block
        uint64_t hostPosition = 0;
        bool hostMovedOneBlock = false;
        bool countLost = false;         // its position lags the host's: the others are placed by the host's
        bool placedByWallClock = false; // its stopped clock tells nothing of the others'
    };

    // The longest host block of the slot's users over the current and the previous window of the stream:
    // what a receiver reads back by, so that the samples are there whichever order the host runs the
    // instances in, and which follows the host when it goes over to shorter blocks.
    struct longestBlock_t
    {
        int current = 0, previous = 0;
        bool started = false;
        uint64_t windowEnd = 0;
    };

    struct placement_t
    {
        uint64_t start; // on the stream
        int lag;        // how far back receivers read
        bool placedBefore;
        bool cameBack; // after the host left the user out, or its place was off the others'
    };
    placement_t place(const sideChainBlock_t& block, sideChainUser_t& user, bool isSender);
    void enter(sideChainUser_t& user) const noexcept;
    bool placeAmongOthers(const sideChainBlock_t& block, sideChainUser_t& user, int lag, int64_t now,
                          uint64_t& start) const noexcept;
    bool leftOutByWallClock(const sideChainBlock_t& block, const sideChainUser_t& user,
                            int64_t now) const noexcept;
    bool paceShownFor(const sideChainBlock_t& block) const noexcept;
    bool placeByWallClock(int64_t now, int64_t cycle, int numSamples, uint64_t& start) const noexcept;
    uint64_t placeInOrderOf(const sideChainUser_t& user) const noexcept;
    bool othersRanItsLengthSince(const sideChainUser_t& user) const noexcept;
    bool anotherRanTwiceSince(const sideChainUser_t& user) const noexcept;
    bool leftOutForOneBlock(const sideChainUser_t& user, uint64_t start) const noexcept;
    int noteHostBlock(const sideChainBlock_t& block) noexcept;
    uint64_t placeOf(const sideChainBlock_t& block, sideChainUser_t& user, bool isSender, int lag,
                     int64_t now) const;
    bool placeByPositions(const sideChainBlock_t& block, const sideChainUser_t& user, int lag,
                          uint64_t& start) const noexcept;
    bool spanIsSent(uint64_t start, int numSamples, int lag) const noexcept;
    void followSender(uint64_t& start, int numSamples, int lag, sideChainReader_t& reader) const noexcept;
    void noteBlock(uint64_t start, int numSamples, double sampleRate, int64_t now,
                   sideChainUser_t& user) noexcept;
    void askForRoom(int lag) noexcept;
    void writeOwnSamples(const float* source, uint64_t start, int numSamples, bool sentBefore,
                         sideChainUser_t& sender);
    static void writeSpan(ring_t& ring, uint64_t index, const float* source, int numSamples);
    static int readSpan(const ring_t& ring, uint64_t index, int numSamples, float* destination);
    static int readAfterFence(const ring_t& ring, uint64_t index, int numSamples, float* destination,
                              sideChainReader_t& reader);
    static void copyHeldChunks(const ring_t& from, ring_t& into);
    static ring_t makeRing(int capacity);
    void grow(int wanted);

    ring_t ring;
    uint64_t frontier = 0; // the stream index after the newest sample sent
    bool frontierSet = false;
    uint64_t advances = 0;                   // times the frontier moved on
    uint64_t latestStart = 0, latestEnd = 0; // of the newest block any user placed
    bool anyBlock = false;
    // Who ran the slot's latest blocks, and on which thread: a host that runs every user on one thread runs
    // them in one order, cycle after cycle.
    static constexpr int recentBlocksKept = 16;
    struct recentBlock_t
    {
        const void* user = nullptr;
        uint64_t start = 0;
        int length = 0;
    };
    recentBlock_t recentBlocks[recentBlocksKept];
    uint64_t blocksNoted = 0;
    size_t lastThread = 0;
    uint64_t threadChangedAt = 0; // the count of blocks when one ran on another thread than the block before
    // When a block at the newest place last ran (steady clock, ns), how long it was, and whether its user
    // runs its blocks in real time (about a block's duration apart).
    int64_t newestNotedAt = 0;
    bool newestInRealTime = false;
    int newestLength = 0;
    reference_t reference;
    longestBlock_t longest;
    int sendsSinceRead = 0;
    std::atomic<int> wantedCapacity{0};
};
