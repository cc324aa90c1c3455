// "获取相册" on a profile of today's web app, as a user meets it: the query route finds nothing it
// can read, the main window collects the page headless (the command line's engine, with the login
// window's cookies) and downloads the album while its status line and stop button stay in view;
// without a session the login window opens at the login page and the run ends as a failure.
#include <sys/stat.h>

#include <map>
#include <wx/clipbrd.h>
#include <wx/stattext.h>
#include <wx/webview.h>

#include <nlohmann/json.hpp>

#include "WebLoginFixture.h"
#include "net/CookieStore.h"
#include "shell/DlgWebOpen.h"
#include "sites/Collected.h"

using namespace shelltest;

namespace {

constexpr const char* kTyped = "https://www.instagram.com/demo_user/";

class WindowRouteTest : public WebLoginFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "200-300", 1);
    }
    void TearDown() override
    {
        if (m_pDlg)
            CollectedClear(m_pDlg->Work());
        WindowFixture::TearDown();
    }
    // The service's web app, the INI pointing at it, and the HTTP client's cookie store bound to
    // the settings folder holding cookiesTxt (none when empty), as the program's start-up binds it.
    void Start(e2e::Service& svc, bool bLoggedIn)
    {
        ASSERT_GT(svc.Port(), 0);
        m_dir.WriteIni(svc.Port());
        InitCookieStore(m_dir.AppDir());
        ClearCookies();
        if (bLoggedIn) {
            const auto session = nlohmann::json::parse(Admin(svc.Port(), "webapp-session"), nullptr, false);
            ASSERT_TRUE(session.is_object());
            std::ofstream(m_dir.path / "cookies.txt") << session.value("cookies_txt", "");
            ASSERT_TRUE(ReloadCookieFile());
        }
        // The address is on the clipboard when the program starts, as a user brings it.
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(kTyped));
        wxTheClipboard->Close();
        PumpEvents(20);
        Open(false);
        ASSERT_EQ(m_pDlg->UrlBox()->GetValue().utf8_string(), kTyped);
        m_pDlg->PathBox()->SetValue(wxString::FromUTF8(Out().string()));
        MakeReady();
    }
    fs::path Out() const { return m_dir.path / "out"; }
    bool RunEnded() const
    {
        const std::u16string s = Text(IDC_STATUS1);
        return s.rfind(u"下载完毕", 0) == 0 || s.rfind(u"下载失败", 0) == 0;
    }
    void PressList()
    {
        m_pDlg->Raise();
        PumpEvents(50);
        Click(m_pDlg->FindWindow(IDC_LIST_BUTTON));
    }
    CDlgWebOpen* Web() const { return dynamic_cast<CDlgWebOpen*>(m_pDlg->m_pWebLogin); }
    // N of the status line's "正在收集… 已收集N张" (-1 while it shows something else).
    int CollectedShown() const
    {
        const std::u16string strPrefix = u"正在收集… 已收集", s = Text(IDC_STATUS1);
        if (s.rfind(strPrefix, 0) != 0)
            return -1;
        return std::atoi(ToUtf8(s.substr(strPrefix.size())).c_str());
    }
};

// Saved pictures of an album folder by their number in the job ("12) caption.jpg" -> 12).
std::map<int, std::string> SavedByNumber(const fs::path& album)
{
    std::map<int, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) {
            std::ifstream in(e.path(), std::ios::binary);
            files[std::atoi(name.c_str())] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

std::string Body(const std::string& strUrl)
{
    ST_URLREQUEST req(FromUtf8(strUrl), u"", 10000);
    CURLSource2 src;
    return FetchUrl(req, src, 0) ? src.strBody : std::string("(not fetched)");
}

} // namespace

