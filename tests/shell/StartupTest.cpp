// Start-up: the configuration exchange against the photo service, the window it fills, the
// update path, the default save folder and the clipboard.
#include "ShellTestSupport.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/stdpaths.h>

using namespace shelltest;

namespace {

TEST(SrvConfigTest, VersionComparison)
{
    const std::pair<const char16_t*, bool> cases[] = {
        {u"17.02.08.02#note", true}, {u"17.02.08.01", false}, {u"17.02.08.01#later", false}, {u"", false},
        {u"18.01.01.01", true},      {u"17.02.08.00", false},
    };
    for (const auto& [v, bNewer] : cases)
        EXPECT_EQ(CVelloriaDlg::IsNewerVersion(v), bNewer) << ToUtf8(v);
}

class StartupTest : public WindowFixture {};

TEST_F(StartupTest, StartupAgainstTheServiceFillsTheSiteListAndSelectsInstagram)
{
    e2e::Service svc({"--posts", "3", "--config-entries", "fields6,good"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port(), StageOne(svc.Port()));
    Open(true);
    EXPECT_FALSE(m_pDlg->IsShown()); // hidden behind the splash until the configuration is in
    // "获取相册" before start-up has finished does nothing.
    Press(IDC_LIST_BUTTON);
    EXPECT_EQ(m_pDlg->Work().m_byListState.load(), 0);

    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->IsShown() && m_pDlg->Work().m_bReady.load() == 1; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return !Text(IDC_SERVER_LINE).empty(); }, 10000));
    EXPECT_EQ(m_pDlg->SiteCombo()->GetCount(), 21u);
    EXPECT_EQ(m_pDlg->SiteCombo()->GetSelection(), 17);
    EXPECT_EQ(m_pDlg->SiteCombo()->GetStringSelection(), "Instagram");
    EXPECT_EQ(m_pDlg->Work().m_nSiteType.load(), 17);
    EXPECT_NE(Text(IDC_SERVER_LINE).find(u"\tSrv Info:1_2"), std::u16string::npos);
    EXPECT_FALSE(m_pDlg->FindWindow(IDC_UPDATE_LINK)->IsShown());
    EXPECT_TRUE(AskedSoFar().empty());
    // The cookie file is there before any login window could write it, and private.
    struct stat st {};
    ASSERT_EQ(::stat((m_dir.path / "cookies.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StartupTest, ANewerVersionTakesTheUpdatePath)
{
    e2e::Service svc({"--posts", "3", "--newest-version", "17.02.08.02#note"});
    ASSERT_GT(svc.Port(), 0);
    m_dir.WriteIni(svc.Port(), StageOne(svc.Port()));
    Open(true);
    std::u16string strPage;
    m_pDlg->m_fnUpdateExit = [&](const std::u16string& s) { strPage = s; };
    ASSERT_TRUE(PumpUntil([&] { return !strPage.empty(); }, 30000));
    EXPECT_EQ(strPage, FromUtf8("http://127.0.0.1:" + std::to_string(svc.Port()) + "/gv/update.htm"));
    EXPECT_TRUE(m_pDlg->FindWindow(IDC_UPDATE_LINK)->IsShown());
    const auto asked = AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].strCaption, u"提示");
    EXPECT_FALSE(asked[0].strText.empty());
}

// The configuration reply comes over plain http: its update page reaches the system's launcher
// only as a web page. Anything else is refused on the status line, from the start-up and from the
// "程序有更新" link, and the program keeps running. The launcher here is a logging stand-in first
// on PATH.
TEST_F(StartupTest, OnlyAWebUpdatePageReachesTheLauncher)
{
    SettingsDir bin;
    const fs::path log = bin.path / "launched.log";
    for (const char* pszName : {"xdg-open", "gio", "gnome-open", "kde-open", "sensible-browser", "x-www-browser"}) {
        const fs::path script = bin.path / pszName;
        std::ofstream(script) << "#!/bin/sh\necho \"" << pszName << " $*\" >> '" << log.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    const std::string strOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.path.string() + ":" + strOldPath).c_str(), 1);
    ::setenv("BROWSER", (bin.path / "x-www-browser").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no desktop service to hand a page to
    const auto Launched = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        std::string strPage;
        bool bOpened;
    } cases[] = {
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"steam://run/123", false},
        {"/usr/bin/id", false},        {"--manual", false},           {"http:///etc/passwd", false},
        {"https://127.0.0.1/gv/update.htm --manual", false},
        {"https://127.0.0.1/gv/update.htm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPage);
        fs::remove(log);
        e2e::Service svc({"--posts", "3", "--newest-version", "17.02.08.02#note", "--update-url=" + c.strPage});
        ASSERT_GT(svc.Port(), 0);
        m_dir.WriteIni(svc.Port(), StageOne(svc.Port()));
        Open(true);
        // A refused page must not reach the real launcher (the stand-in on PATH); an accepted
        // one is recorded by the window's opener, as the toolkit may ask the desktop instead.
        if (!c.bOpened)
            m_pDlg->m_fnOpen = nullptr;
        bool bExitPath = false;
        m_pDlg->m_fnUpdateExit = [&](const std::u16string& strPage) {
            bExitPath = true;
            m_pDlg->OpenTarget(strPage); // as the update path does, without ending the test
        };
        ASSERT_TRUE(PumpUntil([&] { return !AskedSoFar().empty(); }, 30000)); // "程序有更新" told
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->Work().m_bReady.load() == 1; }, 10000));
        if (c.bOpened) {
            ASSERT_TRUE(PumpUntil([&] { return bExitPath; }, 10000));
            std::lock_guard lock(m_mtx);
            ASSERT_EQ(m_opened.size(), 1u);
            EXPECT_EQ(m_opened[0], FromUtf8(c.strPage));
            m_opened.clear();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Text(IDC_SERVER_LINE) == CVelloriaDlg::RefusedUpdateText(); }, 10000));
            EXPECT_FALSE(bExitPath);
            // The link says the same, and opens nothing either.
            m_pDlg->SetCtrlText(IDC_SERVER_LINE, wxEmptyString);
            m_pDlg->Raise();
            PumpEvents(50);
            Click(m_pDlg->FindWindow(IDC_UPDATE_LINK));
            EXPECT_TRUE(PumpUntil([&] { return Text(IDC_SERVER_LINE) == CVelloriaDlg::RefusedUpdateText(); }, 5000));
            PumpEvents(500);
            EXPECT_EQ(Launched(), "");
            EXPECT_TRUE(m_pDlg->IsShown());
        }
        m_pDlg->Destroy();
        m_pDlg = nullptr;
        PumpEvents(50);
        std::lock_guard lock(m_mtx);
        m_asked.clear();
        EXPECT_TRUE(m_opened.empty());
    }
    ::setenv("PATH", strOldPath.c_str(), 1);
}

