// Installing a transport while other threads send: every command sent after the swap
// goes to the new transport, on every thread, and the old one is released once the
// threads that used it have moved on.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "device/scsi_commands.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

using test::ScriptedTransport;
using test::TransportScope;

TEST(TransportSwap, EveryThreadFollowsASwapAtItsNextCommand)
{
    auto first = std::make_shared<ScriptedTransport>();
    auto second = std::make_shared<ScriptedTransport>();
    std::weak_ptr<ScriptedTransport> firstAlive = first;
    TransportScope scope(first);

    std::promise<void> sentOnce, swapped;
    std::thread worker([&, swappedFuture = swapped.get_future()]() mutable {
        EXPECT_TRUE(TestUnitReady(1));
        sentOnce.set_value();
        swappedFuture.wait();
        EXPECT_TRUE(TestUnitReady(2));
    });
    sentOnce.get_future().wait();
    EXPECT_TRUE(TestUnitReady(3));
    EXPECT_EQ(SetTransport(second), first);
    swapped.set_value();
    worker.join();
    EXPECT_TRUE(TestUnitReady(4));

    const auto old = first->Sent();
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[0].device + old[1].device, 1 + 3);
    const auto now = second->Sent();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].device, 2);
    EXPECT_EQ(now[1].device, 4);

    // Both threads have sent through the new transport: nothing holds the old one.
    first.reset();
    EXPECT_TRUE(firstAlive.expired());
}

TEST(TransportSwap, NoTransportSendsNothing)
{
    TransportScope scope(nullptr);
    EXPECT_FALSE(TestUnitReady(1));
    auto later = std::make_shared<ScriptedTransport>();
    SetTransport(later);
    EXPECT_TRUE(TestUnitReady(1));
    EXPECT_EQ(later->Sent().size(), 1u);
}

} // namespace
} // namespace velmira
