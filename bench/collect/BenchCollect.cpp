// Collect benchmark: the headless collector collects a whole profile (2,000 posts by default)
// from the substitute's web app, logged in. Reports the collect's wall time, the time spent in
// its deliberate pauses between scrolls and outside them (goal: at most 5 % of the wall time),
// the time per page of the profile, and the peak memory of the whole process tree: this process
// and all its descendants (the engine and every process it starts; the substitute excepted), as
// summed resident sizes (shared pages counted in every process) and as summed proportional sizes
// (shared pages counted once). The engine loads the next page while the collector waits, so the
// wait hides that work; the share with each scroll's load time counted as work is reported
// beside it (load_share_pct).
//
//   albumora-bench-collect [--posts N] [--page N] [--pause MIN-MAX]
//
// --pause sets the pause range in ms (default: the program's own 3-6 s). Prints one line of
// key=value figures at the end ("collect ...").
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "browser/HeadlessCollector.h"
#include "core/WorkState.h"
#include "net/CookieStore.h"
#include "text/StringCtrl.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// A field of a process's /proc file in KiB ("VmRSS:" of status, "Pss:" of smaps_rollup); 0 when
// it is gone.
long ProcKb(int nPid, const char* szFile, const std::string& strField)
{
    std::ifstream in("/proc/" + std::to_string(nPid) + "/" + szFile);
    std::string strLine;
    while (std::getline(in, strLine))
        if (strLine.rfind(strField, 0) == 0)
            return std::atol(strLine.c_str() + strField.size());
    return 0;
}

long RssKb(int nPid)
{
    return ProcKb(nPid, "status", "VmRSS:");
}

// The parent of a process (0 when it is gone).
int ParentOf(int nPid)
{
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string strStat;
    std::getline(in, strStat);
    // The name in parentheses may hold spaces: the fields after it are "state ppid ...".
    const size_t n = strStat.rfind(')');
    if (n == std::string::npos)
        return 0;
    char cState = 0;
    int nParent = 0;
    return std::sscanf(strStat.c_str() + n + 1, " %c %d", &cState, &nParent) == 2 ? nParent : 0;
}

struct TreeKb {
    long nRss = 0; // resident sizes summed: pages shared by several processes count in each
    long nPss = 0; // proportional sizes summed: a shared page counts once in all
};

