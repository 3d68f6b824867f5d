#include "platform/vst3/HostHandler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

using marlquent::vst3::HostHandler;

namespace
{
struct FakeHandler
{
    std::string name;
    int references = 0;
    int calls = 0;

    void addRef() { ++references; }
    void release() { --references; }
};

int callAndCount(HostHandler<FakeHandler>& holder)
{
    int called = 0;
    holder.call(
        [&](FakeHandler& handler)
        {
            ++handler.calls;
            ++called;
        });
    return called;
}

TEST(HostHandler, NothingGoesToAHandlerTakenBack)
{
    FakeHandler first{"first"}, second{"second"};
    {
        HostHandler<FakeHandler> holder;
        EXPECT_EQ(callAndCount(holder), 0);

        holder.set(&first);
        EXPECT_EQ(callAndCount(holder), 1);

        // Handed over again, as some hosts do: the new one gets the calls.
        holder.set(&second);
        EXPECT_EQ(callAndCount(holder), 1);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(second.calls, 1);
        EXPECT_EQ(first.references, 0);

        holder.set(nullptr);
        EXPECT_EQ(callAndCount(holder), 0);
        EXPECT_EQ(second.calls, 1);
        EXPECT_EQ(second.references, 0);

        holder.set(&first);
    }
    EXPECT_EQ(first.references, 0);
}

// A call under way on another thread keeps the handler it uses: taking it back neither waits for that call
// (it may wait on a lock the host holds meanwhile) nor releases the handler under it.
TEST(HostHandlerThreadSafety, AHandlerInUseIsReleasedOnlyOnceNoCallIsUnderWay)
{
    FakeHandler handler{"host"}, next{"next"};
    HostHandler<FakeHandler> holder;
    holder.set(&handler);

    std::promise<void> inside, leave;
    auto call = std::async(std::launch::async,
                           [&]
                           {
                               holder.call(
                                   [&](FakeHandler&)
                                   {
                                       inside.set_value();
                                       leave.get_future().wait();
                                   });
                           });
    inside.get_future().wait();
    holder.set(nullptr);
    EXPECT_EQ(handler.references, 1);
    EXPECT_EQ(callAndCount(holder), 0);

    leave.set_value();
    call.get();
    holder.set(&next);
    EXPECT_EQ(handler.references, 0);
    EXPECT_EQ(next.references, 1);
}
} // namespace
