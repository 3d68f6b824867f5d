#pragma once

#include "platform/SystemMidiTesting.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace marlquent::test
{

using Bytes = std::vector<uint8_t>;

// One message as the wrapper hands it on: status without channel, channel, two data bytes.
struct MidiCall
{
    int status, channel, data1, data2;
    bool operator==(const MidiCall& other) const
    {
        return status == other.status && channel == other.channel && data1 == other.data1 &&
               data2 == other.data2;
    }
};

inline std::ostream& operator<<(std::ostream& out, const MidiCall& call)
{
    return out << std::hex << "(" << call.status << ", " << call.channel << ", " << call.data1 << ", "
               << call.data2 << ")" << std::dec;
}

inline sysmidi::PacketList packetListOf(const std::vector<Bytes>& packets, uint64_t timeStamp = 0)
{
    sysmidi::PacketList list;
    for (const auto& packet : packets)
        list.add(timeStamp, packet.data(), packet.size());
    return list;
}

// Packets captured on their way to one endpoint.
inline std::vector<sysmidi::testing::CapturedPacket> capturedFor(sysmidi::Ref endpoint)
{
    std::vector<sysmidi::testing::CapturedPacket> found;
    for (const auto& packet : sysmidi::testing::capturedPackets())
        if (packet.endpoint == endpoint)
            found.push_back(packet);
    return found;
}

inline std::string nameOf(sysmidi::Ref object)
{
    std::string name;
    sysmidi::getStringProperty(object, sysmidi::Property::name, name);
    return name;
}

inline std::string manufacturerOf(sysmidi::Ref object)
{
    std::string manufacturer;
    sysmidi::getStringProperty(object, sysmidi::Property::manufacturer, manufacturer);
    return manufacturer;
}

// Lets pending setup-change notifications and posted jobs run.
inline void deliverNotifications() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }

// Every test starts and ends with no devices, captures or pending failures in the in-process MIDI system.
class SystemMidiFixture : public ::testing::Test
{
protected:
    void SetUp() override { sysmidi::testing::reset(); }
    void TearDown() override
    {
        sysmidi::testing::waitForDeliveries();
        sysmidi::testing::reset();
        deliverNotifications();
    }
};

} // namespace marlquent::test