// Memory of nRoot and all its descendants in KiB, the subtree of nSkip left out.
TreeKb TreeMemKb(int nRoot, int nSkip)
{
    std::multimap<int, int> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string strName = entry.path().filename().string();
        if (strName.empty() || strName.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int nPid = std::atoi(strName.c_str());
        children.emplace(ParentOf(nPid), nPid);
    }
    TreeKb kb;
    std::vector<int> todo{nRoot};
    while (!todo.empty()) {
        const int nPid = todo.back();
        todo.pop_back();
        if (nPid == nSkip)
            continue;
        kb.nRss += RssKb(nPid);
        kb.nPss += ProcKb(nPid, "smaps_rollup", "Pss:");
        for (auto [it, end] = children.equal_range(nPid); it != end; ++it)
            todo.push_back(it->second);
    }
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    int nPosts = 2000, nPage = 12;
    std::string strPause;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--posts"))
            nPosts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--page"))
            nPage = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pause"))
            strPause = argv[i + 1];
    }
    if (!strPause.empty())
        ::setenv("ALBUMORA_COLLECT_PAUSE_MS", strPause.c_str(), 1);
    else
        ::unsetenv("ALBUMORA_COLLECT_PAUSE_MS");
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);

    // The substitute, on any free port.
    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string strService = std::string(ALBUMORA_SOURCE_DIR) + "/tools/photo_service.py";
    const std::string strPosts = std::to_string(nPosts), strPageSize = std::to_string(nPage);
    std::vector<const char*> args = {"python3",
                                     strService.c_str(),
                                     "--port",
                                     "0",
                                     "--webapp",
                                     "--profile",
                                     "bench_user",
                                     "--posts",
                                     strPosts.c_str(),
                                     "--webapp-page",
                                     strPageSize.c_str(),
                                     nullptr};
    pid_t nService = 0;
    if (posix_spawnp(&nService, "python3", &fa, nullptr, const_cast<char**>(args.data()), environ) != 0)
        return 2;
    close(fds[1]);
    std::string strLine;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        strLine += c;
    const size_t nColon = strLine.rfind(':');
    const int nPort = nColon == std::string::npos ? 0 : std::atoi(strLine.c_str() + nColon + 1);
    if (nPort <= 0) {
        std::fprintf(stderr, "the substitute did not start\n");
        return 2;
    }

    // Logged in, as a user's exported cookies file.
    const fs::path dir = fs::temp_directory_path() / ("albumora-benchcollect-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path cookies = dir / "cookies.txt";
    {
        httplib::Client cli("127.0.0.1", nPort);
        auto res = cli.Post("/accounts/login/?next=/bench_user/", "username=bench&password=bench",
                            "application/x-www-form-urlencoded");
        std::ofstream out(cookies);
        for (const auto& [name, value] : res ? res->headers : httplib::Headers())
            if (name == "Set-Cookie") {
                ST_COOKIE ck;
                ck.strDomain = "127.0.0.1";
                ck.strName = value.substr(0, value.find('='));
                ck.strValue = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
                out << FormatCookieLine(ck) << "\n";
            }
    }

    // Peak memory of the whole tree (this process, the engine and all it starts; the substitute
    // is no part of it), sampled; the engine's own top process alone, beside it.
    std::atomic<bool> bDone{false};
    long nPeakKb = 0, nPeakPssKb = 0, nPeakEngineKb = 0;
    std::thread sampler([&] {
        while (!bDone.load()) {
            const TreeKb kb = TreeMemKb(getpid(), nService);
            nPeakKb = std::max(nPeakKb, kb.nRss);
            nPeakPssKb = std::max(nPeakPssKb, kb.nPss);
            long n = RssKb(getpid());
            for (int nPid : CHeadlessCollector::HelperProcesses())
                n += RssKb(nPid);
            nPeakEngineKb = std::max(nPeakEngineKb, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    ST_HEADLESSOPTIONS opt;
    opt.strCookieFile = cookies.string();
    std::string strError;
    auto pCollector = MakeHeadlessCollector(opt, strError);
    ST_COLLECTRESULT r;
    ST_COLLECTSTATS stats;
    if (pCollector) {
        std::atomic<uint8_t> byState{STATE_BUSY};
        const std::u16string strPage = FromUtf8("http://127.0.0.1:" + std::to_string(nPort) + "/bench_user/");
        int nLastShown = 0;
        r = pCollector->Collect(strPage, u"bench_user", &byState, [&](int n) {
            if (n >= nLastShown + 500) {
                nLastShown = n;
                std::fprintf(stderr, "... %d items\n", n);
            }
        });
        stats = pCollector->LastStats();
        pCollector.reset();
    } else {
        std::fprintf(stderr, "no engine: %s\n", strError.c_str());
    }
    bDone = true;
    sampler.join();
    kill(nService, SIGTERM);
    waitpid(nService, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);

    const double dWall = stats.nWallMs / 1000.0, dPaused = stats.nPausedMs / 1000.0;
    const double dOutside = dWall - dPaused;
    // Pages of the profile: the embedded first page and one query per further page.
    const int nPages = nPage > 0 ? (nPosts + nPage - 1) / nPage : 0;
    static const char* const kEnds[] = {"complete", "login-wall", "not-found", "stopped", "failed"};
    std::printf("collect posts=%d page=%d pause=%s end=%s items=%zu scrolls=%d wall_s=%.1f pauses_s=%.1f "
                "outside_pauses_s=%.1f outside_share_pct=%.1f loads=%d load_ms_mean=%.0f load_ms_max=%lld "
                "load_share_pct=%.1f pages=%d wall_ms_per_page=%.0f outside_ms_per_page=%.1f peak_tree_rss_mb=%.1f "
                "peak_tree_pss_mb=%.1f peak_top_rss_mb=%.1f\n",
                nPosts, nPage, strPause.empty() ? "3000-6000" : strPause.c_str(),
                kEnds[static_cast<int>(r.eEnd)], r.vecItems.size(), stats.nScrolls, dWall, dPaused, dOutside,
                dWall > 0 ? 100.0 * dOutside / dWall : 0.0, stats.nLoads,
                stats.nLoads ? static_cast<double>(stats.nLoadMsTotal) / stats.nLoads : 0.0,
                static_cast<long long>(stats.nLoadMsMax),
                dWall > 0 ? 100.0 * (stats.nLoadMsTotal / 1000.0 + dOutside) / dWall : 0.0, nPages,
                nPages ? 1000.0 * dWall / nPages : 0.0, nPages ? 1000.0 * dOutside / nPages : 0.0, nPeakKb / 1024.0,
                nPeakPssKb / 1024.0, nPeakEngineKb / 1024.0);
    return r.eEnd == ECollectEnd::Complete ? 0 : 1;
}
