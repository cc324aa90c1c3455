// albumora-cli's account of a run: summary, exit status and --json, against the real service.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <sstream>

#include "E2eSupport.h"

using namespace e2e;
using nlohmann::json;

namespace {

const std::string kAddress = "http://www.instagram.com/sample_user/";

int PictureRequests(const Service& svc)
{
    return static_cast<int>(json::parse(svc.Admin("requests?kind=picture")).size());
}

std::string NoBlanks(std::string s)
{
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
}

// Picture files of an album folder (named "N) ..."), not the record or the marker.
size_t PicturesIn(const fs::path& folder)
{
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.is_regular_file() && e.path().filename().string().find(") ") != std::string::npos;
    return n;
}

// The file, or the same file after the format pass gave it its true extension.
bool ExistsWithAnyExtension(fs::path p)
{
    for (const char* ext : {"", ".jpg", ".png", ".mp4"})
        if (fs::exists(*ext ? fs::path(p).replace_extension(ext) : p))
            return true;
    return false;
}

// Every stdout line of a --json run, parsed; a line that is not JSON fails the test.
std::vector<json> JsonLines(const std::string& out)
{
    std::vector<json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << line;
        if (!j.is_discarded())
            v.push_back(std::move(j));
    }
    return v;
}

// Columns a UTF-8 text takes on a terminal: characters from U+1100 on (the Chinese ones here)
// take two.
size_t DisplayColumns(const std::string& s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const bool bWide =
            len == 3 && (c > 0xE1 || (c == 0xE1 && static_cast<unsigned char>(s[i + 1]) >= 0x84));
        n += bWide || len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

} // namespace

// A complete run, then a re-run that fetches nothing and says so, then --redownload.
TEST(CliReport, RerunAfterCompleteRunFetchesNothingAndSaysSo)
{
    Service svc({"--posts", "6", "--first-page", "6", "--pic-min-kb", "2", "--pic-max-kb", "8"});
    Cli cli(svc);
    CliRun r = cli.Run({});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_NE(NoBlanks(r.strOut).find("savednow:6"), std::string::npos) << r.strOut;
    ASSERT_EQ(PictureRequests(svc), 6);

    ASSERT_FALSE(svc.Admin("reset").empty());
    r = cli.Run({"-v"});
    EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(PictureRequests(svc), 0);
    size_t nAlreadyLines = 0;
    for (size_t p = r.strOut.find("\n  already there "); p != std::string::npos;
         p = r.strOut.find("\n  already there ", p + 1))
        ++nAlreadyLines;
    EXPECT_EQ(nAlreadyLines, 6u) << r.strOut;
    EXPECT_NE(r.strOut.find("Nothing was saved: all 6 pictures were already there."), std::string::npos)
        << r.strOut;
    EXPECT_NE(NoBlanks(r.strOut).find("alreadythere:6"), std::string::npos) << r.strOut;

    ASSERT_FALSE(svc.Admin("reset").empty());
    r = cli.Run({"--redownload"});
    EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(PictureRequests(svc), 6);
}

TEST(CliReport, UnreachableServiceExitsOneWithAClearMessage)
{
    Service svc({"--posts", "3"});
    // A loopback port nobody listens on: bind one without listening, note it, close it.
    int nClosed = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            nClosed = ntohs(addr.sin_port);
        ::close(fd);
    }
    ASSERT_GT(nClosed, 0);
    Cli cli(svc);
    cli.env["http_proxy"] = "http://127.0.0.1:" + std::to_string(nClosed);
    cli.env["https_proxy"] = cli.env["http_proxy"];
    CliRun r = cli.Run({"--timeout", "10"});
    EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
    EXPECT_NE(r.strErr.find("unreachable"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strOut.find("Not done"), std::string::npos) << r.strOut;
}

