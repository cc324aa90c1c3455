// The browser route through the controller: a profile page the query route cannot read switches
// to the collector, whose outcome becomes the album's listing end; the collector here is a small
// canned one (the real engine is covered end to end), the pages and pictures come from a loopback
// server and land in real folders.

#include <gtest/gtest.h>

#include <fstream>

#include "controller/ChangeSource.h"
#include "sites/Collected.h"
#include "sites/Instagram.h"
#include "sites/PageCollector.h"
#include "sites/SitesTestSupport.h"

namespace {

// Today's profile page: markup and embedded JSON, nothing of the query route's shape.
constexpr char kTodaysPage[] =
    "<html><body><script type=\"application/json\" data-sjs>{\"require\": [[\"x\", {\"user\": "
    "{\"pk\": \"42\", \"username\": \"alice\"}}, {\"a\": 1}]]}</script></body></html>";

// The service's pages and pictures, counting what is asked for.
class CWebSite {
  public:
    CWebSite()
    {
        m_svr.Get(R"(/([^/]+)/?)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            m_vecPages.push_back(req.path);
            auto it = m_mapPages.find(req.matches[1].str());
            if (it == m_mapPages.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "text/html; charset=utf-8");
        });
        // An empty query answer: the query route ends there.
        m_svr.Post("/query/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        m_svr.Get(R"(/pic/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            ++m_nPictures;
            res.set_content("\xFF\xD8\xFF\xE0 picture " + req.matches[1].str(), "image/jpeg");
        });
        m_svr.set_keep_alive_max_count(1);
        m_nPort = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CWebSite()
    {
        m_svr.stop();
        m_thread.join();
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    std::u16string Root16() const { return FromUtf8(Root()); }
    void SetPage(const std::string& strName, std::string strPage)
    {
        std::lock_guard lk(m_mx);
        m_mapPages[strName] = std::move(strPage);
    }
    std::vector<std::string> Pages()
    {
        std::lock_guard lk(m_mx);
        return m_vecPages;
    }
    int Pictures()
    {
        std::lock_guard lk(m_mx);
        return m_nPictures;
    }

  private:
    httplib::Server m_svr;
    int m_nPort = 0;
    std::thread m_thread;
    std::mutex m_mx;
    std::map<std::string, std::string> m_mapPages;
    std::vector<std::string> m_vecPages;
    int m_nPictures = 0;
};

// A collector answering with a canned result; it reports every item as collected, and may press
// "stop" during the collect as the user would.
class CCannedCollector : public IPageCollector {
  public:
    ST_COLLECTRESULT m_result;
    bool m_bReady = true;
    bool m_bStopDuring = false;
    int m_nFailFirst = 0;       // so many collects find the page broken before m_result comes
    bool m_bStopOnFail = false; // the user stops while a broken page is collected
    int m_nReady = 0;
    std::vector<std::pair<std::u16string, std::u16string>> m_vecCalls;

    bool Ready() override
    {
        ++m_nReady;
        return m_bReady;
    }
    ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                             const std::atomic<uint8_t>* pbyDownState,
                             const std::function<void(int)>& fnProgress) override
    {
        m_vecCalls.emplace_back(strPageUrl, strProfile);
        if (m_nFailFirst > 0) {
            --m_nFailFirst;
            if (m_bStopOnFail)
                const_cast<std::atomic<uint8_t>*>(pbyDownState)->store(DOWN_STOP_ASKED);
            return {ECollectEnd::Failed, {}, "the page answered HTTP 502"};
        }
        for (size_t i = 1; i <= m_result.vecItems.size(); ++i)
            fnProgress(static_cast<int>(i));
        if (m_bStopDuring)
            const_cast<std::atomic<uint8_t>*>(pbyDownState)->store(DOWN_STOP_ASKED);
        return m_result;
    }
};

ST_WEBMEDIA Item(const std::string& strRoot, const std::string& strId, const std::u16string& strCaption)
{
    ST_WEBMEDIA item;
    item.strId = strId;
    item.strUrl = FromUtf8(strRoot + "/pic/" + strId + ".jpg");
    item.strCaption = strCaption;
    item.strUser = u"alice";
    return item;
}

// A settings folder whose INI points the web root at the site; the profile "alice" is typed as
// the real service's address.
struct CRouteRun {
    CWebSite site;
    CSitesState s;
    CCannedCollector collector;
    ST_RUNREQUEST m_req; // the address typed, the folder set

