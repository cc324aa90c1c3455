// The page kinds beyond a profile end to end: the real albumora-cli with the real headless engine
// against the substitute's web app, for a post, a reel, the reels and tagged tabs, the stories and
// the highlights, typed as the real service's addresses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <set>

#include "E2eSupport.h"

using namespace e2e;

namespace {

constexpr char kProfile[] = "demo_user";
constexpr char kTypedRoot[] = "https://www.instagram.com/";

// A small profile with every page kind, and runs set up to reach it with a logged-in session.
struct CKindsRun {
    Service svc;
    Cli cli{svc};
    fs::path cookies = cli.Settings() / "browser-cookies.txt";

    explicit CKindsRun(std::vector<std::string> extra = {})
        : svc([&] {
              std::vector<std::string> flags{"--webapp", "--profile", kProfile, "--posts",
                                             "8",        "--videos",  "2"};
              flags.insert(flags.end(), extra.begin(), extra.end());
              return flags;
          }())
    {
        UseService(svc);
        cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "150-250";
        cli.env["http_proxy"] = "";
        cli.env["https_proxy"] = "";
    }
    // Points the runs' web root at a service, with its logged-in session.
    void UseService(const Service& s)
    {
        std::ofstream(cli.Settings() / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=http://127.0.0.1:" << s.Port() << "\n[下载]\n重试等待毫秒=20\n";
        const auto session = nlohmann::json::parse(s.Admin("webapp-session"), nullptr, false);
        std::ofstream(cookies) << (session.is_object() ? session.value("cookies_txt", "") : "");
    }
    nlohmann::json Admin(const std::string& strWhat) const
    {
        return nlohmann::json::parse(svc.Admin(strWhat), nullptr, false);
    }
    int Requests(const std::string& strKind) const
    {
        const auto log = Admin("requests?kind=" + strKind);
        return log.is_array() ? static_cast<int>(log.size()) : -1;
    }
    // A run on the typed address of strPath, saving into strOut (the Cli's own folder when "").
    CliRun Run(const std::string& strPath, bool bBrowser = true, const fs::path& out = {})
    {
        std::vector<std::string> args{"--cookies", cookies.string()};
        if (!out.empty())
            args.insert(args.end(), {"-o", out.string()});
        if (bBrowser)
            args.insert(args.begin(), "--browser");
        return cli.Run(args, kTypedRoot + strPath);
    }
};

std::string Today()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmLocal{};
    localtime_r(&t, &tmLocal);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tmLocal);
    return buf;
}

} // namespace

// Every kind saves exactly its own files into the one folder named after it and exits 0; a second
// run over the same folder asks for no picture, saves nothing new and changes nothing.
TEST(PageKinds, EachKindSavesExactlyItsFilesAndASecondRunNothingNew)
{
    CKindsRun r;
    const auto pages = r.Admin("webapp-pages");
    ASSERT_TRUE(pages.is_object());
    ASSERT_FALSE(pages["reels"].empty());
    ASSERT_FALSE(pages["tagged"].empty());
    ASSERT_EQ(pages["highlights"].size(), 2u);
    const std::string strPost = pages["posts"][0], strReel = pages["reels"][0];
    // The tagged carousel is another user's post: its album is named after that user.
    const std::string strTagged = pages["tagged"][2];

    struct Case {
        std::string strPath, strKind, strFolder; // strFolder "" = the post's owner
    };
    std::vector<Case> cases = {
        {"p/" + strPost + "/", "post:" + strPost, kProfile},
        {"reel/" + strReel + "/", "post:" + strReel, kProfile},
        {"p/" + strTagged, "post:" + strTagged, ""},
        {std::string(kProfile) + "/reels/", "reels", std::string(kProfile) + " reels"},
        {std::string(kProfile) + "/tagged/?hl=en", "tagged", std::string(kProfile) + " tagged"},
        {"stories/" + std::string(kProfile) + "/", "stories", std::string(kProfile) + " stories " + Today()},
    };
    for (const auto& h : pages["highlights"]) {
        const std::string strId = h.value("id", ""), strTitle = h.value("title", "");
        std::string strClean; // the title as a folder name takes it: no "/"
        for (char c : strTitle)
            if (c != '/')
                strClean += c;
        cases.push_back({"stories/highlights/" + strId + "/", "highlight:" + strId,
                         std::string(kProfile) + " highlight " + strClean});
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.strPath);
        // A folder of its own: the post and the reel are both their owner's album.
        const fs::path out = r.cli.Out() / std::to_string(i);
        const auto expected = r.Admin("webapp-files?kind=" + UrlEncode(c.strKind));
        ASSERT_TRUE(expected.is_object()) << c.strKind;
        ASSERT_FALSE(expected["files"].empty());
        const std::string strFolder = c.strFolder.empty() ? expected.value("owner", "?") : c.strFolder;
        ASSERT_NE(strFolder, "?");
        const fs::path album = out / strFolder;

        const CliRun first = r.Run(c.strPath, true, out);
        EXPECT_EQ(first.nExit, 0) << first.strErr << first.strOut;
        ExpectExactlyTheFiles(album, expected["files"], r.svc.Port());
        const auto saved = SavedByNumber(album);

        // Non-profile addresses never take the query route, with or without --browser.
        ASSERT_FALSE(r.svc.Admin("reset").empty());
        const CliRun second = r.Run(c.strPath, false, out);
        EXPECT_EQ(second.nExit, 0) << second.strErr << second.strOut;
        EXPECT_EQ(r.Requests("picture"), 0);
        EXPECT_EQ(r.Requests("video"), 0);
        EXPECT_EQ(r.Requests("query"), 0);
        EXPECT_EQ(SavedByNumber(album), saved);
        // No other folder: no distractor's owner got one.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    }
}

