// The browser route end to end: the login window on the substitute's web app, a login wall, a
// login through the page, a 150-post profile collected by scrolling (carousels and videos), and
// its download through the main window's "下载": every file on disk, byte-identical, named by
// the rules.
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <nlohmann/json.hpp>

#include "WebLoginFixture.h"
#include "download/DownRecord.h"
#include "net/CookieStore.h"
#include "shell/DlgWebOpen.h"
#include "sites/Collected.h"
#include "sites/PageCollector.h"

#include <sys/stat.h>

#include <thread>

using namespace shelltest;

namespace {

class WebCollectTest : public WebLoginFixture {
  protected:
    void TearDown() override
    {
        if (m_pWeb) {
            m_pWeb->Destroy();
            PumpEvents(50);
        }
        if (m_pDlg)
            CollectedClear(m_pDlg->Work());
        WindowFixture::TearDown();
    }
    bool PageShown(const std::string& strUrl)
    {
        return m_pWeb->Browser()->GetCurrentURL().utf8_string() == strUrl && !m_pWeb->Browser()->IsBusy();
    }
    std::u16string State() const { return U16(m_pWeb->CollectStateText()->GetLabel()); }
    void TypeAddress(const std::string& strText) { WebLoginFixture::TypeAddress(m_pWeb, strText); }
    void FillLoginForm() { WebLoginFixture::FillLoginForm(m_pWeb); }

    CDlgWebOpen* m_pWeb = nullptr;
};

// Logs in through the web app's form over HTTP and puts the session into the program's cookie
// store, bound to the settings folder, as a login in the window leaves it.
void LogIn(const e2e::Service& svc, const SettingsDir& dir)
{
    InitCookieStore(dir.AppDir());
    ClearCookies();
    httplib::Client cli("127.0.0.1", svc.Port());
    auto res = cli.Post("/accounts/login/?next=/demo_user/", "username=demo&password=secret",
                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    for (const auto& [name, value] : res->headers)
        if (name == "Set-Cookie") {
            ST_COOKIE c;
            c.strDomain = "127.0.0.1";
            c.strName = value.substr(0, value.find('='));
            c.strValue = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
            c.nExpires = time(nullptr) + 3600;
            AddCookie(c);
        }
    ASSERT_EQ(GetAllCookies().size(), 1u);
}

std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(WebCollectTest, LoginCollectAndDownloadAWholeProfile)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "300-600", 1);
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "150", "--videos", "20",
                      "--webapp-page", "12", "--pic-min-kb", "2", "--pic-max-kb", "6", "--captions",
                      "plain"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    const std::string strRoot = "http://127.0.0.1:" + std::to_string(svc.Port());
    const std::string strProfile = strRoot + "/demo_user/";
    Open(false);
    const fs::path out = m_dir.path / "out";
    m_pDlg->PathBox()->SetValue(wxString::FromUTF8(out.string()));
    MakeReady();