// Pictures the service refuses: status 3, each failure named with its reason, the first 20 only.
TEST(CliReport, FailedPicturesGiveStatusThreeAndAreListed)
{
    Service svc({"--posts", "23", "--first-page", "23", "--pic-min-kb", "2", "--pic-max-kb", "4",
                 "--fault-scope", "media", "--error-rate", "100", "--error-status", "404"});
    Cli cli(svc);
    CliRun r = cli.Run({"--threads", "8"});
    EXPECT_EQ(r.nExit, 3) << r.strOut << r.strErr;
    EXPECT_NE(NoBlanks(r.strOut).find("failed:23"), std::string::npos) << r.strOut;
    size_t nListed = 0;
    for (size_t p = r.strOut.find("(http 404)"); p != std::string::npos;
         p = r.strOut.find("(http 404)", p + 1))
        ++nListed;
    EXPECT_EQ(nListed, 20u) << r.strOut;
    EXPECT_NE(r.strOut.find("and 3 more"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("Partly done"), std::string::npos) << r.strOut;

    // Again with --json: events and summary give each reason by one name and one text.
    r = cli.Run({"--json"});
    EXPECT_EQ(r.nExit, 3) << r.strErr;
    const std::vector<json> lines = JsonLines(r.strOut);
    ASSERT_FALSE(lines.empty());
    int nFailedEvents = 0;
    for (const json& j : lines)
        if (j.at("event") == "failed") {
            ++nFailedEvents;
            EXPECT_EQ(j.at("reason"), "http-status") << j.dump();
            EXPECT_EQ(j.at("reason_text"), "http 404") << j.dump();
            EXPECT_FALSE(j.contains("path")) << j.dump(); // no file was saved
        }
    EXPECT_EQ(nFailedEvents, 23);
    const json& sum = lines.back();
    ASSERT_EQ(sum.at("failures").size(), 20u);
    EXPECT_EQ(sum.at("failures")[0].at("reason"), "http-status");
    EXPECT_EQ(sum.at("failures")[0].at("reason_text"), "http 404");
    EXPECT_EQ(sum.at("failed"), 23);
    EXPECT_EQ(sum.at("not_tried"), 0);
}

// -v and --json over two addresses of one profile whose pictures are all PNG data behind .jpg
// addresses, some larger than --max-size: files are named as they are on disk, albums are
// numbered through the run, pictures already there and pictures outside the limits have their
// own events, the counts match them, and limits are the user's choice (status 0).
TEST(CliReport, EventsNameTheFilesOnDiskAndCountEachOutcomeApart)
{
    Service svc({"--posts", "8", "--first-page", "8", "--videos", "0", "--pic-min-kb", "2", "--pic-max-kb",
                 "40", "--png-share", "100"});
    size_t nLarge = 0;
    const json posts = json::parse(svc.Admin("posts?hashes=1"));
    for (const json& post : posts.at("posts"))
        nLarge += post.at("size").get<size_t>() > 20 * 1024;
    ASSERT_GT(nLarge, 0u);
    ASSERT_LT(nLarge, 8u);

    Cli cli(svc);
    CliRun r = cli.Finish(cli.Start({"--json", "-v", "--max-size", "20", kAddress}, kAddress));
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    // stdout holds JSON only; the notes of -v go to stderr.
    const std::vector<json> lines = JsonLines(r.strOut);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(r.strErr.find("settings: "), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("cookies: "), std::string::npos) << r.strErr;

    std::map<std::string, std::map<int, int>> kinds; // event -> album -> count
    for (const json& j : lines) {
        const std::string strEvent = j.at("event");
        if (strEvent == "summary")
            continue;
        ++kinds[strEvent][j.at("album").get<int>()];
        if (strEvent == "saved" || strEvent == "already") {
            const std::string strFile = j.at("file");
            EXPECT_TRUE(strFile.ends_with(".png")) << j.dump();
            EXPECT_TRUE(fs::exists(fs::u8path(j.at("path").get<std::string>()))) << j.dump();
        }
        if (strEvent == "skipped") {
            EXPECT_EQ(j.at("reason"), "size-limit") << j.dump();
            EXPECT_FALSE(j.at("reason_text").get<std::string>().empty()) << j.dump();
        }
        if (strEvent == "album_done") {
            EXPECT_EQ(j.at("skipped"), nLarge) << j.dump();
            EXPECT_EQ(j.at("failed"), 0) << j.dump();
            EXPECT_EQ(j.at("not_tried"), 0) << j.dump();
        }
    }
    const std::map<int, int> none;
    EXPECT_EQ(kinds["album_done"], (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(kinds["saved"], (std::map<int, int>{{1, static_cast<int>(8 - nLarge)}}));
    EXPECT_EQ(kinds["already"], (std::map<int, int>{{2, static_cast<int>(8 - nLarge)}}));
    EXPECT_EQ(kinds["skipped"],
              (std::map<int, int>{{1, static_cast<int>(nLarge)}, {2, static_cast<int>(nLarge)}}));
    EXPECT_EQ(kinds["failed"], none);
    const json& sum = lines.back();
    ASSERT_EQ(sum.at("event"), "summary");
    EXPECT_EQ(sum.at("saved"), 8 - nLarge);
    EXPECT_EQ(sum.at("already"), 8 - nLarge);
    EXPECT_EQ(sum.at("skipped"), 2 * nLarge);
    EXPECT_EQ(sum.at("failed"), 0);
    EXPECT_EQ(sum.at("exit"), 0);
    EXPECT_EQ(PicturesIn(cli.Out() / "sample_user"), 8 - nLarge);

    // The text form says the same: saved lines name the .png, the summary counts the skipped.
    Cli text(svc);
    r = text.Run({"-v", "--max-size", "20"});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_NE(r.strOut.find(".png ("), std::string::npos) << r.strOut;
    EXPECT_EQ(r.strOut.find(".jpg ("), std::string::npos) << r.strOut;
    EXPECT_NE(NoBlanks(r.strOut).find("skipped(sizelimits):" + std::to_string(nLarge)), std::string::npos)
        << r.strOut;
    EXPECT_NE(NoBlanks(r.strOut).find("failed:0"), std::string::npos) << r.strOut;
}

// --json: every line is JSON; the events and the summary agree with the files on disk.
TEST(CliReport, JsonLinesMatchTheFiles)
{
    Service svc({"--posts", "7", "--first-page", "7", "--pic-min-kb", "2", "--pic-max-kb", "6", "--captions",
                 "mixed"});
    Cli cli(svc);
    CliRun r = cli.Run({"--json"});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    const std::vector<json> lines = JsonLines(r.strOut);
    ASSERT_FALSE(lines.empty());
    std::map<std::string, int> kinds;
    for (const json& j : lines) {
        ++kinds[j.at("event").get<std::string>()];
        if (j["event"] == "saved") {
            EXPECT_TRUE(ExistsWithAnyExtension(fs::u8path(j.at("path").get<std::string>()))) << j.dump();
        }
    }
    EXPECT_EQ(kinds["found"], 7);
    EXPECT_EQ(kinds["saved"], 7);
    EXPECT_EQ(kinds["album_done"], 1);
    const json& sum = lines.back();
    ASSERT_EQ(sum.at("event"), "summary");
    EXPECT_EQ(sum.at("exit"), 0);
    EXPECT_EQ(sum.at("found"), 7);
    EXPECT_EQ(sum.at("saved").get<size_t>(), PicturesIn(cli.Out() / "sample_user"));
    EXPECT_EQ(sum.at("failed"), 0);
}

// The texts follow the locale: LC_ALL over LC_MESSAGES over LANG.
TEST(CliReport, TextsFollowTheLocale)
{
    Service svc({"--posts", "2", "--first-page", "2", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    struct Case {
        std::map<std::string, std::string> env;
        bool bChinese;
    } cases[] = {
        {{{"LANG", "C.UTF-8"}}, false},
        {{{"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANG", "zh_CN.UTF-8"}}, true},
        {{{"LANG", "C.UTF-8"}, {"LC_ALL", "zh_TW.UTF-8"}}, true},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, false},
    };
    for (const Case& c : cases) {
        Cli cli(svc);
        for (const auto& [k, v] : c.env)
            cli.env[k] = v;
        CliRun r = cli.Run({});
        EXPECT_EQ(r.nExit, 0) << r.strErr;
        const std::string head = c.bChinese ? "汇总" : "Summary";
        const std::string line = c.bChinese ? "sample_user: 本次保存 2，已存在 0，失败 0"
                                            : "sample_user: 2 saved, 0 already there, 0 failed";
        EXPECT_NE(r.strOut.find(head), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find(line), std::string::npos) << r.strOut;
        // The summary's values start in one column, counted in display columns.
        std::set<size_t> columns;
        std::istringstream in(r.strOut.substr(r.strOut.find(head)));
        for (std::string row; std::getline(in, row);) {
            const size_t nColon = row.find(": ");
            if (!row.starts_with("  ") || nColon == std::string::npos)
                continue;
            columns.insert(DisplayColumns(row.substr(0, row.find_first_not_of(' ', nColon + 1))));
        }
        EXPECT_EQ(columns.size(), 1u) << r.strOut;
        const std::string strHelp = cli.Run({"--help"}, "").strOut;
        EXPECT_EQ(strHelp.rfind(c.bChinese ? "用法:" : "usage:", 0), 0u);
        // Every help line fits an 80-column terminal, a Chinese character taking two.
        std::istringstream help(strHelp);
        for (std::string line; std::getline(help, line);)
            EXPECT_LE(DisplayColumns(line), 80u) << line;
    }
}

// On a terminal the progress line tells found, saved x of y, bytes and failures, and its last
// state stays on screen above the summary.
TEST(CliReport, ProgressLineOnATerminalStaysOnScreen)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    Service svc({"--posts", "4", "--first-page", "4", "--pic-min-kb", "2", "--pic-max-kb", "6"});
    Cli cli(svc);
    // script(1) gives the program a pseudo-terminal and copies what it shows into cli.out.
    const std::string inner = std::string(ALBUMORA_CLI) + " --settings-dir '" + cli.Settings().string() +
                              "' -o '" + cli.Out().string() + "' " + kAddress;
    std::vector<std::string> argv{"/usr/bin/env", "script", "-qefc", inner, "/dev/null"};
    std::map<std::string, std::string> env = cli.env;
    env["http_proxy"] = svc.Proxy();
    pid_t pid = Spawn(argv, ChildEnv(env), (cli.Settings() / "tty.out").string(),
                      (cli.Settings() / "tty.err").string());
    ASSERT_EQ(WaitExit(pid, std::chrono::seconds(120)), 0);
    std::string screen = ReadFile(cli.Settings() / "tty.out");
    std::erase(screen, '\r');
    const size_t nSummary = screen.find("Summary");
    ASSERT_NE(nSummary, std::string::npos) << screen;
    // The last progress state, ended by a line break, just before the summary.
    const std::string before = screen.substr(0, nSummary);
    const size_t nLast = before.rfind("\033[K");
    ASSERT_NE(nLast, std::string::npos) << screen;
    const std::string last = before.substr(nLast);
    for (const char* s : {"sample_user", "found 4", "saved 4/4", "KB", "failed 0"})
        EXPECT_NE(last.find(s), std::string::npos) << s << "\n" << last;
    EXPECT_NE(last.find('\n'), std::string::npos) << last;
}

// Addresses the service has no profile for, or that name no profile at all: status 1 and a
// line on stderr saying which.
TEST(CliReport, MissingProfilesExitOne)
{
    Service svc({"--posts", "2", "--first-page", "2", "--pic-min-kb", "2", "--pic-max-kb", "4"});
    const struct {
        std::string address, message;
    } cases[] = {
        {"http://www.instagram.com/nobody_here/", "profile not found"},
        {"http://www.instagram.com/", "names no profile"},
    };
    for (const auto& c : cases) {
        Cli cli(svc);
        CliRun r = cli.Run({}, c.address);
        EXPECT_EQ(r.nExit, 1) << c.address << "\n" << r.strOut << r.strErr;
        EXPECT_NE(r.strErr.find(c.message), std::string::npos) << r.strErr;
    }
    EXPECT_EQ(PictureRequests(svc), 0);
}

// With the format fix on (the default), a saved event comes as each picture is put in place and
// names the file as it stays (a PNG body behind a .jpg address is saved as .png). A run killed
// outright leaves a JSON account whose saved events name pictures on disk, and every picture on
// disk has its event but the few being put in place at the kill.
TEST(CliReport, SavedEventsComeAsPicturesLandAndSurviveAKill)
{
    Service svc({"--posts", "30", "--first-page", "30", "--png-share", "50", "--pic-min-kb", "40",
                 "--pic-max-kb", "60", "--bandwidth-kbps", "60"});
    Cli cli(svc);
    const pid_t pid = cli.Start({"--json", "--threads", "2"});
    ASSERT_GT(pid, 0);
    const auto SavedLines = [&] { return Count(ReadFile(cli.Settings() / "cli.out"), "\"event\":\"saved\""); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (SavedLines() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGKILL);
    const CliRun r = cli.Finish(pid);
    ASSERT_GE(Count(r.strOut, "\"event\":\"saved\""), 4) << r.strOut;

    std::set<std::string> events;
    bool bPng = false;
    for (size_t start = 0, stop; (stop = r.strOut.find('\n', start)) != std::string::npos; start = stop + 1) {
        const json j = json::parse(r.strOut.substr(start, stop - start), nullptr, false);
        if (!j.is_object() || j.value("event", "") != "saved")
            continue;
        const fs::path path = j.value("path", "");
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(path.filename().string(), j.value("file", ""));
        // The name is the final one: the extension its bytes call for.
        const bool bPngBytes = ReadFile(path).starts_with("\x89PNG");
        EXPECT_EQ(path.extension() == ".png", bPngBytes) << path;
        bPng |= bPngBytes;
        events.insert(path.filename().string());
    }
    EXPECT_TRUE(bPng) << "no PNG body among the saved pictures";
    size_t nWithout = 0;
    for (const auto& e : fs::directory_iterator(cli.Out() / "sample_user")) {
        const std::string name = e.path().filename().string();
        if (std::isdigit(static_cast<unsigned char>(name[0])))
            nWithout += events.count(name) == 0;
    }
    EXPECT_LE(nWithout, 2u) << r.strOut; // at most the two pictures in flight
}
