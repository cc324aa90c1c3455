// The headless collector on the real engine against the substitute's web app on loopback: a whole
// profile collected by scrolling, a login wall, an unknown profile, a stop, a page that never
// loads. No display: these run without Xvfb.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "browser/HeadlessCollector.h"
#include "core/WorkState.h"
#include "e2e/E2eSupport.h"
#include "net/CookieStore.h"
#include "sites/CollectRule.h"
#include "text/StringCtrl.h"

namespace {

namespace fs = std::filesystem;

class HeadlessCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "200-300", 1);
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
    }

    // Logs in through the web app's login form as a user would in a browser, and keeps the
    // session the service sets in a Netscape cookies file (what --cookies reads).
    static std::string LoginCookies(const e2e::Service& svc, const fs::path& file)
    {
        httplib::Client cli("127.0.0.1", svc.Port());
        auto res = cli.Post("/accounts/login/?next=/demo_user/", "username=demo&password=secret",
                            "application/x-www-form-urlencoded");
        std::ofstream out(file);
        out << "# Netscape HTTP Cookie File\n";
        if (!res)
            return {};
        for (const auto& [name, value] : res->headers) {
            if (name != "Set-Cookie")
                continue;
            ST_COOKIE c;
            c.strDomain = "127.0.0.1";
            c.strName = value.substr(0, value.find('='));
            c.strValue = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
            c.bHttpOnly = value.find("HttpOnly") != std::string::npos;
            c.nExpires = time(nullptr) + 3600;
            out << FormatCookieLine(c) << "\n";
        }
        out.close();
        return e2e::ReadFile(file);
    }

    static std::string Page(const e2e::Service& svc, const std::string& strName)
    {
        return "http://127.0.0.1:" + std::to_string(svc.Port()) + "/" + strName + "/";
    }

    static std::unique_ptr<CHeadlessCollector> Make(const std::string& strCookies, int nStallMs = 60000)
    {
        ST_HEADLESSOPTIONS opt;
        opt.strCookieFile = strCookies;
        opt.nStallMs = nStallMs;
        std::string strError;
        auto p = MakeHeadlessCollector(opt, strError);
        EXPECT_NE(p, nullptr) << strError;
        return p;
    }

    e2e::TempDir m_dir;
};

// Logged in, a whole profile: every file the page offers, in page order, each once, and nothing
// of another user; progress counts up; the user's cookies file is read, never written; the
// engine's helper processes are gone with the collector, and it wrote no file.
TEST_F(HeadlessCollectorTest, CollectsAWholeProfileInPageOrder)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "60", "--videos", "6", "--webapp-page", "12"});
    ASSERT_GT(svc.Port(), 0);
    const fs::path cookies = m_dir.path / "cookies.txt";
    const std::string strCookies = LoginCookies(svc, cookies);
    ASSERT_NE(strCookies.find("sessionid"), std::string::npos) << strCookies;
    // The user's own data and cache folders, as the engine finds them (first use in this process).
    const fs::path home = m_dir.path / "home";
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    auto p = Make(cookies.string());
    ASSERT_TRUE(p);
    std::atomic<uint8_t> byState{STATE_BUSY};
    std::vector<int> vecProgress;
    std::mutex mx;
    const ST_COLLECTRESULT r =
        p->Collect(FromUtf8(Page(svc, "Demo_User")), u"Demo_User", &byState, [&](int n) {
            std::lock_guard lock(mx);
            vecProgress.push_back(n);
        });
    ASSERT_EQ(r.eEnd, ECollectEnd::Complete) << r.strDetail;

    const nlohmann::json files = nlohmann::json::parse(svc.Admin("webapp-files"))["files"];
    ASSERT_GT(files.size(), 60u);
    std::vector<std::string> vecWant, vecGot;
    for (const auto& f : files)
        vecWant.push_back(f["id"].get<std::string>());
    for (const ST_WEBMEDIA& item : r.vecItems) {
        vecGot.push_back(item.strId);
        EXPECT_TRUE(item.strUser.empty() || item.strUser == u"demo_user") << ToUtf8(item.strUser);
    }
    EXPECT_EQ(vecGot, vecWant);
    for (size_t i = 0; i < files.size() && i < r.vecItems.size(); ++i)
        EXPECT_EQ(ToUtf8(r.vecItems[i].strUrl), files[i]["url"].get<std::string>()) << i;

    ASSERT_FALSE(vecProgress.empty());
    EXPECT_TRUE(std::is_sorted(vecProgress.begin(), vecProgress.end()));
    EXPECT_EQ(vecProgress.back(), static_cast<int>(vecWant.size()));
    const ST_COLLECTSTATS stats = p->LastStats();
    EXPECT_GT(stats.nScrolls, kIdleScrollsToEnd);
    EXPECT_LE(stats.nPausedMs, stats.nWallMs);

    EXPECT_FALSE(CHeadlessCollector::HelperProcesses().empty());
    p.reset();
    EXPECT_TRUE(CHeadlessCollector::HelperProcesses().empty());
    EXPECT_EQ(e2e::ReadFile(cookies), strCookies);
    // Nothing of the run was left on disk.
    std::vector<fs::path> vecLeft;
    if (fs::exists(home))
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (e.is_regular_file())
                vecLeft.push_back(e.path());
    EXPECT_TRUE(vecLeft.empty()) << vecLeft.front();
}