    OpenWebLogin(m_pDlg, m_pWeb, true, FromUtf8(strProfile), m_dir.AppDir());
    ASSERT_NE(m_pWeb, nullptr);
    m_pWeb->SetClientSize(1000, 700);
    // Anonymous: the service shows its first page, or sends the visitor to its login page.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (PageShown(strProfile) && m_pWeb->PageItemCount() > 0) ||
                   (!m_pWeb->Browser()->IsBusy() && m_pWeb->Browser()->GetCurrentURL().utf8_string().find(
                                                        "/accounts/login/") != std::string::npos);
        },
        30000))
        << m_pWeb->Browser()->GetCurrentURL() << " items " << m_pWeb->PageItemCount();

    // Either way the collection stops at the login wall.
    ASSERT_TRUE(ClickUntil(m_pWeb->CollectButton(), [&] { return m_pWeb->IsCollecting() || !State().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !m_pWeb->IsCollecting() && !State().empty(); }, 30000));
    EXPECT_EQ(State(), u"请先登录");
    EXPECT_EQ(m_pDlg->Work().m_pAlbumList->Count(), 0);

    // The login page, typed into the address box, and the form filled in by keyboard.
    const std::string strLogin = strRoot + "/accounts/login/?next=/demo_user/";
    TypeAddress(strLogin);
    ASSERT_TRUE(PumpUntil([&] { return PageShown(strLogin); }, 30000))
        << m_pWeb->Browser()->GetCurrentURL() << " typed: " << m_pWeb->AddressBox()->GetValue();
    FillLoginForm();
    ASSERT_TRUE(PumpUntil([&] { return PageShown(strProfile); }, 30000))
        << m_pWeb->Browser()->GetCurrentURL();

    // Logged in: the whole profile is collected by scrolling.
    const nlohmann::json files = nlohmann::json::parse(Admin(svc.Port(), "webapp-files"))["files"];
    ASSERT_GT(files.size(), 150u);
    int nVideos = 0, nChildren = 0;
    for (const auto& f : files) {
        nVideos += f["is_video"].get<bool>() ? 1 : 0;
        nChildren += f["carousel_child"].get<bool>() ? 1 : 0;
    }
    ASSERT_GT(nVideos, 20); // videos, and video children of carousels
    ASSERT_GT(nChildren, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pWeb->PageItemCount() > 0; }, 30000));
    ASSERT_TRUE(ClickUntil(m_pWeb->CollectButton(), [&] { return m_pWeb->IsCollecting(); }));
    ASSERT_TRUE(PumpUntil([&] { return !m_pWeb->IsCollecting(); }, 240000));
    const std::u16string strCount = AsciiToU16(std::to_string(files.size()));
    ASSERT_EQ(State(), u"已收集" + strCount + u"张");

    // One album in the main window's grid, downloaded by a click on "下载".
    EXPECT_EQ(Text(IDC_ALBUM_GROUP), u"相册列表(共1个)");
    ASSERT_EQ(m_pDlg->Grid()->RowCount(), 2);
    EXPECT_EQ(m_pDlg->Grid()->CellText(1, 1), "demo_user");
    EXPECT_EQ(U16(m_pDlg->Grid()->CellText(1, 2).Strip(wxString::both)), strCount); // "%4u"
    m_pDlg->SelectAll(true);
    m_pDlg->Raise();
    PumpEvents(100);
    Click(m_pDlg->FindWindow(IDC_DOWN_BUTTON));
    ASSERT_TRUE(PumpUntil([&] { return Text(IDC_STATUS1) == u"下载完毕"; }, 240000))
        << ToUtf8(Text(IDC_STATUS1));

    // Every file, in page order, numbered and named after its post's caption, with the true
    // extension, and byte for byte what the largest version serves.
    const fs::path album = out / "demo_user";
    int nIndex = 0;
    for (const auto& f : files) {
        ++nIndex;
        const std::string strName = std::to_string(nIndex) + ") " + f["caption"].get<std::string>() +
                                    (f["is_video"].get<bool>() ? ".mp4" : ".jpg");
        SCOPED_TRACE(strName);
        ASSERT_TRUE(fs::exists(album / fs::u8path(strName)));
        ST_URLREQUEST req(FromUtf8(f["url"].get<std::string>()), u"", 10000);
        CURLSource2 src;
        ASSERT_TRUE(FetchUrl(req, src, 0));
        EXPECT_EQ(ReadBytes(album / fs::u8path(strName)), src.strBody);
    }
    int nFiles = 0;
    for (const auto& e : fs::directory_iterator(album))
        nFiles += e.path().filename() != "pic.nvx" && e.path().filename() != ToUtf8(kDownRecordName) ? 1 : 0;
    EXPECT_EQ(nFiles, static_cast<int>(files.size()));

    // A second "下载" of the same album fetches none of the pictures already saved.
    const int nSeq = nlohmann::json::parse(Admin(svc.Port(), "stats"))["requests"].get<int>();
    m_pDlg->SetCtrlText(IDC_STATUS1, wxEmptyString); // so that the end of this run shows
    Click(m_pDlg->FindWindow(IDC_DOWN_BUTTON));
    ASSERT_TRUE(PumpUntil([&] { return Text(IDC_STATUS1) == u"下载完毕"; }, 240000))
        << ToUtf8(Text(IDC_STATUS1));
    const nlohmann::json again =
        nlohmann::json::parse(Admin(svc.Port(), "requests?since=" + std::to_string(nSeq)));
    for (const auto& r : again)
        EXPECT_NE(r["kind"], "picture") << r["path"];
    for (const auto& r : again)
        EXPECT_NE(r["kind"], "video") << r["path"];
}

