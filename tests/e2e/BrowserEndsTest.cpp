// How the terminal ends a browser collect when the service refuses, limits or changes: the real
// albumora-cli with the real headless engine against the substitute's web app and its faults.
// Each end has its line on stderr, its `end` in --json, its exit status, and none writes the
// marker of the last download.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "E2eSupport.h"

using namespace e2e;

namespace {

constexpr char kProfile[] = "demo_user";
constexpr char kTyped[] = "https://www.instagram.com/demo_user/";

} // namespace

TEST(BrowserEnds, EachEndSaysWhatToDoWithItsStatusAndNoMarker)
{
    struct Case {
        const char* szName;
        std::vector<std::string> faults; // options of the service
        int nExit;
        const char* szEnd;  // `end` of listing_ended
        const char* szSaid; // on stderr, or in the summary
        bool bSaved;        // pictures of the first pages are saved
    };
    const Case cases[] = {
        {"security check", {"--webapp-check"}, 1, "security-check",
         "the service asks to confirm the account: open the login window (登录 → Instagram) and confirm", false},
        {"rate limit 429", {"--webapp-limit-page", "2", "--webapp-retry-after", "150"}, 3, "rate-limited",
         "the service limits requests: wait 3 minutes", true},
        {"rate limit 401", {"--webapp-limit-page", "2", "--webapp-limit-status", "401"}, 3, "rate-limited",
         "the service limits requests: wait", true},
        {"changed item shape", {"--webapp-renamed-keys"}, 1, "page-changed",
         "found no items: the service's page may have changed", false},
        {"short of the stated count", {"--webapp-stated-posts", "33"}, 3, "ended-early",
         "collected 30 of 33 posts", true},
        // A profile that states no posts is simply empty.
        {"empty profile", {"--posts", "0"}, 0, "complete", "complete", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<std::string> flags{"--webapp", "--profile", kProfile, "--posts", "30", "--videos", "0",
                                       "--webapp-carousel-every", "0"};
        flags.insert(flags.end(), c.faults.begin(), c.faults.end());
        Service svc(flags);
        ASSERT_GT(svc.Port(), 0);
        Cli cli(svc);
        std::ofstream(cli.Settings() / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=http://127.0.0.1:" << svc.Port() << "\n[下载]\n重试次数=1\n重试等待毫秒=20\n";
        cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "200-300";
        cli.env["http_proxy"] = "";
        cli.env["https_proxy"] = "";
        const auto session = nlohmann::json::parse(svc.Admin("webapp-session"), nullptr, false);
        const fs::path cookies = cli.Settings() / "session.txt";
        std::ofstream(cookies) << (session.is_object() ? session.value("cookies_txt", "") : "");

        const CliRun run = cli.Run({"--browser", "--json", "--cookies", cookies.string()}, kTyped);
        EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
        const auto ends = JsonEventLines(run.strOut, "listing_ended");
        ASSERT_EQ(ends.size(), 1u) << run.strOut;
        EXPECT_EQ(ends[0].value("end", ""), c.szEnd);
        EXPECT_NE((run.strErr + ends[0].value("end_text", "")).find(c.szSaid), std::string::npos)
            << run.strErr << ends[0].dump();
        const fs::path album = cli.Out() / kProfile;
        EXPECT_EQ(!SavedByNumber(album).empty(), c.bSaved);
        EXPECT_FALSE(fs::exists(album / "pic.nvx"));
    }
}
