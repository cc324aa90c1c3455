// Pages of items other than a profile in the desktop program, as a user meets them: a post, a
// tab and the stories typed into the main window and fetched with "获取相册" (collected headless),
// and the login window's own "收集本页图片" on a tab and a highlight. Each saves
// exactly what that kind of page holds, into the folder the address names.
#include <atomic>
#include <ctime>
#include <map>
#include <thread>
#include <wx/stattext.h>
#include <wx/webview.h>

#include <nlohmann/json.hpp>

#include "WebLoginFixture.h"
#include "net/CookieStore.h"
#include "shell/DlgWebOpen.h"
#include "sites/Collected.h"
#include "sites/PageCollector.h"

using namespace shelltest;

namespace {

class WindowPageKindsTest : public WebLoginFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "150-250", 1);
    }
    void TearDown() override
    {
        if (m_pDlg)
            CollectedClear(m_pDlg->Work());
        WindowFixture::TearDown();
    }
    // The web app with a session in the settings folder's cookies.txt, and the main window.
    void Start(e2e::Service& svc)
    {
        ASSERT_GT(svc.Port(), 0);
        m_nPort = svc.Port();
        m_dir.WriteIni(svc.Port());
        InitCookieStore(m_dir.AppDir());
        ClearCookies();
        const auto session = nlohmann::json::parse(Admin(svc.Port(), "webapp-session"), nullptr, false);
        ASSERT_TRUE(session.is_object());
        std::ofstream(m_dir.path / "cookies.txt") << session.value("cookies_txt", "");
        ASSERT_TRUE(ReloadCookieFile());
        Open(false);
        m_pDlg->PathBox()->SetValue(wxString::FromUTF8(Out().string()));
        MakeReady();
    }
    fs::path Out() const { return m_dir.path / "out"; }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    nlohmann::json Json(const std::string& strAdmin) const
    {
        return nlohmann::json::parse(Admin(m_nPort, strAdmin), nullptr, false);
    }
    bool RunEnded() const
    {
        const std::u16string s = Text(IDC_STATUS1);
        return s.rfind(u"下载完毕", 0) == 0 || s.rfind(u"下载失败", 0) == 0;
    }
    // Types strAddress into the main window's address box by keyboard and clicks "获取相册";
    // returns once the run has ended.
    void TypeAndList(const std::string& strAddress)
    {
        m_pDlg->SetCtrlText(IDC_STATUS1, wxEmptyString); // so that this run's end shows
        m_pDlg->Raise();
        m_pDlg->UrlBox()->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->UrlBox()->HasFocus(); }, 3000));
        m_pDlg->UrlBox()->SelectAll();
        wxUIActionSimulator sim;
        sim.Text(strAddress.c_str());
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->UrlBox()->GetValue().utf8_string() == strAddress; }, 3000))
            << m_pDlg->UrlBox()->GetValue();
        Click(m_pDlg->FindWindow(IDC_LIST_BUTTON));
        ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 180000)) << ToUtf8(Text(IDC_STATUS1));
    }
    CDlgWebOpen* Web() const { return dynamic_cast<CDlgWebOpen*>(m_pDlg->m_pWebLogin); }
    std::u16string WebState() const { return U16(Web()->CollectStateText()->GetLabel()); }
    // The one album row of the grid: its name and count.
    void ExpectRow(const std::string& strName, size_t nCount)
    {
        EXPECT_EQ(Text(IDC_ALBUM_GROUP), u"相册列表(共1个)");
        ASSERT_EQ(m_pDlg->Grid()->RowCount(), 2);
        EXPECT_EQ(m_pDlg->Grid()->CellText(1, 1).utf8_string(), strName);
        EXPECT_EQ(m_pDlg->Grid()->CellText(1, 2).Strip(wxString::both).utf8_string(), std::to_string(nCount));
    }

    int m_nPort = 0;
};

std::string Body(const std::string& strUrl)
{
    ST_URLREQUEST req(FromUtf8(strUrl), u"", 10000);
    CURLSource2 src;
    return FetchUrl(req, src, 0) ? src.strBody : std::string("(not fetched)");
}

// Saved pictures of an album folder by their number in the job ("3) caption.jpg" -> 3).
std::map<int, std::string> SavedByNumber(const fs::path& album)
{
    std::map<int, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
            files[std::atoi(name.c_str())] = e2e::ReadFile(e.path());
    }
    return files;
}

