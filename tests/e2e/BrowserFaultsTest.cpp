// The browser route's ends at the command line when the service or the engine misbehaves: the
// real albumora-cli with the real headless engine against the substitute's web app, one fault of
// it at a time. What the run says (exit status, the --json listing end and saved events) must
// match the disk, and the "last download" marker is written only by a run that got everything.
// The human wording of the ends is not asserted here: the --json reason names are the contract.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "E2eSupport.h"

using namespace e2e;

namespace {

constexpr char kProfile[] = "demo_user";
constexpr char kTyped[] = "https://www.instagram.com/demo_user/";
constexpr char kMarker[] = "pic.nvx";

// A 40-post profile in pages of 12 (page 1 embedded in the profile page, pages 2 to 4 queries),
// no carousels so a page's posts are its files, and a run that reaches it directly, logged in.
struct CFaultRun {
    Service svc;
    Cli cli{svc};
    fs::path cookies = cli.Settings() / "browser-cookies.txt";

    explicit CFaultRun(const std::vector<std::string>& vecFault, int nPosts = 40) : svc(Flags(vecFault, nPosts))
    {
        PointAt(svc);
        cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "200-300";
        cli.env["http_proxy"] = "";
        cli.env["https_proxy"] = "";
        const auto session = nlohmann::json::parse(svc.Admin("webapp-session"), nullptr, false);
        std::ofstream(cookies) << (session.is_object() ? session.value("cookies_txt", "") : "");
    }
    static std::vector<std::string> Flags(const std::vector<std::string>& vecFault, int nPosts)
    {
        std::vector<std::string> v{"--webapp", "--profile", kProfile, "--posts", std::to_string(nPosts),
                                   "--webapp-page", "12", "--webapp-carousel-every", "0"};
        v.insert(v.end(), vecFault.begin(), vecFault.end());
        return v;
    }
    // The settings' web root names this service (the typed address stays the real service's).
    void PointAt(const Service& s) const
    {
        std::ofstream(cli.Settings() / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=http://127.0.0.1:" << s.Port() << "\n[下载]\n重试等待毫秒=20\n";
    }
    std::vector<std::string> Args() const { return {"--browser", "--json", "--cookies", cookies.string()}; }
    fs::path Album() const { return cli.Out() / kProfile; }
    size_t FilesOfProfile(const Service& s) const
    {
        const auto j = nlohmann::json::parse(s.Admin("webapp-files"), nullptr, false);
        return j.is_object() ? j["files"].size() : 0;
    }
};

// The run's one listing end, by its --json name.
std::string ListingEnd(const CliRun& run)
{
    const auto ends = JsonEventLines(run.strOut, "listing_ended");
    return ends.size() == 1 ? ends[0].value("end", "") : "(" + std::to_string(ends.size()) + " listing ends)";
}

// The files the run's "saved" events name are exactly the new pictures on disk: each is there
// with the size said, and nothing else was added. Returns how many were saved.
size_t ExpectSavedEventsMatchDisk(const CliRun& run, const fs::path& album, const std::set<std::string>& before)
{
    std::set<std::string> said;
    for (const auto& ev : JsonEventLines(run.strOut, "saved")) {
        const fs::path p = ev.value("path", "");
        said.insert(p.filename().string());
        std::error_code ec;
        EXPECT_EQ(fs::file_size(p, ec), ev.value("bytes", uint64_t{0})) << p;
    }
    std::set<std::string> added;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && std::isdigit(static_cast<unsigned char>(name[0])) && !before.count(name))
            added.insert(name);
    }
    EXPECT_EQ(said, added);
    return said.size();
}

// The file names of the pictures in an album folder (not the record or the marker).
std::set<std::string> PictureNames(const fs::path& album)
{
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && std::isdigit(static_cast<unsigned char>(name[0])))
            files.insert(name);
    }
    return files;
}

// The direct children of a process (the CLI's engine).
std::vector<pid_t> ChildrenOf(pid_t nParent)
{
    std::vector<pid_t> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(e.path() / "stat");
        const size_t n = stat.rfind(')');
        char cState = 0;
        int nPpid = 0;
        if (n != std::string::npos && std::sscanf(stat.c_str() + n + 1, " %c %d", &cState, &nPpid) == 2 &&
            nPpid == nParent)
            v.push_back(std::atoi(name.c_str()));
    }
    return v;
}

enum class ESaved { All, None, Some };

} // namespace