    CRouteRun()
    {
        std::ofstream(s.Dir() / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=" << site.Root() << "\n[下载]\n重试次数=2\n重试等待毫秒=1\n";
        s.St().m_pCollector = &collector;
        m_req.strAddress = u"https://www.instagram.com/alice/";
        m_req.strFolder = s.Dir16("out");
        s.Hooks().OnRunDownload([this](const ST_RUNREQUEST& req) {
            s.St().m_byDownState = STATE_BUSY;
            DownAlbumFunc(s.St(), req);
        });
        collector.m_result.eEnd = ECollectEnd::Complete;
        collector.m_result.vecItems = {Item(site.Root(), "1", u"one"), Item(site.Root(), "2", u"two"),
                                       Item(site.Root(), "3", u"")};
    }
    // "获取相册" on the typed address, with the download it starts, on a fresh list.
    void Run()
    {
        s.St().m_pAlbumList->ClearAlbums();
        s.Hooks().ClearRows();
        GetListFunc(s.St(), m_req);
    }
    std::vector<EListEnd> Ends() const
    {
        std::vector<EListEnd> v;
        for (const ST_DOWNEVENT& ev : s.Events(EDownEvent::ListingEnded))
            v.push_back(ev.eListEnd);
        return v;
    }
    // Every picture of the job is on disk.
    bool AllSaved()
    {
        for (const std::u16string& strName : s.Job().arrName)
            if (!std::filesystem::exists(s.Dir() / "out/alice" / ToUtf8(strName)))
                return false;
        return !s.Job().arrName.empty();
    }
};

} // namespace

// The typed real address opens the profile page on the web root; that page holds nothing the
// query route reads, so the route switches (said once), the collector gets the same page and the
// profile name, and its items are named by their captions, saved in page order and counted.
TEST(BrowserRoute, TodaysPageSwitchesToTheCollectorAndItsItemsAreDownloaded)
{
    CRouteRun r;
    r.site.SetPage("alice", kTodaysPage);
    r.Run();

    const std::u16string strPage = r.site.Root16() + u"/alice/";
    EXPECT_EQ(r.site.Pages(), std::vector<std::string>{"/alice/"});
    ASSERT_EQ(r.s.St().m_pAlbumList->Count(), 1);
    EXPECT_EQ(r.s.St().m_pAlbumList->GetAlbum(0)->strAlbumUrl, strPage);
    EXPECT_EQ(r.s.St().m_pAlbumList->GetAlbum(0)->nPicCount, 3); // the grid shows the count

    const auto switched = r.s.Events(EDownEvent::RouteSwitched);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].strUrl, strPage);
    ASSERT_EQ(r.collector.m_vecCalls.size(), 1u);
    EXPECT_EQ(r.collector.m_vecCalls[0].first, strPage);
    EXPECT_EQ(r.collector.m_vecCalls[0].second, u"alice");
    std::vector<uint32_t> counts;
    for (const ST_DOWNEVENT& ev : r.s.Events(EDownEvent::Collected))
        counts.push_back(ev.nCount);
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 3}));

    EXPECT_EQ(r.Ends(), std::vector<EListEnd>{EListEnd::Complete});
    EXPECT_EQ(r.s.Job().arrName,
              (std::vector<std::u16string>{u"1) one.jpg", u"2) two.jpg", u"3) alice.jpg"}));
    EXPECT_TRUE(r.AllSaved());
    EXPECT_EQ(r.site.Pictures(), 3);
}

