// The configuration exchange against replies no configuration server sends: a gzip bomb and a
// body far past the size of any reply. The exchange gives up on them with a message, in bounded
// memory (a 200 KB bomb of "|" pieces once took 9 GB).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "startup/SrvConfig.h"
#include "support/Bombs.h"
#include "support/LoopbackServer.h"
#include "text/StringCtrl.h"

namespace {

const bool g_bNoProxy = [] {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
        unsetenv(v);
    return true;
}();

} // namespace

TEST(SrvConfigBounds, OversizedRepliesAreRefusedWithAMessageInBoundedMemory)
{
    const std::string strBomb = GzipOfRepeated('|', size_t{300} << 20);
    const std::string strPlain(1 << 20, '|');
    LoopbackServer srv([&](LoopbackConn& c) {
        for (std::string head; !(head = c.ReadRequest()).empty();) {
            const bool bBomb = head.find("GET /bomb") == 0;
            const std::string& body = bBomb ? strBomb : strPlain;
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                   (bBomb ? "Content-Encoding: gzip\r\n" : "") + "\r\n" + body);
        }
    });
    for (const char* path : {"/bomb", "/plain"}) {
        SCOPED_TRACE(path);
        CSrvConfig cfg;
        cfg.m_arrEndpoints = {FromUtf8(srv.Url(path))};
        const ST_PEAKRUN run = RunMeasured([&cfg] {
            std::vector<std::u16string> sites;
            const bool bOk = cfg.Fetch(u"X_1", sites);
            return bOk ? 1L : cfg.m_strRefused.empty() ? 2L : 0L;
        });
        ASSERT_TRUE(run.bExited);
        EXPECT_EQ(run.nResult, 0); // failed, and said why
        EXPECT_LT(run.nPeakKiB, 128 * 1024 * kPeakFactor) << "peak KiB";
    }
    // A server that is only down is no refusal: nothing to say beyond "unreachable".
    CSrvConfig cfg;
    cfg.m_arrEndpoints = {u"http://127.0.0.1:1/none"};
    std::vector<std::u16string> sites;
    EXPECT_FALSE(cfg.Fetch(u"X_1", sites));
    EXPECT_TRUE(cfg.m_strRefused.empty());
}
