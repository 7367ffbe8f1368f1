// A flash array's page store hands out buffers that never overlap, first from its
// reservation and then from the heap once the reservation is used up, takes given-back
// buffers again, and starts afresh after Clear.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "sim/page_store.h"

namespace velmira::sim {
namespace {

constexpr std::size_t kBytes = 2112;

// Fills every buffer with its own number, then checks that each still holds it.
void ExpectApart(const std::vector<uint8_t*>& buffers)
{
    for (std::size_t i = 0; i < buffers.size(); ++i)
        std::memset(buffers[i], static_cast<int>(i % 251), kBytes);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        for (std::size_t b = 0; b < kBytes; b += 211)
            ASSERT_EQ(buffers[i][b], i % 251) << "buffer " << i << " byte " << b;
}

TEST(PageStore, BuffersStayApartBeyondTheReservationAndAreTakenAgain)
{
    PageStore store(kBytes, 40);
    std::vector<uint8_t*> buffers;
    for (int i = 0; i < 100; ++i)  // 40 reserved, 60 from heap slabs
        buffers.push_back(store.Take());
    EXPECT_EQ(std::set<uint8_t*>(buffers.begin(), buffers.end()).size(), buffers.size());
    ExpectApart(buffers);
    EXPECT_GE(store.HeldBytes(), 100 * kBytes);

    // Given back, a reserved and a heap buffer are the next two handed out.
    store.Give(buffers[3]);
    store.Give(buffers[70]);
    const std::set<uint8_t*> again{store.Take(), store.Take()};
    EXPECT_EQ(again, (std::set<uint8_t*>{buffers[3], buffers[70]}));

    store.Clear();
    EXPECT_LT(store.HeldBytes(), kBytes);  // no buffer is held any more
    std::vector<uint8_t*> fresh;
    for (int i = 0; i < 50; ++i)
        fresh.push_back(store.Take());
    ExpectApart(fresh);
}

} // namespace
} // namespace velmira::sim
