// The start-up configuration exchange against the photo service, without a window.

#include <gtest/gtest.h>

#include <fstream>

#define ALBUMORA_PYTHON "/usr/bin/python3"
#define ALBUMORA_SERVICE ALBUMORA_SOURCE_DIR "/tools/photo_service.py"
#define ALBUMORA_CLI "/bin/false" // these tests start no terminal front end
#include "e2e/E2eSupport.h"
#include "net/URLSource2.h"
#include "startup/SrvConfig.h"
#include "text/StringCtrl.h"

namespace {

// The service's admin answers through our own client (the test server library's client is not
// needed here).
std::string Admin(const e2e::Service& svc, const std::string& strPathAndQuery)
{
    ST_URLREQUEST req(
        FromUtf8("http://127.0.0.1:" + std::to_string(svc.Port()) + "/__admin/" + strPathAndQuery));
    CURLSource2 src;
    return FetchUrl(req, src, 0) ? src.strBody : std::string();
}

std::string StageOne(int nPort)
{
    return "http://127.0.0.1:" + std::to_string(nPort) + "/gv/stage1.php";
}

} // namespace

TEST(SrvConfigTest, ExchangeTakesTheFirstCompleteEntry)
{
    e2e::Service svc({"--posts", "3"});
    ASSERT_GT(svc.Port(), 0);
    struct Case {
        const char* pszEntries;
        const char* pszMode;
        bool bOk;
        int nEntryNo;
    };
    const Case cases[] = {
        {"good", "inline", true, 1},
        {"fields6,good", "inline", true, 2},
        {"fields8,nonotice,nosites,good", "indirect", true, 4},
        {"notfound,reset,fields6", "inline", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszEntries);
        ASSERT_FALSE(
            Admin(svc, std::string("config?config_entries=") + c.pszEntries + "&config_mode=" + c.pszMode)
                .empty());
        CSrvConfig cfg;
        cfg.m_arrEndpoints = {FromUtf8(StageOne(svc.Port()))};
        std::vector<std::u16string> sites;
        EXPECT_EQ(cfg.Fetch(CSrvConfig::EditionId(17), sites), c.bOk);
        EXPECT_EQ(cfg.m_nEndpointNo, 1);
        EXPECT_EQ(cfg.m_nEntryNo, c.nEntryNo);
        if (c.bOk) {
            ASSERT_EQ(sites.size(), 21u);
            EXPECT_EQ(sites[17], u"Instagram");
            EXPECT_EQ(cfg.GetField(0), u"17.02.08.01");
            EXPECT_EQ(cfg.GetField(2), u"GRAMVISTA_17"); // the edition replaced the placeholder
        } else {
            EXPECT_TRUE(sites.empty());
        }
    }
    // The second stage was asked with the query the exchange describes, the random value's line
    // feed encoded rather than breaking the request line.
    const std::string log = Admin(svc, "requests?kind=config");
    EXPECT_NE(log.find("/gv/GRAMVISTA_17/e0.php?f=T&t="), std::string::npos);
    EXPECT_NE(log.find("%0A&s=17&v=5"), std::string::npos);
}

TEST(SrvConfigTest, UnreachableEndpointsLeaveNothingAndTheNextEndpointIsTried)
{
    e2e::Service svc({"--posts", "3"});
    ASSERT_GT(svc.Port(), 0);
    CSrvConfig cfg;
    // Port 9 on loopback refuses at once; a page without the section is no configuration.
    cfg.m_arrEndpoints = {u"http://127.0.0.1:9/gv/stage1.php",
                          FromUtf8("http://127.0.0.1:" + std::to_string(svc.Port()) + "/nothing"),
                          FromUtf8(StageOne(svc.Port()) + "?x=1")};
    std::vector<std::u16string> sites;
    EXPECT_TRUE(cfg.Fetch(u"GRAMVISTA_17", sites));
    EXPECT_EQ(cfg.m_nEndpointNo, 3);
    EXPECT_EQ(sites.size(), 21u);

    CSrvConfig none;
    none.m_arrEndpoints = {cfg.m_arrEndpoints[0], cfg.m_arrEndpoints[1]};
    EXPECT_FALSE(none.Fetch(u"GRAMVISTA_17", sites));
    EXPECT_TRUE(sites.empty());
    EXPECT_TRUE(none.m_arrFields.empty());
    EXPECT_EQ(none.m_nEndpointNo, 2);
    EXPECT_EQ(none.m_nEntryNo, 0);
}

TEST(SrvConfigTest, IniOverridesTheBuiltInEndpoints)
{
    e2e::TempDir dir;
    CSrvConfig cfg;
    ASSERT_EQ(cfg.m_arrEndpoints.size(), 3u);
    const auto builtIn = cfg.m_arrEndpoints;
    cfg.ReadEndpointOverride(FromUtf8(dir.path.string() + "/")); // no INI: unchanged
    EXPECT_EQ(cfg.m_arrEndpoints, builtIn);
    std::ofstream(dir.path / "下载器扩展设置.ini") << "[配置]\n配置地址= http://a/s1 | |http://b/s1\n";
    cfg.ReadEndpointOverride(FromUtf8(dir.path.string() + "/"));
    EXPECT_EQ(cfg.m_arrEndpoints, (std::vector<std::u16string>{u"http://a/s1", u"http://b/s1"}));
}
