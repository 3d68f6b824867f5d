#include "support/MidiTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

using SystemMidiThreadSafety = SystemMidiFixture;

namespace
{
// A client whose first notification disposes of the client on another thread, as a host removes a plug-in
// on a thread of its own while the message thread is telling the plug-in of a change, and lingers.
struct LingeringClient
{
    sysmidi::Ref client = 0;
    std::atomic<int> notifications{0};
    std::atomic<bool> notificationReturned{false};
    std::atomic<bool> disposedWhileNotified{false};
    std::thread disposer;

    static void notify(const sysmidi::Notification*, void* context)
    {
        auto& self = *static_cast<LingeringClient*>(context);
        if (self.notifications++ > 0)
            return;
        self.disposer = std::thread(
            [&self]
            {
                sysmidi::disposeClient(self.client);
                self.disposedWhileNotified = !self.notificationReturned;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        self.notificationReturned = true;
    }
};
} // namespace

// Disposal waits for the client's notification that is running, and no later one reaches the client.
TEST_F(SystemMidiThreadSafety, DisposalWaitsForARunningNotificationAndStopsLaterOnes)
{
    LingeringClient lingering;
    ASSERT_EQ(sysmidi::createClient("Lingering", &LingeringClient::notify, &lingering, lingering.client),
              sysmidi::resultOk);

    // One device added: an objectAdded and a setupChanged notification for every client.
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    deliverNotifications();
    if (lingering.disposer.joinable())
        lingering.disposer.join();
    sysmidi::testing::removeExternalObject(keys);
    deliverNotifications();

    EXPECT_EQ(lingering.notifications.load(), 1);
    EXPECT_FALSE(lingering.disposedWhileNotified.load());
}