// The same web app under another origin (host "localhost" instead of the web root's address) is
// not the service: nothing it loads is taken, and collecting there is refused.
// What the login window keeps of the items a page posts: http(s) on the web root's host or the
// service's content networks only.
TEST(CollectItemRule, OnlyTheServicesMediaAddressesAreKept)
{
    const std::u16string strRoot = u"http://127.0.0.1:8123";
    const std::pair<const char16_t*, bool> cases[] = {
        {u"http://127.0.0.1:8123/v/t51/a_n.jpg?x=1", true},
        {u"https://127.0.0.1/v/a.jpg", true}, // another port of the same host
        {u"https://scontent-fra5-1.cdninstagram.com/v/a.jpg", true},
        {u"https://video.xx.fbcdn.net/v/a.mp4", true},
        {u"HTTPS://SCONTENT.CDNINSTAGRAM.COM/v/a.jpg", true},
        {u"https://evilcdninstagram.com/a.jpg", false},
        {u"https://cdninstagram.com.evil.example/a.jpg", false},
        {u"http://127.0.0.2:8123/a.jpg", false},
        {u"http://localhost:8123/a.jpg", false},
        {u"http://user@127.0.0.1:8123/a.jpg", false},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"ftp://127.0.0.1/a.jpg", false},
        {u"//127.0.0.1:8123/a.jpg", false},
        {u"", false},
    };
    for (const auto& [pszUrl, bKept] : cases)
        EXPECT_EQ(IsServiceMediaAddress(pszUrl, strRoot), bKept) << ToUtf8(pszUrl);
}

// A page's large answer is parsed on the login window's parser thread: the window keeps taking
// events while it is outstanding, and takes it back afterwards. One beyond the collect rule's
// bound is dropped unread.
TEST_F(WebCollectTest, LargePageMessagesAreParsedOffTheWindowsThread)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "20", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    Open(false);
    MakeReady();
    const std::string strPage = "http://127.0.0.1:" + std::to_string(svc.Port()) + "/demo_user/";
    OpenWebLogin(m_pDlg, m_pWeb, true, FromUtf8(strPage), m_dir.AppDir());
    ASSERT_TRUE(PumpUntil([&] { return !m_pWeb->Browser()->IsBusy(); }, 30000));
    PumpEvents(300);
    const auto Post = [&](int nPad) {
        m_pWeb->Browser()->RunScriptAsync(
            "window.webkit.messageHandlers.albumoraMedia.postMessage('json:{\"pad\":\"' + 'x'.repeat(" +
            std::to_string(nPad) + ") + '\"}');");
    };
    Post(30000000);
    EXPECT_TRUE(PumpUntil([&] { return m_pWeb->PendingMessages() > 0; }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return m_pWeb->PendingMessages() == 0; }, 60000));
    Post(40000000);
    PumpEvents(3000);
    EXPECT_EQ(m_pWeb->PendingMessages(), 0);
    EXPECT_TRUE(m_pWeb->IsShown());
}

TEST_F(WebCollectTest, PagesOfAnotherOriginAreNotCollected)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "20", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    Open(false);
    MakeReady();
    const std::string strOther = "http://localhost:" + std::to_string(svc.Port()) + "/demo_user/";
    OpenWebLogin(m_pDlg, m_pWeb, true, FromUtf8(strOther), m_dir.AppDir());
    ASSERT_TRUE(PumpUntil([&] { return PageShown(strOther); }, 30000)) << m_pWeb->Browser()->GetCurrentURL();
    PumpEvents(500);
    EXPECT_EQ(m_pWeb->PageItemCount(), 0);
    // The click reaches the window when the toolkit gets to it.
    EXPECT_TRUE(ClickUntil(m_pWeb->CollectButton(), [&] { return !State().empty(); }));
    EXPECT_FALSE(m_pWeb->IsCollecting());
    EXPECT_EQ(State(), u"请先打开个人主页");
    EXPECT_EQ(m_pDlg->Work().m_pAlbumList->Count(), 0);
}