// With the browser route chosen, the query route is skipped (no page fetched by the program); the
// collector's end becomes the listing's end, and only what belongs to the profile is kept.
TEST(BrowserRoute, EveryCollectOutcomeBecomesItsListingEnd)
{
    struct Case {
        const char* szName;
        ECollectEnd eCollect;
        size_t nItems;    // items the collector hands back
        bool bStopDuring; // the user stops while it collects
        EListEnd eEnd;    // the album's listing end
        size_t nJob;      // pictures put into the job
        int nPicCount;    // the album's count afterwards
    };
    const Case cases[] = {
        {"complete", ECollectEnd::Complete, 3, false, EListEnd::Complete, 3, 3},
        {"empty profile", ECollectEnd::Complete, 0, false, EListEnd::Complete, 0, 0},
        {"login wall", ECollectEnd::LoginWall, 2, false, EListEnd::LoginWall, 0, -1},
        {"unknown profile", ECollectEnd::NotFound, 0, false, EListEnd::ProfileNotFound, 0, -1},
        {"stopped", ECollectEnd::Stopped, 2, true, EListEnd::StoppedByUser, 2, 2},
        {"never loads", ECollectEnd::Failed, 0, false, EListEnd::Unreachable, 0, -1},
        {"failed midway", ECollectEnd::Failed, 2, false, EListEnd::EarlyEnd, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CRouteRun r;
        r.site.SetPage("alice", kTodaysPage);
        r.s.St().m_bBrowserRoute = true;
        r.collector.m_result.eEnd = c.eCollect;
        r.collector.m_result.vecItems.resize(c.nItems);
        r.collector.m_bStopDuring = c.bStopDuring;
        r.s.St().m_byDownState = STATE_BUSY;
        r.s.St().ReadExtIni();
        InstagramAddProfile(r.s.St(), u"alice");
        InstagramGetPics(r.s.St(), 0);

        EXPECT_TRUE(r.site.Pages().empty());
        EXPECT_TRUE(r.s.Events(EDownEvent::RouteSwitched).empty());
        EXPECT_EQ(r.Ends(), std::vector<EListEnd>{c.eEnd});
        EXPECT_EQ(r.s.Job().arrUrl.size(), c.nJob);
        EXPECT_EQ(r.s.St().m_pAlbumList->GetAlbum(0)->nPicCount, c.nPicCount);
        if (c.eEnd == EListEnd::ProfileNotFound) {
            EXPECT_EQ(r.s.Events(EDownEvent::ListingEnded)[0].nHttpStatus, 404);
        }
    }
}

// Without a collector, or with one whose engine cannot start, the profile ends as having no
// browser: nothing is collected, nothing saved, no folder made.
TEST(BrowserRoute, NoBrowserToRunEndsTheProfileWithoutSavingAnything)
{
    for (const bool bHaveCollector : {false, true}) {
        CRouteRun r;
        r.site.SetPage("alice", kTodaysPage);
        r.collector.m_bReady = false;
        if (!bHaveCollector)
            r.s.St().m_pCollector = nullptr;
        r.Run();
        EXPECT_EQ(r.s.Events(EDownEvent::RouteSwitched).size(), 1u);
        EXPECT_EQ(r.Ends(), std::vector<EListEnd>{EListEnd::NoBrowser});
        EXPECT_TRUE(r.collector.m_vecCalls.empty());
        EXPECT_EQ(r.collector.m_nReady, bHaveCollector ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(r.s.Dir() / "out/alice"));
    }
}

// A stop while collecting is a stop during listing: the question comes once, and "yes" downloads
// what was collected (without moving the marker, as the run was stopped).
TEST(BrowserRoute, AStopWhileCollectingAsksAndYesDownloadsWhatWasCollected)
{
    CRouteRun r;
    r.site.SetPage("alice", kTodaysPage);
    r.collector.m_result.eEnd = ECollectEnd::Stopped;
    r.collector.m_result.vecItems.resize(2);
    r.collector.m_bStopDuring = true;
    r.s.Hooks().QueueAnswer(IDYES);
    r.Run();
    const auto boxes = r.s.Hooks().CallsNamed("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].nArg & 0x0F, MB_YESNO);
    EXPECT_EQ(r.Ends(), std::vector<EListEnd>{EListEnd::StoppedByUser});
    EXPECT_EQ(r.site.Pictures(), 2);
    EXPECT_EQ(r.s.Job().arrUrl.size(), 2u);
    EXPECT_TRUE(r.AllSaved());
    EXPECT_FALSE(std::filesystem::exists(r.s.Dir() / "out/alice/pic.nvx"));
}

// With "skip downloaded" the feeding stops at the newest picture of the previous download, and
// that end is reported once.
TEST(BrowserRoute, TheMarkerOfTheLastDownloadEndsTheFeedingOnce)
{
    CRouteRun r;
    r.site.SetPage("alice", kTodaysPage);
    r.s.St().m_SoftDat.SiteSet[17].wFlags |= SSF_SKIP_DOWNLOADED;
    r.s.St().m_bBrowserRoute = true;
    r.Run();
    ASSERT_EQ(r.site.Pictures(), 3);
    EXPECT_TRUE(r.site.Pages().empty());

    // Two newer posts since; the next run fetches only them.
    const std::string strRoot = r.site.Root();
    r.collector.m_result.vecItems.insert(r.collector.m_result.vecItems.begin(),
                                         {Item(strRoot, "5", u"five"), Item(strRoot, "4", u"four")});
    r.Run();
    EXPECT_EQ(r.site.Pictures(), 5);
    EXPECT_EQ(r.s.Job().arrUrl.size(), 2u);
    const auto ends = r.s.Events(EDownEvent::ListingEnded);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].eListEnd, EListEnd::StoppedByMarker);
}