// What a user meets without a usable page: no cookies (a login wall), a profile that does not
// exist, a service that does not answer, a page that never loads, a server error. Nothing is
// handed back, and a failure says why.
TEST_F(HeadlessCollectorTest, EndsOfAPageThatGivesNoAlbum)
{
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "40", "--webapp-page", "12"});
    e2e::Service stalled({"--webapp", "--profile", "demo_user", "--posts", "40", "--stall-rate", "100",
                          "--fault-scope", "pages", "--stall-point", "head", "--stall-seconds", "30"});
    e2e::Service failing({"--webapp", "--profile", "demo_user", "--posts", "40", "--error-rate", "100",
                          "--fault-scope", "pages", "--error-status", "502"});
    ASSERT_GT(svc.Port(), 0);
    ASSERT_GT(stalled.Port(), 0);
    ASSERT_GT(failing.Port(), 0);
    int nClosedPort = 0;
    {
        e2e::Service gone({"--webapp"});
        nClosedPort = gone.Port();
    }
    struct Case {
        const char* pszWhat;
        std::string strPage;
        const char* pszProfile;
        ECollectEnd eEnd;
    };
    const Case cases[] = {
        {"anonymous", Page(svc, "demo_user"), "demo_user", ECollectEnd::LoginWall},
        {"unknown profile", Page(svc, "no_such_user"), "no_such_user", ECollectEnd::NotFound},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(nClosedPort) + "/demo_user/", "demo_user",
         ECollectEnd::Failed},
        {"never answers", Page(stalled, "demo_user"), "demo_user", ECollectEnd::Failed},
        {"server error", Page(failing, "demo_user"), "demo_user", ECollectEnd::Failed},
    };
    auto p = Make("", 3000);
    ASSERT_TRUE(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::atomic<uint8_t> byState{STATE_BUSY};
        const ST_COLLECTRESULT r =
            p->Collect(FromUtf8(c.strPage), AsciiToU16(c.pszProfile), &byState, nullptr);
        EXPECT_EQ(r.eEnd, c.eEnd) << r.strDetail;
        EXPECT_TRUE(r.vecItems.empty());
        EXPECT_EQ(r.strDetail.empty(), c.eEnd != ECollectEnd::Failed) << r.strDetail;
        EXPECT_LT(p->LastStats().nWallMs, 25000);
    }
}

