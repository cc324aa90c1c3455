// The one wait policy between the tries of an address, for the listing's pages and the pictures:
// waits double from the first one, a longer Retry-After is honoured, and none exceeds
// kMaxRetryWaitMs, so a service asking for hours makes the try count as failed soon instead.
// A plain value: each fetch keeps its own.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr uint32_t kMaxRetryWaitMs = 60000;

class CRetryWait {
  public:
    explicit CRetryWait(uint32_t nFirstMs) : m_nNextMs(std::min(nFirstMs, kMaxRetryWaitMs)) {}

    // The wait before the next try, nRetryAfterSec being what the answer asked for (< 0: nothing).
    uint32_t Next(int64_t nRetryAfterSec = -1)
    {
        uint32_t nWait = m_nNextMs;
        if (nRetryAfterSec >= 0)
            nWait = static_cast<uint32_t>(
                std::max<int64_t>(nWait, std::min<int64_t>(nRetryAfterSec * 1000, kMaxRetryWaitMs)));
        m_nNextMs = std::min(m_nNextMs * 2, kMaxRetryWaitMs);
        return nWait;
    }

  private:
    uint32_t m_nNextMs;
};