// The query route still serves a page of its own shape: no switch, no collector. An album listed
// anew under a collected profile's name no longer takes the old collection.
TEST(BrowserRoute, APageOfTheQueryShapeStaysOnTheQueryRoute)
{
    CRouteRun r;
    r.site.SetPage("alice", Page("42", "", {Node("7", "G", "seven", r.site.Root() + "/pic/7.jpg")}));
    CollectedAddProfile(r.s.St(), u"alice", r.site.Root16() + u"/alice/", r.collector.m_result.vecItems);
    r.Run();
    EXPECT_TRUE(r.s.Events(EDownEvent::RouteSwitched).empty());
    EXPECT_TRUE(r.collector.m_vecCalls.empty());
    EXPECT_EQ(r.s.Job().arrUrl.size(), 1u);
    EXPECT_TRUE(r.AllSaved());
    CollectedClear(r.s.St());
}

// A page that does not load is tried again as the query route tries a page (the INI's tries and
// waits): a service that recovers gives the whole album; a stop between tries ends as a stop.
TEST(BrowserRoute, APageThatDoesNotLoadIsTriedAgain)
{
    for (const bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stopped" : "recovers");
        CRouteRun r;
        r.site.SetPage("alice", kTodaysPage);
        r.s.St().m_bBrowserRoute = true;
        r.collector.m_nFailFirst = 2; // the INI allows 2 more tries
        r.collector.m_bStopOnFail = bStop;
        r.Run();
        EXPECT_EQ(r.Ends(), std::vector<EListEnd>{bStop ? EListEnd::StoppedByUser : EListEnd::Complete});
        EXPECT_EQ(r.site.Pictures(), bStop ? 0 : 3);
        EXPECT_EQ(r.collector.m_vecCalls.size(), bStop ? 1u : 3u);
    }
}
