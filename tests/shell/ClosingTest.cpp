// Closing the window while a download runs: the close box and Escape stop the run as a second
// press of "下载" would, the pictures in flight finish whole, no temporary file stays behind, and
// then the window goes.
#include "ShellTestSupport.h"

#include "../dialogs/CloseBox.h"
#include "core/AlbumList.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

namespace {

class ClosingTest : public WindowFixture {
  protected:
    std::string Profile(int nPort) const
    {
        return "http://127.0.0.1:" + std::to_string(nPort) + "/www.instagram.com/sample_user";
    }

  public:
    static bool IsTemporary(const fs::path& p)
    {
        const std::string s = p.filename().string();
        return s.ends_with(".part") || s.ends_with(".tmp");
    }
    static std::vector<fs::path> Pictures(const fs::path& dir)
    {
        std::vector<fs::path> vec;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".jpg")
                vec.push_back(e.path());
        return vec;
    }
    static bool WholeJpeg(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return s.size() > 4 && s.starts_with("\xFF\xD8") && s.ends_with("\xFF\xD9");
    }
};

TEST_F(ClosingTest, CloseBoxAndEscapeStopTheDownloadAndLeaveOnlyWholePictures)
{
    enum class Way { CloseBox, Escape };
    for (Way way : {Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(way == Way::CloseBox ? "close box" : "Escape");
        // Slow pictures, so several are in flight when the window is closed.
        e2e::Service svc({"--posts", "40", "--videos", "0", "--png-share", "0", "--pic-min-kb", "120",
                          "--pic-max-kb", "160", "--bandwidth-kbps", "200"});
        ASSERT_GT(svc.Port(), 0);
        m_dir.WriteIni(svc.Port());
        const fs::path out = m_dir.path / (way == Way::CloseBox ? "out1" : "out2");
        Open(false);
        m_pDlg->UrlBox()->SetValue(wxString::FromUTF8(Profile(svc.Port())));
        m_pDlg->PathBox()->SetValue(wxString::FromUTF8(out.string()));
        MakeReady();
        const std::shared_ptr<CWorkState> pWork = m_pDlg->WorkPtr();
        bool bGone = false;
        m_pDlg->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
            e.Skip();
            if (e.GetEventObject() == m_pDlg)
                bGone = true;
        });

        Click(m_pDlg->FindWindow(IDC_LIST_BUTTON));
        const fs::path album = out / "sample_user";
        ASSERT_TRUE(PumpUntil(
            [&] { return Text(IDC_DOWN_BUTTON) == u"终止下载" && Pictures(album).size() >= 2; }, 60000));
        ASSERT_TRUE(pWork->g_pJob->bDownloading.load());

        if (way == Way::CloseBox) {
            ASSERT_TRUE(SendCloseBox(m_pDlg));
        } else {
            m_pDlg->Grid()->SetFocus();
            PumpEvents(50);
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }
        // Still there while the pictures in flight finish: it waits for the run, not a moment.
        PumpEvents(30);
        ASSERT_TRUE(PumpUntil([&] { return bGone; }, 30000));
        m_pDlg = nullptr;
        PumpEvents(50);

        // The run had ended when the window went, and what it left is whole.
        EXPECT_EQ(pWork->m_byDownState.load(), STATE_IDLE);
        EXPECT_FALSE(pWork->g_pJob->bDownloading.load());
        const auto pics = Pictures(album);
        EXPECT_GE(pics.size(), 2u);
        EXPECT_LT(pics.size(), 40u);
        for (const auto& p : pics)
            EXPECT_TRUE(WholeJpeg(p)) << p;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(album, ec))
            EXPECT_FALSE(IsTemporary(e.path())) << e.path();
        // Nothing was asked on the way out, and the folder was not opened.
        EXPECT_TRUE(AskedSoFar().empty());
        EXPECT_TRUE(m_opened.empty());
    }
}

