#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace marlquent::sysmidi
{

// A list of time-stamped MIDI packets in one flat buffer: a 32-bit packet count, then for each packet a
// 64-bit time stamp, a 16-bit length and that many data bytes. Lists come from other processes' drivers on
// real systems, so the reader trusts neither the count nor the lengths.
class PacketList
{
public:
    PacketList();

    // Appends one packet; false (and nothing appended) when the bytes do not fit a packet's 16-bit length.
    bool add(uint64_t timeStamp, const uint8_t* bytes, size_t count);
    bool add(uint64_t timeStamp, std::initializer_list<uint8_t> bytes);

    // A list exactly as some sender laid it out, well formed or not.
    static PacketList fromRawBytes(std::vector<uint8_t> raw);

    const uint8_t* data() const noexcept { return storage.data(); }
    size_t size() const noexcept { return storage.size(); }

    // Calls visit(timeStamp, bytes, length) for every packet in list order. A packet whose length runs past
    // the end of the buffer is cut at the end, and the walk stops there. Allocates nothing.
    template<typename Visitor> void forEachPacket(Visitor&& visit) const
    {
        size_t cursor = 0;
        uint32_t declared = 0;
        if (!read(cursor, declared))
            return;
        for (uint32_t i = 0; i < declared; ++i)
        {
            uint64_t timeStamp = 0;
            uint16_t length = 0;
            if (!read(cursor, timeStamp) || !read(cursor, length))
                return;
            const size_t available = storage.size() - cursor;
            const size_t usable = length <= available ? length : available;
            visit(timeStamp, storage.data() + cursor, usable);
            cursor += usable;
            if (usable < length)
                return;
        }
    }

private:
    template<typename T> bool read(size_t& cursor, T& value) const noexcept
    {
        if (storage.size() < sizeof(T) || cursor > storage.size() - sizeof(T))
            return false;
        std::memcpy(&value, storage.data() + cursor, sizeof(T));
        cursor += sizeof(T);
        return true;
    }

    std::vector<uint8_t> storage;
};

} // namespace marlquent::sysmidi