// The main window's collect route, as the download thread starts it: the engine starts in Ready()
// and collects headless with the login window's cookies; the items come back in page order, each
// once, and no login window opens. A second collect stopped by the run's stop value ends early
// with what it has.
TEST_F(WebCollectTest, RouteCollectsHeadlessAndHandsTheItemsBack)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "200-300", 1);
    e2e::Service svc({"--webapp", "--profile", "demo_user", "--posts", "60", "--webapp-page", "12",
                      "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    LogIn(svc, m_dir);
    Open(false);
    MakeReady();
    ASSERT_NE(m_pDlg->Work().m_pCollector, nullptr);
    const std::u16string strPage = FromUtf8("http://127.0.0.1:" + std::to_string(svc.Port()) + "/demo_user/");

    auto Run = [&](std::atomic<uint8_t>& byState, const std::function<void(int)>& fnProgress) {
        ST_COLLECTRESULT r;
        bool bDone = false;
        std::thread t([&] {
            if (m_pDlg->Work().m_pCollector->Ready())
                r = m_pDlg->Work().m_pCollector->Collect(strPage, u"demo_user", &byState, fnProgress);
            bDone = true;
        });
        const bool bEnded = PumpUntil([&] { return bDone; }, 120000);
        if (!bEnded)
            byState = DOWN_STOP_ASKED;
        PumpUntil([&] { return bDone; }, 10000);
        t.join();
        EXPECT_TRUE(bEnded);
        return r;
    };

    std::atomic<uint8_t> byState{STATE_BUSY};
    std::atomic<int> nLast{-1};
    const ST_COLLECTRESULT r = Run(byState, [&](int n) { nLast = n; });
    ASSERT_EQ(r.eEnd, ECollectEnd::Complete) << r.strDetail;
    const nlohmann::json files = nlohmann::json::parse(Admin(svc.Port(), "webapp-files"))["files"];
    std::vector<std::string> vecWant, vecGot;
    for (const auto& f : files)
        vecWant.push_back(f["id"].get<std::string>());
    for (const ST_WEBMEDIA& item : r.vecItems)
        vecGot.push_back(item.strId);
    EXPECT_EQ(vecGot, vecWant);
    EXPECT_EQ(nLast.load(), static_cast<int>(vecWant.size()));
    EXPECT_EQ(m_pDlg->m_pWebLogin, nullptr);
    // The route's caller makes the album: the window leaves the list alone.
    EXPECT_EQ(m_pDlg->Work().m_pAlbumList->Count(), 0);

    std::atomic<uint8_t> byStop{STATE_BUSY};
    const ST_COLLECTRESULT stopped = Run(byStop, [&](int n) {
        if (n >= 24)
            byStop = DOWN_STOP_ASKED;
    });
    EXPECT_EQ(stopped.eEnd, ECollectEnd::Stopped);
    EXPECT_GE(stopped.vecItems.size(), 24u);
    EXPECT_LT(stopped.vecItems.size(), vecWant.size());
}

// Without a login the page stops at a login wall: the route ends with LoginWall, and the login
// window opens at the web root's login page so that the user can log in there.
TEST_F(WebCollectTest, RouteOpensTheLoginWindowAtALoginWall)
{
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "200-300", 1);
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "40", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    InitCookieStore(m_dir.AppDir());
    ClearCookies();
    Open(false);
    MakeReady();
    const std::u16string strPage = FromUtf8("http://127.0.0.1:" + std::to_string(svc.Port()) + "/demo_user/");
    std::atomic<uint8_t> byState{STATE_BUSY};
    ST_COLLECTRESULT r;
    bool bDone = false;
    std::thread t([&] {
        if (m_pDlg->Work().m_pCollector->Ready())
            r = m_pDlg->Work().m_pCollector->Collect(strPage, u"demo_user", &byState, nullptr);
        bDone = true;
    });
    const bool bEnded = PumpUntil([&] { return bDone; }, 60000);
    if (!bEnded)
        byState = DOWN_STOP_ASKED;
    PumpUntil([&] { return bDone; }, 10000);
    t.join();
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(r.eEnd, ECollectEnd::LoginWall);
    EXPECT_TRUE(r.vecItems.empty());
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_pWebLogin != nullptr; }, 10000));
    m_pWeb = dynamic_cast<CDlgWebOpen*>(m_pDlg->m_pWebLogin);
    ASSERT_NE(m_pWeb, nullptr);
    EXPECT_TRUE(m_pWeb->IsShown());
    EXPECT_EQ(m_pWeb->LastNavigated().utf8_string(),
              "http://127.0.0.1:" + std::to_string(svc.Port()) + "/accounts/login/");
}

