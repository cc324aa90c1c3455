// The browser route end to end: the real albumora-cli with the real headless engine against the
// substitute's web app in today's shape, addressed directly (the web root of the INI points at
// it, the typed address is the real service's). Short pauses between scrolls keep it quick.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "E2eSupport.h"

using namespace e2e;

namespace {

constexpr char kProfile[] = "demo_user";
constexpr char kTyped[] = "https://www.instagram.com/demo_user/";

// A service with a few pages of posts (carousels and videos among them) and a run set up to
// reach it without any proxy.
struct CBrowserRun {
    Service svc{{"--webapp", "--profile", kProfile, "--posts", "30", "--videos", "3"}};
    Cli cli{svc};
    fs::path cookies = cli.Settings() / "browser-cookies.txt";

    CBrowserRun()
    {
        std::ofstream(cli.Settings() / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=http://127.0.0.1:" << svc.Port() << "\n[下载]\n重试等待毫秒=20\n";
        cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "200-300";
        cli.env["http_proxy"] = "";
        cli.env["https_proxy"] = "";
        // A session as a logged-in browser holds it, exported as cookies.txt.
        const auto session = nlohmann::json::parse(svc.Admin("webapp-session"), nullptr, false);
        std::ofstream(cookies) << (session.is_object() ? session.value("cookies_txt", "") : "");
    }
    fs::path Album() const { return cli.Out() / kProfile; }
    int Requests(const std::string& strKind) const
    {
        const auto log = nlohmann::json::parse(svc.Admin("requests?kind=" + strKind), nullptr, false);
        return log.is_array() ? static_cast<int>(log.size()) : -1;
    }
};

} // namespace

// A complete run saves every file of the profile in page order: the largest version of each item,
// every carousel child once, nothing of the other user whose post rides in one page; the count of
// collected items grows in `collected` events. A second run, without --browser, switches to the
// browser by itself (said in one line), saves nothing new and asks for no picture.
TEST(BrowserRoute, CompleteRunThenASecondRunThatSwitchesByItself)
{
    CBrowserRun r;
    const auto expected = nlohmann::json::parse(r.svc.Admin("webapp-files"), nullptr, false);
    ASSERT_TRUE(expected.is_object());
    const auto& files = expected["files"];
    ASSERT_GT(files.size(), 30u); // carousels add children
    ASSERT_FALSE(expected["foreign"].empty());

    const CliRun first = r.cli.Run({"--browser", "--json", "--cookies", r.cookies.string()}, kTyped);
    ASSERT_EQ(first.nExit, 0) << first.strErr;
    const auto collected = JsonEventLines(first.strOut, "collected");
    ASSERT_FALSE(collected.empty());
    EXPECT_EQ(collected.back().value("count", 0), static_cast<int>(files.size()));
    EXPECT_TRUE(std::is_sorted(collected.begin(), collected.end(), [](const auto& a, const auto& b) {
        return a.value("count", 0) < b.value("count", 0);
    }));
    EXPECT_TRUE(JsonEventLines(first.strOut, "route_switched").empty());

    ASSERT_NO_FATAL_FAILURE(ExpectExactlyTheFiles(r.Album(), files, r.svc.Port()));
    const auto saved = SavedByNumber(r.Album());

    ASSERT_FALSE(r.svc.Admin("reset").empty());
    const CliRun second = r.cli.Run({"--cookies", r.cookies.string()}, kTyped);
    EXPECT_EQ(second.nExit, 0) << second.strErr;
    EXPECT_NE(second.strOut.find("collecting it in the browser engine"), std::string::npos) << second.strOut;
    EXPECT_EQ(r.Requests("picture"), 0);
    EXPECT_EQ(r.Requests("video"), 0);
    EXPECT_EQ(SavedByNumber(r.Album()), saved);
}

// The failures end with exit 1 and save nothing: without a session the service sends the page to
// its login wall and the message says how to log in; an unknown profile is said as such. Both with
// --browser and through the switch from the query route.
TEST(BrowserRoute, LoginWallAndUnknownProfileExitOneWithNothingSaved)
{
    struct Case {
        const char* szName;
        bool bBrowser, bCookies;
        const char* szAddress;
        const char* szMessage;
    };
    const Case cases[] = {
        {"no session, --browser", true, false, kTyped, "自定义登录"},
        {"no session, switched", false, false, kTyped, "--cookies FILE"},
        {"unknown, --browser", true, true, "https://www.instagram.com/nobody_here/", "profile not found"},
        {"unknown, query route", false, true, "https://www.instagram.com/nobody_here/", "profile not found"},
    };
    CBrowserRun r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<std::string> args;
        if (c.bBrowser)
            args.push_back("--browser");
        if (c.bCookies)
            args.insert(args.end(), {"--cookies", r.cookies.string()});
        const CliRun run = r.cli.Run(args, c.szAddress);
        EXPECT_EQ(run.nExit, 1) << run.strErr;
        EXPECT_NE(run.strErr.find(c.szMessage), std::string::npos) << run.strErr;
        EXPECT_TRUE(SavedByNumber(r.Album()).empty());
        EXPECT_TRUE(SavedByNumber(r.cli.Out() / "nobody_here").empty());
    }
    EXPECT_EQ(r.Requests("picture"), 0);
}