// With nothing running, the close box ends the window at once.
TEST_F(ClosingTest, CloseBoxWithNothingRunningClosesAtOnce)
{
    Open(false);
    MakeReady();
    bool bGone = false;
    m_pDlg->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == m_pDlg)
            bGone = true;
    });
    ASSERT_TRUE(SendCloseBox(m_pDlg));
    ASSERT_TRUE(PumpUntil([&] { return bGone; }, 5000));
    m_pDlg = nullptr;
}

// The program itself ends after its close box, with status 0.
TEST(ClosingProgram, TheCloseBoxEndsTheProcess)
{
    SettingsDir dir;
    // No configuration server to wait for: the start-up ends at once and shows the window.
    std::ofstream(dir.path / "下载器扩展设置.ini") << "[配置]\n配置地址=http://127.0.0.1:9/x\n";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        const std::string strProgram = std::string(ALBUMORA_BINARY_DIR) + "/albumora";
        ::execl(strProgram.c_str(), "albumora", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    auto Ended = [&] { return ::waitpid(pid, &nStatus, WNOHANG) == pid; };
    const bool bSent = PumpUntil([&] { return SendCloseBoxToProcess(pid, "Gramvista"); }, 30000);
    const bool bEnded = bSent && PumpUntil(Ended, 15000);
    if (!bEnded) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
    }
    ASSERT_TRUE(bSent) << "no window of the program was shown";
    ASSERT_TRUE(bEnded);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// The program itself, closed while it downloads: it stops the run, finishes the pictures in
// flight and ends with status 0, leaving only whole pictures.
TEST(ClosingProgram, TheCloseBoxDuringADownloadEndsTheProcessCleanly)
{
    e2e::Service svc({"--posts", "40", "--videos", "0", "--png-share", "0", "--pic-min-kb", "120",
                      "--pic-max-kb", "160", "--bandwidth-kbps", "200"});
    ASSERT_GT(svc.Port(), 0);
    SettingsDir dir;
    dir.WriteIni(svc.Port(), "http://127.0.0.1:9/x");
    const fs::path out = dir.path / "out";
    {
        ST_SOFTDAT dat{};
        LoadSoftDat(dat, dir.AppDir());
        AddHistory(dat, HISTORY_PATH, FromUtf8(out.string() + "/"));
        ASSERT_TRUE(SaveSoftDat(dat, dir.AppDir()));
    }
    const std::string strProfile =
        "http://127.0.0.1:" + std::to_string(svc.Port()) + "/www.instagram.com/sample_user";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        const std::string strProgram = std::string(ALBUMORA_BINARY_DIR) + "/albumora";
        ::execl(strProgram.c_str(), "albumora", strProfile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    bool bEnded = false;
    auto Ended = [&] { return bEnded || (bEnded = ::waitpid(pid, &nStatus, WNOHANG) == pid); };
    struct Reaper {
        pid_t pid;
        std::function<bool()> fnEnded;
        ~Reaper()
        {
            if (!fnEnded()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid, Ended};

    // The window takes the keyboard when it shows: Enter presses "获取相册", and the listing
    // starts the download.
    const fs::path album = out / "sample_user";
    wxUIActionSimulator sim;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!fs::exists(album)) {
                sim.Char(WXK_RETURN);
                PumpEvents(500);
            }
            return ClosingTest::Pictures(album).size() >= 2;
        },
        60000));
    ASSERT_TRUE(SendCloseBoxToProcess(pid, "Gramvista"));
    ASSERT_TRUE(PumpUntil(Ended, 30000));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    const auto pics = ClosingTest::Pictures(album);
    EXPECT_LT(pics.size(), 40u);
    for (const auto& p : pics)
        EXPECT_TRUE(ClosingTest::WholeJpeg(p)) << p;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec))
        EXPECT_FALSE(ClosingTest::IsTemporary(e.path())) << e.path();
}

} // namespace