// The folder holds exactly the kind's files, in page order and byte for byte, and none of the
// other items its page loads.
void ExpectSavedExactly(const fs::path& album, const nlohmann::json& expected)
{
    SCOPED_TRACE(album.filename().string());
    const auto saved = SavedByNumber(album);
    const auto& files = expected["files"];
    ASSERT_EQ(saved.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        auto it = saved.find(static_cast<int>(i) + 1);
        ASSERT_NE(it, saved.end()) << i + 1;
        EXPECT_TRUE(it->second == Body(files[i].value("url", ""))) << "file " << i + 1 << " differs";
    }
    for (const auto& f : expected["foreign"]) {
        const std::string strForeign = Body(f.value("url", ""));
        for (const auto& [n, bytes] : saved)
            EXPECT_FALSE(bytes == strForeign) << "file " << n << " is another page's item";
    }
}

std::string Today()
{
    const std::time_t t = std::time(nullptr);
    char sz[16];
    std::strftime(sz, sizeof sz, "%Y-%m-%d", std::localtime(&t));
    return sz;
}

} // namespace

// "获取相册" on a carousel post, the reels tab and the current stories: the engine collects each
// page (scrolling the tab, advancing the story viewer until it leaves), and each folder
// holds exactly that kind's files; the grid row shows the count. The stories fetched again save
// nothing new and keep what is there.
TEST_F(WindowPageKindsTest, ListButtonSavesAPostATabAndTheStories)
{
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "30", "--webapp-page", "6",
                      "--webapp-reels", "9", "--webapp-stories", "5", "--pic-min-kb", "2", "--pic-max-kb",
                      "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc));
    const auto pages = Json("webapp-pages");
    ASSERT_TRUE(pages.is_object());
    // A carousel, so that its children are each saved once.
    std::string strCode;
    for (const auto& code : pages["posts"])
        if (Json("webapp-files?kind=post:" + code.get<std::string>())["files"].size() > 1) {
            strCode = code.get<std::string>();
            break;
        }
    ASSERT_FALSE(strCode.empty());

    struct Case {
        std::string strPath, strKind, strAlbum;
    };
    const Case cases[] = {
        {"/p/" + strCode + "/", "post:" + strCode, "demo_user"},
        {"/demo_user/reels/", "reels", "demo_user reels"},
        {"/stories/demo_user/", "stories", "demo_user stories " + Today()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath);
        const auto expected = Json("webapp-files?kind=" + c.strKind);
        ASSERT_TRUE(expected.is_object());
        ASSERT_FALSE(expected["files"].empty());
        // As a user copies it from the live site; the program opens it on the web root.
        ASSERT_NO_FATAL_FAILURE(TypeAndList("https://www.instagram.com" + c.strPath));
        EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");
        ExpectRow(c.strAlbum, expected["files"].size());
        EXPECT_EQ(Web(), nullptr); // nothing to log in to: no login window
        ExpectSavedExactly(Out() / fs::u8path(c.strAlbum), expected);
    }

    // The stories again: the same folder, nothing fetched anew, nothing saved before changed.
    const fs::path stories = Out() / fs::u8path(cases[2].strAlbum);
    const auto before = SavedByNumber(stories);
    const int nSeq = Json("stats")["requests"].get<int>();
    ASSERT_NO_FATAL_FAILURE(TypeAndList("https://www.instagram.com/stories/demo_user/"));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");
    ExpectRow(cases[2].strAlbum, before.size());
    for (const auto& r : Json("requests?since=" + std::to_string(nSeq))) {
        EXPECT_NE(r["kind"], "picture") << r["path"];
        EXPECT_NE(r["kind"], "video") << r["path"];
    }
    EXPECT_TRUE(SavedByNumber(stories) == before);
}