// The failures of a page kind end with exit 1 and save nothing: an unknown code or highlight is
// not found, stories without a session meet the login wall, and a service whose pages all fail is
// unreachable; once it is back, a re-run saves the stories whole.
TEST(PageKinds, UnknownPagesLoginWallAndFailingServiceSaveNothing)
{
    CKindsRun r;
    struct Case {
        const char* pszWhat;
        std::string strPath;
        bool bCookies;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"unknown code", "p/Bnothere0000/", true, "page not found"},
        {"unknown highlight", "stories/highlights/17999999999999999/", true, "page not found"},
        {"no session", "stories/demo_user/", false, "--cookies FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::string> args{"--browser"};
        if (c.bCookies)
            args.insert(args.end(), {"--cookies", r.cookies.string()});
        const CliRun run = r.cli.Run(args, kTypedRoot + c.strPath);
        EXPECT_EQ(run.nExit, 1) << run.strErr;
        EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << run.strErr;
    }
    EXPECT_FALSE(fs::exists(r.cli.Out()) && !fs::is_empty(r.cli.Out()));

    ASSERT_FALSE(r.svc.Admin("config?fault_scope=pages&error_rate=100").empty());
    const CliRun failed = r.Run("stories/demo_user/");
    EXPECT_EQ(failed.nExit, 1) << failed.strErr;
    EXPECT_NE(failed.strErr.find("unreachable"), std::string::npos) << failed.strErr;
    EXPECT_FALSE(fs::exists(r.cli.Out()) && !fs::is_empty(r.cli.Out()));

    ASSERT_FALSE(r.svc.Admin("config?error_rate=0").empty());
    const CliRun again = r.Run("stories/demo_user/");
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    ExpectExactlyTheFiles(r.cli.Out() / (std::string(kProfile) + " stories " + Today()),
                          r.Admin("webapp-files?kind=stories")["files"], r.svc.Port());
}

// Ctrl-C while the story viewer is stepped through: --yes saves the items shown so far, and a
// re-run into the same folder adds the rest and keeps what was saved.
TEST(PageKinds, StoriesStoppedMidwayThenCompletedByARerun)
{
    CKindsRun r;
    r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "1500-1600"; // room to stop before the end
    const pid_t pid = r.cli.Start({"--browser", "--json", "--yes", "--cookies", r.cookies.string()},
                                  std::string(kTypedRoot) + "stories/demo_user/");
    r.cli.WaitForOutput("\"collected\"");
    ::kill(pid, SIGINT);
    const CliRun stopped = r.cli.Finish(pid);
    EXPECT_EQ(stopped.nExit, 130) << stopped.strErr;
    const fs::path album = r.cli.Out() / (std::string(kProfile) + " stories " + Today());
    const auto files = r.Admin("webapp-files?kind=stories")["files"];
    const auto partial = SavedByNumber(album);
    ASSERT_FALSE(partial.empty());
    ASSERT_LT(partial.size(), files.size());

    r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "150-250";
    const CliRun again = r.Run("stories/demo_user/");
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    ExpectExactlyTheFiles(album, files, r.svc.Port());
    const auto whole = SavedByNumber(album);
    for (const auto& [n, bytes] : partial)
        EXPECT_TRUE(whole.at(n) == bytes) << n;
}

// Stories run oldest first, so the marker of the last download (the first item it saved) is no
// place to stop: with --skip-downloaded a later run of the day still saves the stories added
// since, and keeps those saved before.
TEST(PageKinds, SkipDownloadedStillSavesTheStoriesAddedSince)
{
    CKindsRun r;
    const std::vector<std::string> args{"--browser", "--skip-downloaded", "--cookies", r.cookies.string()};
    const std::string strAddress = std::string(kTypedRoot) + "stories/demo_user/";
    const fs::path album = r.cli.Out() / (std::string(kProfile) + " stories " + Today());
    const std::vector<std::string> flags{"--webapp", "--profile", kProfile, "--posts", "8", "--videos", "2"};
    auto With = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), flags.begin(), flags.end());
        return extra;
    };
    std::map<int, std::string> before;
    int nPort = 0;
    {
        Service earlier(With({"--webapp-stories", "3"}));
        nPort = earlier.Port();
        r.UseService(earlier);
        const CliRun first = r.cli.Run(args, strAddress);
        ASSERT_EQ(first.nExit, 0) << first.strErr;
        before = SavedByNumber(album);
        ASSERT_EQ(before.size(), 3u);
    }

    // The same profile a little later, at the same address: two more stories.
    Service later(With({"--webapp-stories", "5", "--port", std::to_string(nPort)}));
    ASSERT_EQ(later.Port(), nPort);
    r.UseService(later);
    const auto files =
        nlohmann::json::parse(later.Admin("webapp-files?kind=stories"), nullptr, false)["files"];
    ASSERT_EQ(files.size(), 5u);
    const CliRun second = r.cli.Run(args, strAddress);
    EXPECT_EQ(second.nExit, 0) << second.strErr;
    ExpectExactlyTheFiles(album, files, later.Port());
    const auto after = SavedByNumber(album);
    for (const auto& [n, bytes] : before)
        EXPECT_TRUE(after.count(n) && after.at(n) == bytes) << n;
}