// Ctrl-C while the engine collects is a stop during listing: --no keeps everything off the disk
// and the run ends as stopped; --yes downloads what was collected before the stop.
TEST(BrowserRoute, CtrlCWhileCollectingAsksLikeAStopDuringListing)
{
    for (const bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "--yes" : "--no");
        CBrowserRun r;
        r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "1500-1600"; // room to stop before the end
        const pid_t pid = r.cli.Start(
            {"--browser", "--json", bYes ? "--yes" : "--no", "--cookies", r.cookies.string()}, kTyped);
        // Stop at the first collected items.
        r.cli.WaitForOutput("\"collected\"");
        ::kill(pid, SIGINT);
        const CliRun run = r.cli.Finish(pid);
        EXPECT_EQ(run.nExit, 130) << run.strErr;
        const auto ends = JsonEventLines(run.strOut, "listing_ended");
        ASSERT_EQ(ends.size(), 1u) << run.strOut;
        EXPECT_EQ(ends[0].value("end", ""), "stopped-by-user");
        const int nFound = ends[0].value("found", -1);
        EXPECT_GT(nFound, 0);
        EXPECT_LT(nFound, 40);
        EXPECT_EQ(SavedByNumber(r.Album()).size(), bYes ? static_cast<size_t>(nFound) : 0u);
        // The summary names only folders that hold what the run saved, and no event names a
        // folder that is not there.
        const auto summary = JsonEventLines(run.strOut, "summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0]["folders"].size(), bYes ? 1u : 0u) << summary[0].dump();
        for (const auto& done : JsonEventLines(run.strOut, "album_done")) {
            const std::string strFolder = done.value("folder", "");
            EXPECT_TRUE(strFolder.empty() || fs::is_directory(strFolder)) << strFolder;
        }
    }
}

// A service whose pages all fail: the profile page is tried again, then the run ends as
// unreachable with nothing saved; once the service is back, a re-run saves the whole profile.
TEST(BrowserRoute, FailingServiceSavesNothingAndARerunCompletes)
{
    CBrowserRun r;
    ASSERT_FALSE(r.svc.Admin("config?fault_scope=pages&error_rate=100").empty());
    const std::vector<std::string> args{"--browser", "--cookies", r.cookies.string()};
    const CliRun failed = r.cli.Run(args, kTyped);
    EXPECT_EQ(failed.nExit, 1) << failed.strErr;
    EXPECT_NE(failed.strErr.find("unreachable"), std::string::npos) << failed.strErr;
    EXPECT_GE(r.Requests("profile"), 2); // tried again
    EXPECT_TRUE(SavedByNumber(r.Album()).empty());

    ASSERT_FALSE(r.svc.Admin("config?error_rate=0").empty());
    const auto expected = nlohmann::json::parse(r.svc.Admin("webapp-files"), nullptr, false);
    const CliRun again = r.cli.Run(args, kTyped);
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    EXPECT_EQ(SavedByNumber(r.Album()).size(), expected["files"].size());
}
