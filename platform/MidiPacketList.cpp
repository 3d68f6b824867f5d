/*
 * Builds packet lists in the flat layout that forEachPacket reads, rewriting the leading count in
 * place on each append and copying stamp and length in host byte order.
 */
#include "platform/MidiPacketList.h"

#include <cstring>
#include <limits>

namespace marlquent::sysmidi
{

// Four zero bytes: a count of no packets.
PacketList::PacketList() : storage(sizeof(uint32_t), 0) {}

bool PacketList::add(uint64_t timeStamp, const uint8_t* bytes, size_t count)
{
    // Checked before the count changes, so a refused packet leaves the list as it was: 70000 bytes
    // is refused, while an empty packet with a null pointer is appended.
    if (count > std::numeric_limits<uint16_t>::max() || (count > 0 && bytes == nullptr))
        return false;

    uint32_t packets = 0;
    std::memcpy(&packets, storage.data(), sizeof(packets));
    ++packets;
    std::memcpy(storage.data(), &packets, sizeof(packets));

    const auto length = static_cast<uint16_t>(count);
    const auto* stampBytes = reinterpret_cast<const uint8_t*>(&timeStamp);
    const auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
    storage.insert(storage.end(), stampBytes, stampBytes + sizeof(timeStamp));
    storage.insert(storage.end(), lengthBytes, lengthBytes + sizeof(length));
    storage.insert(storage.end(), bytes, bytes + count);
    return true;
}

bool PacketList::add(uint64_t timeStamp, std::initializer_list<uint8_t> bytes)
{
    return add(timeStamp, bytes.begin(), bytes.size());
}

PacketList PacketList::fromRawBytes(std::vector<uint8_t> raw)
{
    PacketList list;
    list.storage = std::move(raw);
    return list;
}

} // namespace marlquent::sysmidi
