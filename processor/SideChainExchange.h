#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Process-wide slots through which instances of the plug-in in one host share detector blocks: a "side send"
// instance publishes its blocks into a slot, a "side receive" instance fetches from it the block published
// one block before its own. The slots are shared by the audio threads of every instance, each under its own
// mutex.

constexpr int NUM_SIDE_CHAIN_SLOTS = 16;

// What the last exchange did; the editor's side-chain LEDs show it.
enum sideChainStatus_t
{
    sideChainNothingReceived = 0,
    sideChainReceivedExact = 1,
    sideChainReceivedWithinHalfBlock = 2,
    sideChainReceivedSteppedBack = 3,
    sideChainReceivedNearestOfFullQueue = 4,
    sideChainSent = 5,
    sideChainSentQueueFull = 7,
    sideChainReceivedBlockTooShort = 8
};

constexpr bool isSideChainSlotNumber(int slot) noexcept { return slot >= 0 && slot < NUM_SIDE_CHAIN_SLOTS; }

// One published block.
struct timestampedBuffer
{
    // Never shrunk, so that a reused entry needs no allocation; it may be longer than the block it holds.
    std::vector<float> data;
    // Sample position of the block's first sample on the sender's clock.
    int64_t timestamp = 0;
    // Senders that wrote into this entry; 0 frees it for the next send to reuse.
    int32_t useCount = 0;
    // Samples of data that belong to the block now held; the rest are left from older blocks.
    int32_t length = 0;
};

// One slot: the blocks published into it, oldest at the front.
struct extSideChainData
{
    std::mutex queueMutex;
    std::deque<timestampedBuffer> queue;
    int32_t maxLen = 16;

    // Empties the slot.
    void reset();

    // Publishes a block stamped with the sender's clock; adds it into a block already published with the same
    // timestamp by another sender. Returns sideChainSent or, once the queue is full, sideChainSentQueueFull.
    sideChainStatus_t send(const float* samples, int numSamples, int64_t timestamp);

    // Finds the block published one block before ownTimestamp and copies blockSize samples of it into
    // destination (which may be null: the status is still worked out and the slot still recycles).
    sideChainStatus_t receive(int64_t ownTimestamp, int blockSize, float* destination);

private:
    struct Match
    {
        timestampedBuffer* entry = nullptr;
        sideChainStatus_t status = sideChainNothingReceived;
    };

    Match findBlockBefore(int64_t ownTimestamp, int blockSize);
    timestampedBuffer* firstEntryNear(int64_t target, int blockSize);
    timestampedBuffer* entryNearestTo(int64_t timestamp);
    timestampedBuffer* firstEntryStamped(int64_t timestamp);
    timestampedBuffer* firstFreeEntry();
    void appendEntry(const float* samples, int numSamples, int64_t timestamp);
    void freeOldestEntry();
    bool isFull() const noexcept { return queue.size() >= static_cast<size_t>(maxLen); }
};
