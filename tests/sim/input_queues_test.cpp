// The keyboard and scanner queues alone, and how a packet is stored.
#include "input_queues.h"

#include <gtest/gtest.h>

#include <cstring>

namespace termcmd::sim::test {
namespace {

TEST(InputQueues, KeysComeOutInTheOrderTheyWentIn) {
    InputQueues queues;
    EXPECT_TRUE(queues.empty());
    EXPECT_FALSE(queues.takeKey());
    queues.pushKey(0x4141);
    queues.pushKey(HOST_KEY_ENTER);
    EXPECT_EQ(queues.keys(), 2u);
    EXPECT_EQ(queues.takeKey(), 0x4141);
    EXPECT_EQ(queues.takeKey(), HOST_KEY_ENTER);
    EXPECT_TRUE(queues.empty());
}

// A stored packet is three head bytes (type, flag, data length) followed by the data, cut to the
// room given and to 200 bytes in all. Room 4 leaves one data byte, and 250 data bytes in a room of
// 300 become 200 - 3 = 197.
TEST(InputQueues, APacketIsStoredWithinTheRoomAndTheLengthCountsTheDataStored) {
    struct Case {
        size_t room;
        size_t dataSize;
        size_t stored;  // bytes written
        size_t data;    // data bytes in the length byte and the last packet
    };
    const Case cases[] = {
        {0, 5, 0, 0}, {1, 5, 1, 0},  {2, 5, 2, 0},         {3, 5, 3, 0},         {4, 5, 4, 1},
        {8, 5, 8, 5}, {50, 5, 8, 5}, {200, 250, 200, 197}, {300, 250, 200, 197}, {0xFFFF, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.room) + ", data " + std::to_string(c.dataSize));
        InputQueues queues;
        std::string data(c.dataSize, 'd');
        queues.pushPacket(ScanEvent{7, 9, data});
        // The buffer is larger than the 200 byte cap, so out[c.stored] exists in each case, even
        // where the room given is 0xFFFF.
        uint8_t out[300];
        std::memset(out, 0xEE, sizeof out);
        ASSERT_TRUE(queues.takePacket(c.room, out));
        // The packet leaves the queue even with room 0, where no byte of it is stored.
        EXPECT_EQ(queues.packets(), 0u);
        const uint8_t head[] = {7, 9, uint8_t(c.data)};
        for (size_t i = 0; i < c.stored && i < sizeof head; ++i)
            EXPECT_EQ(out[i], head[i]) << "byte " << i;
        EXPECT_EQ(out[c.stored], 0xEE);  // nothing past what was stored
        EXPECT_EQ(queues.lastPacket().type, 7);
        EXPECT_EQ(queues.lastPacket().flag, 9);
        // With room for three bytes or fewer the recorded data is empty, while type and flag are
        // still kept.
        EXPECT_EQ(queues.lastPacket().data, data.substr(0, c.data));
    }
}

TEST(InputQueues, NoPacketWaitingStoresNothing) {
    InputQueues queues;
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(queues.takePacket(sizeof out, out));
    EXPECT_EQ(out[0], 1);
}

}  // namespace
}  // namespace termcmd::sim::test
