// The static pool: storage handed out in order from a block, a new block
// once a request no longer fits before the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "host/host.h"
#include "host_words.h"
#include "platform_fake.h"

// The pool never frees a block; blocks a test leaves behind are kept here.
static std::vector<uint8_t*>& LeftBlocks = *new std::vector<uint8_t*>();

static void FreshPool()
{
    if (StaticPool.blockStart != nullptr)
        LeftBlocks.push_back(StaticPool.blockStart);
    Host_StaticPoolInit();
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostWords_Reset();
        FreshPool();
        first = StaticPool.blockStart;
    }
    uint8_t* first = nullptr;
};

TEST_F(PoolTest, FourSmallRequestsComeInOrderFromTheFirstBlock)
{
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(StaticPool.end, first + StaticPoolFirstBlockSize);
    EXPECT_EQ(StaticPool.blockSize, StaticPoolFirstBlockSize);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Host_StaticAlloc(4), first + 4 * i);
    EXPECT_EQ(StaticPool.position, first + 16);
    EXPECT_EQ(StaticPool.blockStart, first);
}

TEST_F(PoolTest, ARequestEndingExactlyAtTheEndOpensANewBlock)
{
    struct Case {
        uint32_t before;  // bytes taken first
        uint32_t n;
        bool newBlock;
    };
    const Case cases[] = {
        {0, StaticPoolFirstBlockSize - 1, false},
        {0, StaticPoolFirstBlockSize, true},
        {16, StaticPoolFirstBlockSize - 17, false},
        {16, StaticPoolFirstBlockSize - 16, true},
        {16, StaticPoolFirstBlockSize + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        FreshPool();
        uint8_t* block = StaticPool.blockStart;
        if (c.before != 0)
            Host_StaticAlloc(c.before);
        uint8_t* given = static_cast<uint8_t*>(Host_StaticAlloc(c.n));
        if (StaticPool.blockStart != block)
            LeftBlocks.push_back(block);
        if (!c.newBlock) {
            EXPECT_EQ(given, block + c.before);
            EXPECT_EQ(StaticPool.blockStart, block);
            continue;
        }
        // The new block is twice the old size plus the request, and the
        // request sits at its start.
        EXPECT_EQ(given, StaticPool.blockStart);
        EXPECT_NE(given, block);
        EXPECT_EQ(StaticPool.blockSize, 2 * StaticPoolFirstBlockSize + c.n);
        EXPECT_EQ(StaticPool.position, given + c.n);
        EXPECT_EQ(StaticPool.end, given + StaticPool.blockSize);
        // The whole request is usable, and so is what follows it.
        given[0] = 1;
        given[c.n - 1] = 2;
        uint8_t* next = static_cast<uint8_t*>(Host_StaticAlloc(8));
        EXPECT_EQ(next, given + c.n);
    }
}

TEST_F(PoolTest, ABlockSizeBeyondThirtyTwoBitsIsCriticalErrorFiveHundredFour)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakePlat_SetBoxHandler([](const FakeBox& box) {
                fprintf(stderr, "[%s|%s]\n", box.caption.c_str(), box.text.c_str());
                return PlatBox_Ok;
            });
            Host_StaticAlloc(UINT32_MAX - StaticPoolFirstBlockSize);
        },
        ::testing::ExitedWithCode(ExitStatusCriticalError), "\\[Critical Error #4\\|Out of memory\\]");
}