// The run's stop value ends a collect early with what was collected so far; an interrupt sent
// to the engine's helpers on the way (a Ctrl-C in a terminal) does not end it.
TEST_F(HeadlessCollectorTest, StopEndsTheCollectWithWhatItHas)
{
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "200", "--webapp-page", "12"});
    ASSERT_GT(svc.Port(), 0);
    const fs::path cookies = m_dir.path / "cookies.txt";
    LoginCookies(svc, cookies);
    // The test leads a process group of its own, as the program does in a terminal, so the
    // Ctrl-C below reaches neither the test runner nor the substitute (started before).
    ::setpgid(0, 0);
    auto p = Make(cookies.string());
    ASSERT_TRUE(p);
    std::atomic<uint8_t> byState{STATE_BUSY};
    bool bInterrupted = false;
    const ST_COLLECTRESULT r =
        p->Collect(FromUtf8(Page(svc, "demo_user")), u"demo_user", &byState, [&](int n) {
            // A Ctrl-C in a terminal reaches the program's whole process group (here the test,
            // which ignores it): the engine must outlive it.
            if (n >= 12 && !bInterrupted) {
                bInterrupted = true;
                EXPECT_FALSE(CHeadlessCollector::HelperProcesses().empty());
                auto old = ::signal(SIGINT, SIG_IGN);
                ::kill(0, SIGINT);
                ::signal(SIGINT, old);
            }
            if (n >= 36)
                byState = DOWN_STOP_ASKED;
        });
    EXPECT_TRUE(bInterrupted);
    EXPECT_EQ(r.eEnd, ECollectEnd::Stopped);
    EXPECT_GE(r.vecItems.size(), 36u);
    EXPECT_LT(r.vecItems.size(), 200u);
}

} // namespace

namespace {

// The engine goes through the proxy the environment names, as the HTTP client does: the
// substitute answers as a proxy for a host that exists nowhere (".invalid" never resolves).
TEST_F(HeadlessCollectorTest, FollowsTheProxyOfTheEnvironment)
{
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "30", "--webapp-page", "12"});
    ASSERT_GT(svc.Port(), 0);
    const fs::path cookies = m_dir.path / "cookies.txt";
    LoginCookies(svc, cookies);
    // The session as a browser on that host would have stored it.
    std::string strText = e2e::ReadFile(cookies);
    for (size_t n = strText.find("127.0.0.1"); n != std::string::npos; n = strText.find("127.0.0.1"))
        strText.replace(n, 9, "photos.invalid");
    std::ofstream(cookies) << strText;
    ::setenv("http_proxy", svc.Proxy().c_str(), 1);
    auto p = Make(cookies.string());
    ::unsetenv("http_proxy");
    ASSERT_TRUE(p);
    std::atomic<uint8_t> byState{STATE_BUSY};
    const ST_COLLECTRESULT r =
        p->Collect(u"http://photos.invalid/demo_user/", u"demo_user", &byState, nullptr);
    EXPECT_EQ(r.eEnd, ECollectEnd::Complete) << r.strDetail;
    const nlohmann::json files = nlohmann::json::parse(svc.Admin("webapp-files"))["files"];
    EXPECT_EQ(r.vecItems.size(), files.size());
}

} // namespace

namespace {

// A story viewer of a page kind the substitute does not play: no "next" button, only the
// right-arrow key advances it (or, with bStuck, nothing does); past its last item it goes home.
// Its three items come embedded, with the reel's owner.
class CKeyOnlyViewer {
  public:
    explicit CKeyOnlyViewer(bool bStuck)
    {
        std::string strItems;
        for (int i = 1; i <= 3; ++i)
            strItems += std::string(i > 1 ? "," : "") + R"({"pk":"77)" + std::to_string(i) +
                        R"(","media_type":1,"image_versions2":{"candidates":[{"url":"/v/)" +
                        std::to_string(i) + R"(.jpg","width":1080,"height":1920}]}})";
        const std::string strData = R"({"data":{"xdt_api__v1__feed__reels_media":{"reels_media":[{"id":"9",)"
                                    R"("user":{"username":"key_user"},"items":[)" +
                                    strItems + "]}]}}}";
        const std::string strScript = bStuck ? "" : R"(