// The login window's own "收集本页图片" on the page it shows: the tagged tab (items of other
// users, none of the suggestion), then a highlight, whose viewer ends by leaving for the profile.
// Each becomes the main window's album under the address's name ("/" of the title cleaned out),
// and "下载" saves the highlight's files.
TEST_F(WindowPageKindsTest, CollectCommandTakesWhateverPageTheWindowShows)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "12", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc));
    const std::string strTagged = Root() + "/demo_user/tagged/";
    CDlgWebOpen* pWeb = nullptr;
    OpenWebLogin(m_pDlg, pWeb, true, FromUtf8(strTagged), m_dir.AppDir());
    m_pDlg->m_pWebLogin = pWeb;
    ASSERT_NE(pWeb, nullptr);
    pWeb->SetClientSize(1000, 700);
    // The engine reports the address asked for before its load begins: the page's own title
    // tells that the page is there.
    const auto Shown = [&](const std::string& strUrl, const char* pszTitle) {
        return !pWeb->Browser()->IsBusy() && pWeb->Browser()->GetCurrentURL().utf8_string() == strUrl &&
               pWeb->Browser()->GetCurrentTitle().utf8_string().find(pszTitle) != std::string::npos;
    };
    const auto CollectHere = [&] {
        pWeb->Raise();
        PumpEvents(300); // the page's first items
        Click(pWeb->CollectButton());
        ASSERT_TRUE(pWeb->IsCollecting()) << ToUtf8(WebState());
        ASSERT_TRUE(PumpUntil([&] { return !pWeb->IsCollecting(); }, 120000));
    };

    ASSERT_TRUE(PumpUntil([&] { return Shown(strTagged, "tagged"); }, 30000))
        << pWeb->Browser()->GetCurrentURL();
    const auto tagged = Json("webapp-files?kind=tagged");
    ASSERT_FALSE(tagged["foreign"].empty());
    ASSERT_NO_FATAL_FAILURE(CollectHere());
    const std::u16string strTaggedCount = AsciiToU16(std::to_string(tagged["files"].size()));
    EXPECT_EQ(WebState(), u"已收集" + strTaggedCount + u"张");
    ExpectRow("demo_user tagged", tagged["files"].size());

    const std::string strId = "17900000000000001"; // "Summer/Trip"
    const std::string strHighlight = Root() + "/stories/highlights/" + strId + "/";
    TypeAddress(pWeb, strHighlight);
    ASSERT_TRUE(PumpUntil([&] { return Shown(strHighlight, "Stories"); }, 30000))
        << pWeb->Browser()->GetCurrentURL();
    const auto highlight = Json("webapp-files?kind=highlight:" + strId);
    ASSERT_FALSE(highlight["files"].empty());
    ASSERT_NO_FATAL_FAILURE(CollectHere());
    // Past its last item the viewer went on to the profile.
    EXPECT_EQ(pWeb->Browser()->GetCurrentURL().utf8_string(), Root() + "/demo_user/");
    EXPECT_EQ(WebState(), u"已收集" + AsciiToU16(std::to_string(highlight["files"].size())) + u"张");
    const std::string strAlbum = "demo_user highlight SummerTrip";
    ExpectRow(strAlbum, highlight["files"].size());

    m_pDlg->SelectAll(true);
    m_pDlg->Raise();
    PumpEvents(100);
    Click(m_pDlg->FindWindow(IDC_DOWN_BUTTON));
    ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 120000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");
    ExpectSavedExactly(Out() / fs::u8path(strAlbum), highlight);
}

// The story viewer ends its collect as complete by leaving the viewer; the run's stop while it
// moves ends the window's collect Stopped with the items so far, not Complete with a part of the
// stories.
TEST_F(WindowPageKindsTest, TheRunsStopEndsAStoryCollectAsStopped)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "600-700", 1);
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "6", "--webapp-stories", "12",
                      "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc));
    const size_t nStories = Json("webapp-files?kind=stories")["files"].size();
    ASSERT_EQ(nStories, 12u);

    std::atomic<uint8_t> byState{STATE_BUSY};
    std::atomic<bool> bDone{false};
    ST_COLLECTRESULT r;
    std::thread t([&] {
        IPageCollector* pCollector = m_pDlg->Work().m_pCollector;
        if (pCollector->Ready())
            r = pCollector->Collect(FromUtf8(Root() + "/stories/demo_user/"), u"demo_user", &byState, [&](int n) {
                if (n >= 2)
                    byState = DOWN_STOP_ASKED;
            });
        bDone = true;
    });
    const bool bEnded = PumpUntil([&] { return bDone.load(); }, 60000);
    byState = DOWN_STOP_ASKED;
    PumpUntil([&] { return bDone.load(); }, 10000);
    t.join();
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(r.eEnd, ECollectEnd::Stopped) << r.strDetail;
    EXPECT_GE(r.vecItems.size(), 2u);
    EXPECT_LT(r.vecItems.size(), nStories);
    EXPECT_EQ(Web(), nullptr);
}

// A service whose pages all fail: "获取相册" on a tab ends as a failure the status line names, and
// nothing is saved. Once the service answers again, the same address saves the tab's files.
TEST_F(WindowPageKindsTest, AFailingServiceSavesNothingAndSaysSo)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "6", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc));
    // One quick try again, so that the failure shows soon.
    std::ofstream(m_dir.path / "下载器扩展设置.ini", std::ios::app)
        << "[下载]\n重试次数=1\n重试等待毫秒=100\n";
    ASSERT_FALSE(Admin(m_nPort, "config?fault_scope=pages&error_rate=100").empty());
    const std::string strAddress = "https://www.instagram.com/demo_user/tagged/";
    ASSERT_NO_FATAL_FAILURE(TypeAndList(strAddress));
    EXPECT_EQ(Text(IDC_STATUS1).rfind(u"下载失败：", 0), 0u) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_TRUE(SavedByNumber(Out() / "demo_user tagged").empty());

    ASSERT_FALSE(Admin(m_nPort, "config?error_rate=0").empty());
    ASSERT_NO_FATAL_FAILURE(TypeAndList(strAddress));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");
    ExpectSavedExactly(Out() / "demo_user tagged", Json("webapp-files?kind=tagged"));
}