// A service that fails some of its pages and queries (this seed fails the highlight viewer's
// query twice; the page asks again after doubling waits): the collect waits for the viewer, ends
// complete, and the run saves exactly the highlight; a re-run asks for no picture.
TEST(PageKinds, FailedQueriesTheViewerAsksAgainStillGiveTheWholeHighlight)
{
    CKindsRun r({"--seed", "4"});
    r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "1500-1600"; // idle steps outlast the viewer's own tries
    ASSERT_FALSE(r.svc.Admin("config?fault_scope=pages&error_rate=30").empty());
    const auto files = r.Admin("webapp-files?kind=highlight:17900000000000001")["files"];
    ASSERT_FALSE(files.empty());
    const std::vector<std::string> args{"--browser", "--cookies", r.cookies.string()};
    const std::string strAddress = std::string(kTypedRoot) + "stories/highlights/17900000000000001/";
    const CliRun faulty = r.cli.Run(args, strAddress);
    EXPECT_EQ(faulty.nExit, 0) << faulty.strErr << faulty.strOut;
    const fs::path album = r.cli.Out() / (std::string(kProfile) + " highlight SummerTrip");
    ExpectExactlyTheFiles(album, files, r.svc.Port());
    const auto queries = r.Admin("requests?kind=graphql");
    ASSERT_TRUE(queries.is_array());
    EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [](const auto& q) {
        return !q["fault"].is_null();
    })) << "no query failed: the case shows nothing";
    const auto saved = SavedByNumber(album);

    ASSERT_FALSE(r.svc.Admin("config?error_rate=0").empty());
    ASSERT_FALSE(r.svc.Admin("reset").empty());
    r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "150-250";
    const CliRun again = r.cli.Run(args, strAddress);
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    EXPECT_EQ(r.Requests("picture") + r.Requests("video"), 0);
    EXPECT_EQ(SavedByNumber(album), saved);
}

// One post saved into its owner's folder (here typed in the owner's own form, /NAME/p/CODE/)
// neither moves the profile's marker of the last download nor stops at it: a later
// --skip-downloaded run of the profile still saves every post added since.
TEST(PageKinds, APostSavedIntoTheProfileFolderLeavesTheMarkerAlone)
{
    CKindsRun r;
    const std::vector<std::string> args{"--browser", "--skip-downloaded", "--cookies", r.cookies.string()};
    const std::string strProfile = std::string(kTypedRoot) + kProfile + "/";
    const fs::path album = r.cli.Out() / kProfile;
    const CliRun first = r.cli.Run(args, strProfile);
    ASSERT_EQ(first.nExit, 0) << first.strErr;
    const std::string mark = ReadFile(album / "pic.nvx");
    ASSERT_FALSE(mark.empty());

    ASSERT_FALSE(r.svc.Admin("add-posts?n=3").empty());
    const auto pages = r.Admin("webapp-pages");
    ASSERT_TRUE(pages.is_object());
    const std::string strNewest = pages["posts"][0];
    const CliRun post = r.cli.Run(args, strProfile + "p/" + strNewest + "/");
    ASSERT_EQ(post.nExit, 0) << post.strErr;
    EXPECT_EQ(ReadFile(album / "pic.nvx"), mark);

    const CliRun again = r.cli.Run(args, strProfile);
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    const auto files = r.Admin("webapp-files")["files"];
    std::multiset<std::string> onDisk;
    // By content: the posts added since are numbered from 1 again, beside the earlier files.
    for (const auto& e : fs::directory_iterator(album))
        if (std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])))
            onDisk.insert(ReadFile(e.path()));
    EXPECT_EQ(onDisk.size(), files.size()) << again.strOut;
    httplib::Client web("127.0.0.1", r.svc.Port());
    for (const auto& f : files) {
        const std::string url = f.value("url", "");
        const auto want = web.Get(url.substr(url.find("/v/")));
        ASSERT_TRUE(want && want->status == 200) << url;
        EXPECT_EQ(onDisk.count(want->body), 1u) << url;
    }
    EXPECT_NE(ReadFile(album / "pic.nvx"), mark); // the whole profile's run moved it
}