var at = 0;
document.addEventListener('keydown', function (e) {
  if (e.key !== 'ArrowRight') return;
  if (++at >= 3) { location.assign('/'); return; }
  history.pushState(null, '', '/stories/key_user/77' + (at + 1) + '/');
});)";
        m_strPage = "<!DOCTYPE html><html><body><p>story</p><script type=\"application/json\" data-sjs>" +
                    strData + "</script><script>" + strScript + "</script></body></html>";
        m_svr.Get("/stories/key_user/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_strPage, "text/html; charset=utf-8");
        });
        m_svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>home</body></html>", "text/html");
        });
        m_nPort = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CKeyOnlyViewer()
    {
        m_svr.stop();
        m_thread.join();
    }
    std::u16string Page() const
    {
        return FromUtf8("http://127.0.0.1:" + std::to_string(m_nPort) + "/stories/key_user/");
    }

  private:
    std::string m_strPage;
    httplib::Server m_svr;
    int m_nPort = 0;
    std::thread m_thread;
};

} // namespace

// A viewer without a "next" control is stepped by the right-arrow key and ends Complete when it
// leaves, with its items in order and the reel's owner; one that does not move ends Failed with
// what it showed, since the rest of it is unknown.
TEST_F(HeadlessCollectorTest, StoryViewerSteppedByTheKeyEndsWhenItLeaves)
{
    auto p = Make("");
    ASSERT_TRUE(p);
    for (const bool bStuck : {false, true}) {
        SCOPED_TRACE(bStuck ? "stuck" : "moving");
        CKeyOnlyViewer viewer(bStuck);
        std::atomic<uint8_t> byState{STATE_BUSY};
        const ST_COLLECTRESULT r = p->Collect(viewer.Page(), u"key_user", &byState, nullptr);
        EXPECT_EQ(r.eEnd, bStuck ? ECollectEnd::Failed : ECollectEnd::Complete) << r.strDetail;
        std::vector<std::string> vecIds;
        for (const ST_WEBMEDIA& m : r.vecItems)
            vecIds.push_back(m.strId);
        EXPECT_EQ(vecIds, (std::vector<std::string>{"771", "772", "773"}));
        EXPECT_EQ(r.strOwner, u"key_user");
        // Moving, it takes a step per item; stuck, the idle steps after the first.
        EXPECT_EQ(p->LastStats().nScrolls, bStuck ? kIdleScrollsToEnd + 1 : 3);
    }
}

