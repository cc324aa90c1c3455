// The browser route's ends as the terminal reports them: the real controller and the terminal's
// hooks over a stand-in browser that ends as the service would (the engine itself is covered end
// to end), with the pictures on a loopback server and the album in a real folder. Only a complete
// listing writes the marker of the last download; each other end gives its own exit status.

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/CliHooks.h"
#include "controller/ChangeSource.h"
#include "core/WorkState.h"
#include "sites/PageCollector.h"
#include "text/StringCtrl.h"

namespace {

namespace fs = std::filesystem;

const bool g_bNoProxy = [] {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
        ::unsetenv(v);
    return true;
}();

// Pictures on loopback: /pic/ID.jpg.
class CPictures {
  public:
    CPictures()
    {
        m_svr.Get(R"(/pic/(.+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("\xFF\xD8\xFF\xE0 picture " + req.matches[1].str(), "image/jpeg");
        });
        m_nPort = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CPictures()
    {
        m_svr.stop();
        m_thread.join();
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

  private:
    httplib::Server m_svr;
    int m_nPort = 0;
    std::thread m_thread;
};

// A browser that ends its collect with a given result.
class CEndingCollector : public IPageCollector {
  public:
    ST_COLLECTRESULT m_result;
    ST_COLLECTRESULT Collect(const std::u16string&, const std::u16string&, const std::atomic<uint8_t>*,
                             const std::function<void(int)>& fnProgress) override
    {
        fnProgress(static_cast<int>(m_result.vecItems.size()));
        return m_result;
    }
};

// One albumora-cli run of "alice" with --browser, as main runs an address.
struct CEndRun {
    fs::path dir = [] {
        char tmpl[] = "/tmp/albumora-cliends-XXXXXX";
        return fs::path(::mkdtemp(tmpl));
    }();
    CPictures pictures;
    CWorkState st;
    ST_CLIOPTIONS opt = [] {
        ST_CLIOPTIONS o;
        o.bQuiet = true;
        return o;
    }();
    CCliHooks hooks{st, opt, false};
    CEndingCollector collector;

    CEndRun()
    {
        std::ofstream(dir / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=" << pictures.Root() << "\n[下载]\n重试次数=0\n重试等待毫秒=1\n";
        st.m_strAppDir = FromUtf8(dir.string() + "/");
        st.m_pHooks = &hooks;
        st.g_pJob->hNotifyWnd = &hooks;
        ::LoadSoftDat(st.m_SoftDat, st.m_strAppDir);
        st.m_nSiteType = SITE_INSTAGRAM;
        st.m_bReady = 1;
        st.m_pCollector = &collector;
        st.m_bBrowserRoute = true;
    }
    ~CEndRun()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Items(int n)
    {
        for (int i = 1; i <= n; ++i) {
            ST_WEBMEDIA item;
            item.strId = std::to_string(i);
            item.strUrl = FromUtf8(pictures.Root() + "/pic/" + item.strId + ".jpg");
            item.strCaption = u"picture " + FromUtf8(item.strId);
            item.strUser = u"alice";
            collector.m_result.vecItems.push_back(item);
        }
    }
    int Run()
    {
        ST_RUNREQUEST req;
        req.strAddress = u"https://www.instagram.com/alice/";
        req.strFolder = FromUtf8((dir / "out").string());
        hooks.BeginAddress(req.strAddress, 0, 1);
        st.m_pAlbumList->ClearAlbums();
        st.m_byListState = STATE_BUSY;
        GetListFunc(st, req);
        hooks.JoinDownload();
        hooks.EndAddress();
        return CCliTally::ExitStatus(hooks.Tally().GetTotals().vecOutcomes, 0);
    }
    fs::path Album() const { return dir / "out" / "alice"; }
    size_t Saved() const
    {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Album(), ec))
            n += e.path().extension() == ".jpg";
        return n;
    }
};

} // namespace

TEST(CliEnds, EachEndOfTheBrowserRouteGivesItsStatusAndOnlyACompleteOneAMarker)
{
    const struct {
        const char* szName;
        ECollectEnd eEnd;
        int nItems;
        int nExit;
        size_t nSaved;
        bool bMarker;
    } cases[] = {
        {"complete", ECollectEnd::Complete, 3, 0, 3, true},
        {"login wall", ECollectEnd::LoginWall, 0, 1, 0, false},
        {"security check", ECollectEnd::SecurityCheck, 0, 1, 0, false},
        {"page changed", ECollectEnd::NoKnownItems, 0, 1, 0, false},
        {"rate limited after some items", ECollectEnd::RateLimited, 2, 3, 2, false},
        {"rate limited at once", ECollectEnd::RateLimited, 0, 1, 0, false},
        {"engine died midway", ECollectEnd::Failed, 2, 3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CEndRun r;
        r.collector.m_result.eEnd = c.eEnd;
        r.Items(c.nItems);
        EXPECT_EQ(r.Run(), c.nExit);
        EXPECT_EQ(r.Saved(), c.nSaved);
        EXPECT_EQ(fs::exists(r.Album() / "pic.nvx"), c.bMarker);
    }
}
