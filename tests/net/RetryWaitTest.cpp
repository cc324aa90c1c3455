#include "net/RetryWait.h"

#include <gtest/gtest.h>

#include <vector>

// Each row: the first wait, the Retry-After of each failed answer (-1: none), the waits given.
TEST(RetryWait, DoublesHonoursALongerRetryAfterAndNeverExceedsTheCap)
{
    const struct {
        const char* name;
        uint32_t nFirstMs;
        std::vector<int64_t> retryAfter;
        std::vector<uint32_t> waits;
    } cases[] = {
        {"doubling up to the cap", 20000, {-1, -1, -1, -1}, {20000, 40000, 60000, 60000}},
        {"a longer Retry-After wins, the doubling goes on", 1000, {7, -1, 0}, {7000, 2000, 4000}},
        {"a shorter Retry-After does not cut the wait", 8000, {1}, {8000}},
        // 4294968 s is 704 ms once wrapped round in 32-bit milliseconds: no short wait.
        {"a huge Retry-After is cut to the cap", 1000, {600, 5000000, 4294968}, {60000, 60000, 60000}},
        {"a first wait above the cap is cut", 100000, {-1}, {60000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRetryWait wait(c.nFirstMs);
        std::vector<uint32_t> got;
        for (int64_t ra : c.retryAfter)
            got.push_back(wait.Next(ra));
        EXPECT_EQ(got, c.waits);
    }
}
