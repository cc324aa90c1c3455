// --cookies-from-browser end to end: the session of a Firefox profile in the user's home folder
// opens the substitute's web app, the run says which account it used, and the profile's files
// stay as they were. Without a browser the run ends at once with one line.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "E2eSupport.h"

using namespace e2e;

namespace {

// A Firefox profile (~/.mozilla/firefox/x.default-esr) whose cookie database holds the rows,
// written with the sqlite3 tool.
bool WriteFirefoxCookies(const fs::path& home, const std::string& strHost,
                         const std::vector<std::pair<std::string, std::string>>& cookies)
{
    const fs::path profile = home / ".mozilla/firefox/x1y2.default-esr";
    fs::create_directories(profile);
    std::string sql =
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT, name TEXT, value TEXT, "
        "host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, "
        "isSecure INTEGER, isHttpOnly INTEGER);";
    for (const auto& [name, value] : cookies)
        sql += "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, isSecure, "
               "isHttpOnly) "
               "VALUES ('', '" +
               name + "', '" + value + "', '" + strHost + "', '/', 2147483647, 0, 1);";
    std::ofstream(profile / "init.sql") << sql;
    const std::string cmd =
        "sqlite3 '" + (profile / "cookies.sqlite").string() + "' < '" + (profile / "init.sql").string() + "'";
    return std::system(cmd.c_str()) == 0;
}

} // namespace

TEST(BrowserSession, FirefoxSessionOpensTheWebAppAndNamesTheAccount)
{
    if (std::system("command -v chromium >/dev/null 2>&1 && command -v sqlite3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs chromium and sqlite3";
    Service svc{{"--webapp", "--profile", "demo_user", "--posts", "6"}};
    Cli cli{svc};
    std::ofstream(cli.Settings() / "下载器扩展设置.ini")
        << "[Instagram]\n站点根地址=http://127.0.0.1:" << svc.Port() << "\n[下载]\n重试等待毫秒=20\n";
    cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "200-300";
    cli.env["http_proxy"] = "";
    cli.env["https_proxy"] = "";
    const fs::path home = cli.Settings() / "home";
    cli.env["HOME"] = home.string();
    cli.env["XDG_CONFIG_HOME"] = "";
    const auto session = nlohmann::json::parse(svc.Admin("webapp-session"), nullptr, false);
    ASSERT_TRUE(session.is_object());
    ASSERT_TRUE(WriteFirefoxCookies(home, "127.0.0.1",
                                    {{"sessionid", session.value("sessionid", "")},
                                     {"csrftoken", session.value("csrftoken", "")},
                                     {"ds_user_id", "31337"}}));
    const fs::path db = home / ".mozilla/firefox/x1y2.default-esr/cookies.sqlite";
    const std::string dbBefore = ReadFile(db);

    CliRun r = cli.Run({"--browser", "--json", "--cookies-from-browser", "firefox-esr"},
                       "https://www.instagram.com/demo_user/");
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    // The summary, the last line, names the account and where its session came from.
    std::string strLast = r.strOut.substr(0, r.strOut.size() - 1);
    strLast = strLast.substr(strLast.rfind('\n') + 1);
    const auto sum = nlohmann::json::parse(strLast, nullptr, false);
    EXPECT_EQ(sum.value("event", ""), "summary");
    EXPECT_EQ(sum.value("account", ""), "31337");
    EXPECT_EQ(sum.value("session", ""), "firefox-esr");
    const auto files = nlohmann::json::parse(svc.Admin("webapp-files"), nullptr, false);
    EXPECT_EQ(SavedByNumber(cli.Out() / "demo_user").size(), files["files"].size());
    EXPECT_EQ(ReadFile(db), dbBefore);
    EXPECT_FALSE(fs::exists(cli.Settings() / "cookies.txt")) << "the session went to the settings folder";

    r = cli.Run({"-v", "--list-only", "--cookies-from-browser", "firefox-esr"},
                "https://www.instagram.com/demo_user/");
    EXPECT_NE(r.strErr.find("account: 31337"), std::string::npos) << r.strErr;
}

// The one-line failures, before anything is listed: no such browser profile, and no session.
TEST(BrowserSession, MissingBrowserOrSessionEndsTheRunWithOneLine)
{
    Service svc({"--posts", "2", "--first-page", "2"});
    Cli cli(svc);
    const fs::path home = cli.Settings() / "home";
    fs::create_directories(home);
    cli.env["HOME"] = home.string();
    cli.env["XDG_CONFIG_HOME"] = "";
    CliRun r = cli.Run({"--cookies-from-browser", "chromium"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strErr,
              "albumora-cli: browser not found: no chromium profile with cookies in " + home.string() + "\n");

    ASSERT_TRUE(WriteFirefoxCookies(home, ".instagram.com", {{"csrftoken", "x"}}));
    r = cli.Run({"--cookies-from-browser", "firefox:default-esr"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strErr.find("no session for www.instagram.com in firefox profile x1y2.default-esr"),
              std::string::npos)
        << r.strErr;
    EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(cli.Out() / "sample_user"));
}