TEST_F(StartupTest, NoReachableEndpointStillShowsTheWindowWithTheBuiltInSite)
{
    m_dir.WriteIni(9, "http://127.0.0.1:9/gv/stage1.php|http://127.0.0.1:9/b");
    Open(true);
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->IsShown(); }, 15000));
    ASSERT_TRUE(
        PumpUntil([&] { return m_pDlg->Work().m_bReady.load() == 1 && !Text(IDC_SERVER_LINE).empty(); }));
    ASSERT_EQ(m_pDlg->SiteCombo()->GetCount(), 1u);
    EXPECT_EQ(m_pDlg->SiteCombo()->GetStringSelection(), "Instagram");
    EXPECT_EQ(m_pDlg->SelectedSite(), 17);
    EXPECT_EQ(m_pDlg->Work().m_nSiteType.load(), 17);
    EXPECT_EQ(Text(IDC_SERVER_LINE), u"未能获取配置信息，正在使用程序内置的设置\tSrv Info:2_0");
    // An Instagram address keeps the built-in site selected, with no sub-type combo beside it.
    m_pDlg->UrlBox()->SetValue("https://www.instagram.com/someone/");
    EXPECT_EQ(m_pDlg->SelectedSite(), 17);
    EXPECT_FALSE(m_pDlg->FindWindow(IDC_QQTYPE_COMBO)->IsShown());
}