// Logged in (the settings folder's cookies.txt holds a session): one press of "获取相册" collects
// the whole profile headless and saves the same album as the command line's browser
// route: every file, byte for byte, nothing of the other user whose post rides in one page. The
// grid shows the collected count, and the cookie file stays private.
TEST_F(WindowRouteTest, ThePressedButtonCollectsHeadlessAndDownloads)
{
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "30", "--videos", "3", "--webapp-page",
                      "12", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc, true));
    const auto expected = nlohmann::json::parse(Admin(svc.Port(), "webapp-files"), nullptr, false);
    ASSERT_TRUE(expected.is_object());
    const auto& files = expected["files"];
    ASSERT_GT(files.size(), 30u); // carousels add children
    ASSERT_FALSE(expected["foreign"].empty());

    PressList();
    ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 240000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");

    // The engine collected every page with the session of the cookie file; no login window opened.
    EXPECT_EQ(Web(), nullptr);
    const std::u16string strCount = AsciiToU16(std::to_string(files.size()));
    // The grid's row shows what the collect found, not the unknown count it was listed with.
    EXPECT_EQ(Text(IDC_ALBUM_GROUP), u"相册列表(共1个)");
    ASSERT_EQ(m_pDlg->Grid()->RowCount(), 2);
    EXPECT_EQ(m_pDlg->Grid()->CellText(1, 1), "demo_user");
    EXPECT_EQ(U16(m_pDlg->Grid()->CellText(1, 2).Strip(wxString::both)), strCount);

    const auto saved = SavedByNumber(Out() / "demo_user");
    ASSERT_EQ(saved.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        auto it = saved.find(static_cast<int>(i) + 1);
        ASSERT_NE(it, saved.end()) << i;
        EXPECT_TRUE(it->second == Body(files[i].value("url", ""))) << "file " << i + 1 << " differs";
    }
    for (const auto& f : expected["foreign"]) {
        const std::string strForeign = Body(f.value("url", ""));
        for (const auto& [n, bytes] : saved)
            EXPECT_FALSE(bytes == strForeign) << "file " << n << " is the other user's";
    }

    // The engine kept the cookie file the program's: still private, still holding the session.
    struct stat st {};
    ASSERT_EQ(::stat((m_dir.path / "cookies.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without a session the page sends the visitor to its login: the run ends "下载失败：请先登录" with
// nothing saved, and the login window opens at the web root's login page. Logged in there (its
// cookies are the engine's), a second press of "获取相册" gets the album.
TEST_F(WindowRouteTest, WithoutASessionTheLoginWindowOpensAtTheLoginPage)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "20", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc, false));
    const std::string strRoot = "http://127.0.0.1:" + std::to_string(svc.Port());

    PressList();
    ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 120000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载失败：请先登录");
    ASSERT_TRUE(PumpUntil([&] { return Web() && Web()->IsShown(); }, 10000));
    EXPECT_EQ(Web()->LastNavigated().utf8_string(), strRoot + "/accounts/login/");
    EXPECT_TRUE(SavedByNumber(Out() / "demo_user").empty());
    const auto pictures = nlohmann::json::parse(Admin(svc.Port(), "requests?kind=picture"), nullptr, false);
    EXPECT_TRUE(pictures.is_array() && pictures.empty()) << pictures.dump();
    EXPECT_EQ(m_pDlg->Grid()->CellText(1, 2), wxString::FromUTF8("未知"));

    // The user logs in there; the browser keeps the session in the settings folder's cookies.txt.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !Web()->Browser()->IsBusy() &&
                   Web()->Browser()->GetCurrentURL().utf8_string() == strRoot + "/accounts/login/";
        },
        30000))
        << Web()->Browser()->GetCurrentURL();
    // Plain Xvfb has no window manager: a form filled before the page took the keyboard is filled again.
    const auto LoggedIn = [&] {
        return e2e::ReadFile(m_dir.path / "cookies.txt").find("\tsessionid\t") != std::string::npos;
    };
    for (int nTry = 0; nTry < 3 && !LoggedIn(); ++nTry) {
        FillLoginForm(Web());
        PumpUntil(LoggedIn, 10000);
    }
    ASSERT_TRUE(LoggedIn());
    Web()->Hide();
    m_pDlg->SetCtrlText(IDC_STATUS1, wxEmptyString);
    PressList();
    ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 240000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕");
    const auto files = nlohmann::json::parse(Admin(svc.Port(), "webapp-files"), nullptr, false)["files"];
    EXPECT_EQ(SavedByNumber(Out() / "demo_user").size(), files.size());
}