namespace {

// The service misbehaving, one fault of the substitute's web app at a time (a 40-post profile in
// pages of 12: page 1 is embedded, pages 2 to 4 are queries). Each case states how the collect
// ends, whether items are kept and the post counts it hands on.
TEST_F(HeadlessCollectorTest, FaultsOfTheServiceEndTheCollectTruly)
{
    struct Case {
        const char* pszWhat;
        std::vector<std::string> vecArgs;
        ECollectEnd eEnd;
        int nMinPosts, nMaxPosts; // posts collected
        int nStated;              // the post count stated
        int nRetryAfter = 0;
    };
    const Case cases[] = {
        // Later than the idle rule's scrolls (4 x 200-300 ms): still waited for and collected.
        {"late page", {"--webapp-late-page", "3", "--webapp-late-seconds", "4"}, ECollectEnd::Complete, 40, 40, 40},
        {"lost page", {"--webapp-lost-page", "3"}, ECollectEnd::Failed, 12, 39, 40},
        {"renamed keys", {"--webapp-renamed-keys"}, ECollectEnd::NoKnownItems, 0, 0, 40},
        {"429", {"--webapp-limit-page", "2", "--webapp-retry-after", "90"}, ECollectEnd::RateLimited, 12, 12, 40, 90},
        {"401 please wait",
         {"--webapp-limit-page", "2", "--webapp-limit-status", "401", "--webapp-retry-after", "60"},
         ECollectEnd::RateLimited, 12, 12, 40, 60},
        {"security check", {"--webapp-check"}, ECollectEnd::SecurityCheck, 0, 0, -1},
        // The frame's items (on its own origin) are not the page's.
        {"cross-origin frame", {"--webapp-iframe"}, ECollectEnd::Complete, 40, 40, 40},
        // Complete by the stopping rule, short of what the page states: the caller's early end.
        {"states more posts", {"--webapp-stated-posts", "45"}, ECollectEnd::Complete, 40, 40, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::string> vecArgs = {"--webapp", "--profile", "demo_user", "--posts", "40", "--webapp-page",
                                            "12", "--webapp-carousel-every", "0"};
        vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
        e2e::Service svc(vecArgs);
        ASSERT_GT(svc.Port(), 0);
        const fs::path cookies = m_dir.path / "cookies.txt";
        LoginCookies(svc, cookies);
        auto p = Make(cookies.string());
        ASSERT_TRUE(p);
        std::atomic<uint8_t> byState{STATE_BUSY};
        const ST_COLLECTRESULT r = p->Collect(FromUtf8(Page(svc, "demo_user")), u"demo_user", &byState, nullptr);
        EXPECT_EQ(r.eEnd, c.eEnd) << r.strDetail;
        EXPECT_GE(r.nCollectedPosts, c.nMinPosts);
        EXPECT_LE(r.nCollectedPosts, c.nMaxPosts);
        EXPECT_EQ(r.nStatedPosts, c.nStated);
        EXPECT_EQ(r.nRetryAfterSec, c.nRetryAfter);
        EXPECT_EQ(r.strDetail.empty(), c.eEnd != ECollectEnd::Failed) << r.strDetail;
        for (const ST_WEBMEDIA& item : r.vecItems)
            EXPECT_EQ(ToUtf8(item.strUrl).find("frame"), std::string::npos) << ToUtf8(item.strUrl);
    }
}

// No engine where the finder looks: a clear line, no collector. An engine killed mid-collect:
// a failed end that keeps what came before it, and the next collect starts a new engine.
TEST_F(HeadlessCollectorTest, EngineMissingOrKilled)
{
    ::setenv("ALBUMORA_BROWSER_ENGINE", (m_dir.path / "no-such-engine").c_str(), 1);
    std::string strError;
    ST_HEADLESSOPTIONS opt;
    EXPECT_EQ(MakeHeadlessCollector(opt, strError), nullptr);
    EXPECT_NE(strError.find("the browser engine is not installed"), std::string::npos) << strError;
    ::unsetenv("ALBUMORA_BROWSER_ENGINE");

    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "200", "--webapp-page", "12"});
    ASSERT_GT(svc.Port(), 0);
    const fs::path cookies = m_dir.path / "cookies.txt";
    LoginCookies(svc, cookies);
    auto p = Make(cookies.string());
    ASSERT_TRUE(p);
    std::atomic<uint8_t> byState{STATE_BUSY};
    bool bKilled = false;
    const ST_COLLECTRESULT r = p->Collect(FromUtf8(Page(svc, "demo_user")), u"demo_user", &byState, [&](int n) {
        if (n >= 24 && !bKilled) {
            bKilled = true;
            for (int nPid : CHeadlessCollector::HelperProcesses())
                ::kill(nPid, SIGKILL);
        }
    });
    ASSERT_TRUE(bKilled);
    EXPECT_EQ(r.eEnd, ECollectEnd::Failed);
    EXPECT_NE(r.strDetail.find("ended"), std::string::npos) << r.strDetail;
    EXPECT_GE(r.vecItems.size(), 24u);
    EXPECT_LT(r.vecItems.size(), 200u);

    const ST_COLLECTRESULT again = p->Collect(FromUtf8(Page(svc, "demo_user")), u"demo_user", &byState, nullptr);
    EXPECT_EQ(again.eEnd, ECollectEnd::Complete) << again.strDetail;
    EXPECT_EQ(again.nCollectedPosts, 200);
}

} // namespace