TEST_F(StartupTest, ClipboardTextUnder200CharactersGoesIntoTheAddressBox)
{
    const std::pair<std::string, std::string> cases[] = {
        {"  http://127.0.0.1/www.instagram.com/someone  ", "http://127.0.0.1/www.instagram.com/someone"},
        {std::string(199, 'a'), std::string(199, 'a')},
        {std::string(200, 'a'), ""},
        {"   ", ""},
    };
    for (const auto& [strClip, strExpect] : cases) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(strClip)));
        wxTheClipboard->Close();
        PumpEvents(20);
        auto* pDlg = new CVelloriaDlg(m_dir.AppDir(), false);
        EXPECT_EQ(pDlg->UrlBox()->GetValue().utf8_string(), strExpect) << strClip.size();
        pDlg->Destroy();
        PumpEvents(20);
    }
}

TEST_F(StartupTest, ScratchStartFolderSavesToTheDocumentsFolderButKeepsSettingsThere)
{
    SettingsDir home;
    const fs::path scratch = home.path / "Temp" / "unpacked";
    fs::create_directories(scratch);
    // Without a documents folder of its own, the user's documents folder is the home folder.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path.c_str(), 1);
    const fs::path docs = fs::path(wxStandardPaths::Get().GetDocumentsDir().utf8_string()) / "Albumora";
    ASSERT_EQ(docs.string().rfind(home.path.string(), 0), 0u) << docs; // nothing outside the test's folder

    const std::u16string strScratch = FromUtf8(scratch.string() + "/");
    auto* pDlg = new CVelloriaDlg(strScratch, false);
    EXPECT_EQ(U16(pDlg->PathBox()->GetValue()), FromUtf8(docs.string() + "/"));
    EXPECT_FALSE(fs::exists(docs)); // made by the first download that uses it, not at start
    EXPECT_EQ(pDlg->Work().m_strAppDir, strScratch);
    EXPECT_TRUE(fs::exists(scratch / "soft.dat"));
    // A saved folder history wins over both.
    pDlg->TakeFolder(u"/srv/pictures/");
    pDlg->Destroy();
    PumpEvents(20);
    pDlg = new CVelloriaDlg(strScratch, false);
    EXPECT_EQ(U16(pDlg->PathBox()->GetValue()), u"/srv/pictures/");
    pDlg->Destroy();
    PumpEvents(20);

    ::setenv("HOME", oldHome.c_str(), 1);
}

// The program itself, started as the launcher does or from a terminal: the folders it makes for
// the user (settings with the login cookies, and the login window's browser storage and cache)
// are the user's alone, and one an earlier run left open is narrowed.
TEST(DesktopStart, TheFoldersTheProgramMakesArePrivate)
{
    for (bool bDesktop : {true, false}) {
        SCOPED_TRACE(bDesktop ? "--desktop" : "from a terminal");
        SettingsDir data;
        const fs::path folder = data.path / "share" / "albumora";
        const fs::path cache = data.path / "cache" / "albumora";
        const fs::path run = data.path / "run";
        fs::create_directories(run);
        if (!bDesktop) { // left open by an earlier run
            fs::create_directories(cache);
            fs::permissions(cache, fs::perms(0755));
        }
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("XDG_DATA_HOME", (data.path / "share").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (data.path / "cache").c_str(), 1);
            for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
                ::unsetenv(v);
            if (::chdir(run.c_str()) != 0)
                ::_exit(126);
            const std::string strProgram = std::string(ALBUMORA_BINARY_DIR) + "/albumora";
            if (bDesktop)
                ::execl(strProgram.c_str(), "albumora", "--desktop", static_cast<char*>(nullptr));
            else
                ::execl(strProgram.c_str(), "albumora", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const fs::path settings = bDesktop ? folder : run;
        const bool bMade = PumpUntil([&] { return fs::exists(settings / "cookies.txt"); }, 30000);
        ::kill(pid, SIGTERM);
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        ASSERT_TRUE(bMade);
        struct stat st {};
        for (const fs::path& p : {folder, cache}) {
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        }
        ASSERT_EQ(::stat((settings / "cookies.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

} // namespace