// While it collects, the main window stays in view: its status line counts the items, "终止下载"
// can be pressed, and no login window covers it. The press asks whether to download what was
// found, and after "是" the run saves that part, says the listing is incomplete and leaves no
// marker, so a later run fetches the rest.
TEST_F(WindowRouteTest, StopDuringTheCollectAsksAndEndsAsIncomplete)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "400-500", 1);
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "150", "--videos", "0", "--webapp-page",
                      "12", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc, true));
    const size_t nAll = nlohmann::json::parse(Admin(svc.Port(), "webapp-files"))["files"].size();
    m_nAnswer = IDYES;
    PressList();
    ASSERT_TRUE(PumpUntil([&] { return CollectedShown() >= 12; }, 120000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_EQ(Web(), nullptr);
    wxWindow* pStop = m_pDlg->FindWindow(IDC_DOWN_BUTTON);
    EXPECT_TRUE(pStop->IsShown() && pStop->IsEnabled());
    // The count goes on while the window is in view.
    const int nSeen = CollectedShown();
    ASSERT_TRUE(PumpUntil([&] { return CollectedShown() > nSeen; }, 60000)) << ToUtf8(Text(IDC_STATUS1));

    m_pDlg->Raise();
    PumpEvents(50);
    Click(pStop);
    ASSERT_TRUE(PumpUntil([&] { return RunEnded(); }, 120000)) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载完毕（列表不完整）");
    const auto asked = AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back().strText, QuestionText(EQuestion::KeepStoppedPictures));
    const auto saved = SavedByNumber(Out() / "demo_user");
    EXPECT_GE(saved.size(), 12u);
    EXPECT_LT(saved.size(), nAll);
    EXPECT_FALSE(fs::exists(Out() / "demo_user" / "pic.nvx"));
    EXPECT_FALSE(m_pDlg->FindWindow(IDC_PROGRESS)->IsShown());
    EXPECT_EQ(Web(), nullptr);
}

// Without the browser engine the profile cannot be collected: the run ends saying so, nothing is
// saved, and no login window opens in its place.
TEST_F(WindowRouteTest, WithoutTheEngineTheRunSaysSo)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "6", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ::setenv("ALBUMORA_BROWSER_ENGINE", (m_dir.path / "no-such-engine").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(Start(svc, true));
    PressList();
    const bool bEnded = PumpUntil([&] { return RunEnded(); }, 60000);
    ::unsetenv("ALBUMORA_BROWSER_ENGINE");
    ASSERT_TRUE(bEnded) << ToUtf8(Text(IDC_STATUS1));
    EXPECT_EQ(Text(IDC_STATUS1), u"下载失败：需要浏览器收集，但没有可用的浏览器");
    EXPECT_TRUE(SavedByNumber(Out() / "demo_user").empty());
    PumpEvents(200);
    EXPECT_EQ(Web(), nullptr);
}

// Quitting while the browser collects: nothing is asked, nothing downloads, and the album
// folder the collected items were named into is not left behind empty.
TEST_F(WindowRouteTest, QuittingDuringACollectLeavesNoEmptyAlbumFolder)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "400-500", 1);
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "150", "--videos", "0", "--webapp-page",
                      "12", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_NO_FATAL_FAILURE(Start(svc, true));
    const std::shared_ptr<CWorkState> pWork = m_pDlg->WorkPtr();
    bool bGone = false;
    m_pDlg->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == m_pDlg)
            bGone = true;
    });
    PressList();
    ASSERT_TRUE(PumpUntil([&] { return CollectedShown() >= 12; }, 120000)) << ToUtf8(Text(IDC_STATUS1));
    m_pDlg->Raise();
    m_pDlg->Grid()->SetFocus();
    PumpUntil([&] { return m_pDlg->Grid()->HasFocus(); }, 3000);
    wxUIActionSimulator().Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return bGone; }, 60000));
    m_pDlg = nullptr;
    PumpEvents(50);
    EXPECT_EQ(pWork->m_byDownState.load(), STATE_IDLE);
    EXPECT_TRUE(AskedSoFar().empty());
    EXPECT_FALSE(fs::exists(Out() / "demo_user"));
    EXPECT_TRUE(fs::exists(Out())); // the save folder itself stays
}