// The state line answers the page shown: "请先打开个人主页" and "请先登录" go once the user opens
// another page or logs in. An address typed without a scheme is opened with "https://", as a
// browser does. The first login the window stores makes a private cookie file.
TEST_F(WebCollectTest, StateLineFollowsThePageAndTypedAddressesGetAScheme)
{
    e2e::Service svc(
        {"--webapp", "--profile", "demo_user", "--posts", "20", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port());
    InitCookieStore(m_dir.AppDir());
    ClearCookies();
    fs::remove(m_dir.path / "cookies.txt"); // a first-ever login
    Open(false);
    MakeReady();
    const std::string strHostPort = "127.0.0.1:" + std::to_string(svc.Port());
    const std::string strOther = "http://localhost:" + std::to_string(svc.Port()) + "/demo_user/";
    OpenWebLogin(m_pDlg, m_pWeb, true, FromUtf8(strOther), m_dir.AppDir());
    m_pWeb->SetClientSize(1000, 700);
    ASSERT_TRUE(PumpUntil([&] { return PageShown(strOther); }, 30000)) << m_pWeb->Browser()->GetCurrentURL();
    PumpEvents(500);
    ASSERT_TRUE(ClickUntil(m_pWeb->CollectButton(), [&] { return !State().empty(); }));
    ASSERT_EQ(State(), u"请先打开个人主页");

    // The service's profile: without a session it sends the visitor to its login page.
    TypeAddress("http://" + strHostPort + "/demo_user/");
    const auto OnLoginPage = [&] {
        return !m_pWeb->Browser()->IsBusy() && m_pWeb->Browser()->GetCurrentURL().utf8_string().rfind(
                                                   "http://" + strHostPort + "/accounts/login/", 0) == 0;
    };
    ASSERT_TRUE(PumpUntil(OnLoginPage, 30000)) << m_pWeb->Browser()->GetCurrentURL();
    EXPECT_EQ(State(), u"");
    ASSERT_TRUE(ClickUntil(m_pWeb->CollectButton(), [&] { return m_pWeb->IsCollecting() || !State().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !m_pWeb->IsCollecting() && !State().empty(); }, 30000));
    ASSERT_EQ(State(), u"请先登录");

    // Logged in, the page goes back to the profile, and the wall's word goes with it.
    FillLoginForm();
    const std::string strProfile = "http://" + strHostPort + "/demo_user/";
    ASSERT_TRUE(PumpUntil([&] { return PageShown(strProfile); }, 30000))
        << m_pWeb->Browser()->GetCurrentURL();
    EXPECT_EQ(State(), u"");
    struct stat st {};
    ASSERT_EQ(::stat((m_dir.path / "cookies.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadBytes(m_dir.path / "cookies.txt").find("sessionid"), std::string::npos);

    // No scheme typed: the window opens it over https (the stand-in speaks only http, so the
    // page itself does not load), not as an unknown scheme.
    TypeAddress(strHostPort + "/demo_user/");
    const std::string strHttps = "https://" + strHostPort + "/demo_user/";
    EXPECT_EQ(m_pWeb->AddressBox()->GetValue().utf8_string(), strHttps);
    EXPECT_EQ(m_pWeb->LastNavigated().utf8_string(), strHttps);
    PumpUntil([&] { return !m_pWeb->Browser()->IsBusy(); }, 10000);
    EXPECT_EQ(m_pWeb->Browser()->GetCurrentURL().utf8_string().rfind("https://" + strHostPort, 0), 0u)
        << m_pWeb->Browser()->GetCurrentURL();
}