// One table over the substitute's faults of its web app. "Some" is at least a page's worth and
// less than the whole profile. A lost page is then fetched by a re-run once the service answers
// it.
TEST(BrowserFaults, EndsOfTheRunMatchTheDisk)
{
    struct Case {
        const char* szName;
        std::vector<std::string> vecFault;
        int nExit;
        const char* szEnd; // the --json listing end
        ESaved eSaved;
        bool bMarker;
    };
    const Case cases[] = {
        // Longer than the idle scrolls that would otherwise end the collect.
        {"late page", {"--webapp-late-page", "3", "--webapp-late-seconds", "5"}, 0, "complete", ESaved::All, true},
        {"lost page", {"--webapp-lost-page", "3"}, 3, "ended-early", ESaved::Some, false},
        {"changed shape", {"--webapp-renamed-keys"}, 1, "page-changed", ESaved::None, false},
        {"429", {"--webapp-limit-page", "3", "--webapp-retry-after", "120"}, 3, "rate-limited", ESaved::Some, false},
        {"401 please wait",
         {"--webapp-limit-page", "3", "--webapp-limit-status", "401", "--webapp-retry-after", "60"},
         3, "rate-limited", ESaved::Some, false},
        // The profile page itself refused: nothing collected, nothing saved.
        {"429 at once", {"--webapp-limit-page", "1"}, 1, "rate-limited", ESaved::None, false},
        {"security check", {"--webapp-check"}, 1, "security-check", ESaved::None, false},
        {"states more posts", {"--webapp-stated-posts", "45"}, 3, "ended-early", ESaved::All, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CFaultRun r(c.vecFault);
        ASSERT_GT(r.svc.Port(), 0);
        const size_t nAll = r.FilesOfProfile(r.svc);
        ASSERT_EQ(nAll, 40u);

        const CliRun run = r.cli.Run(r.Args(), kTyped);
        EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
        EXPECT_EQ(ListingEnd(run), c.szEnd) << run.strOut;
        const size_t nSaved = ExpectSavedEventsMatchDisk(run, r.Album(), {});
        switch (c.eSaved) {
        case ESaved::All:
            EXPECT_EQ(nSaved, nAll);
            break;
        case ESaved::None:
            EXPECT_EQ(nSaved, 0u);
            break;
        case ESaved::Some:
            EXPECT_GE(nSaved, 12u);
            EXPECT_LT(nSaved, nAll);
            break;
        }
        EXPECT_EQ(fs::exists(r.Album() / kMarker), c.bMarker);

        if (c.szEnd == std::string("ended-early") && c.eSaved == ESaved::Some) {
            // The service answers again (the same profile, fault free): the re-run fetches the
            // rest, leaves what was saved as it was and writes the marker.
            const auto before = SavedByNumber(r.Album());
            const auto names = PictureNames(r.Album());
            Service healthy(CFaultRun::Flags({}, 40));
            ASSERT_GT(healthy.Port(), 0);
            r.PointAt(healthy);
            const CliRun again = r.cli.Run(r.Args(), kTyped);
            EXPECT_EQ(again.nExit, 0) << again.strErr;
            EXPECT_EQ(ListingEnd(again), "complete") << again.strOut;
            EXPECT_EQ(ExpectSavedEventsMatchDisk(again, r.Album(), names), nAll - before.size());
            const auto after = SavedByNumber(r.Album());
            EXPECT_EQ(after.size(), nAll);
            for (const auto& [n, bytes] : before)
                EXPECT_TRUE(after.count(n) && after.at(n) == bytes) << n;
            EXPECT_TRUE(fs::exists(r.Album() / kMarker));
        }
    }
}

// The engine missing: exit 1 with one clear line, no crash, nothing saved. The engine killed
// while it collects: an early end that keeps and saves what was collected, no marker; with -v
// the run said once that the engine runs without its sandbox (as root).
TEST(BrowserFaults, EngineMissingOrKilled)
{
    {
        SCOPED_TRACE("engine missing");
        CFaultRun r({});
        r.cli.env["ALBUMORA_BROWSER_ENGINE"] = (r.cli.Settings() / "no-such-engine").string();
        const CliRun run = r.cli.Run({"--browser", "--cookies", r.cookies.string()}, kTyped);
        EXPECT_EQ(run.nExit, 1) << run.strErr;
        EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
        EXPECT_NE(run.strErr.find("no-such-engine"), std::string::npos) << run.strErr;
        EXPECT_TRUE(SavedByNumber(r.Album()).empty());
    }
    {
        SCOPED_TRACE("engine killed");
        CFaultRun r({}, 200);
        r.cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "400-500"; // room to kill it before the end
        std::vector<std::string> args = r.Args();
        args.push_back("-v");
        const pid_t pid = r.cli.Start(args, kTyped);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(r.cli.WaitForOutput("\"collected\""));
        const std::vector<pid_t> engine = ChildrenOf(pid);
        ASSERT_FALSE(engine.empty());
        for (pid_t n : engine)
            ::kill(n, SIGKILL);
        const CliRun run = r.cli.Finish(pid);
        EXPECT_EQ(run.nExit, 3) << run.strErr;
        EXPECT_EQ(ListingEnd(run), "ended-early") << run.strOut;
        const size_t nSaved = ExpectSavedEventsMatchDisk(run, r.Album(), {});
        EXPECT_GT(nSaved, 0u);
        EXPECT_LT(nSaved, 200u);
        EXPECT_FALSE(fs::exists(r.Album() / kMarker));
        // As root the engine runs without its sandbox, said once under -v.
        size_t nNotes = 0;
        for (size_t n = run.strErr.find("without its sandbox"); n != std::string::npos;
             n = run.strErr.find("without its sandbox", n + 1))
            ++nNotes;
        EXPECT_EQ(nNotes, ::geteuid() == 0 ? 1u : 0u) << run.strErr;
    }
}
