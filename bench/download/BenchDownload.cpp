// Benchmarks of the download engine.
//
//   albumora-bench-download                 naming, then downloads against aria2c and wget2
//   albumora-bench-download --naming-only
//   albumora-bench-download --download-only [--pictures N] [--latency MS] [--threads 5,15] [--rounds 3]
//
// Naming: 10,000 and 100,000 pictures through AddPicToJob (description naming, 100 distinct
// captions repeated), timed in one run so that the ratio shows whether naming stays linear.
//
// Download: a loopback server (a child process running this program with --serve) answers every
// picture after a fixed latency with keep-alive; the same address list is fetched by our engine
// (a child running --fetch) with the described 10 ms pause after every read, with the pause off,
// and with the pause off and the data syncs skipped (a preloaded no-op fdatasync for the pictures
// and their download-record lines, to show what the sync costs), by "aria2c -i LIST -j N" and by
// "wget2 --max-threads N -i LIST", each as a child process so that wall time and peak resident
// memory (/usr/bin/time) are measured alike. The programs take turns over several rounds and each
// keeps its best wall time.
// Two floors go with every thread count: the latency alone (every worker always waiting for an
// answer), and the latency plus the pause after every read of at most 102,399 bytes.
// Every result is checked: all files present with the right sizes.
#include <httplib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AlbumList.h"
#include "core/WorkState.h"
#include "download/DownProc.h"
#include "download/DownRecord.h"
#include "download/PicJob.h"
#include "net/URLSource2.h"
#include "text/StringCtrl.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct SizeRange {
    size_t nMin, nMax; // bytes
};
constexpr SizeRange kPictures{20 * 1024, 300 * 1024};
// Large pictures show whether memory grows with picture size.
constexpr SizeRange kLargePictures{8 * 1024 * 1024, 8 * 1024 * 1024};
constexpr int kLargeCount = 40;

// Picture sizes, the same in the server and in the checks.
std::vector<size_t> PictureSizes(int nCount, SizeRange range)
{
    std::mt19937 rng(20170208);
    std::uniform_int_distribution<size_t> dist(range.nMin, range.nMax);
    std::vector<size_t> v(static_cast<size_t>(nCount));
    for (auto& s : v)
        s = dist(rng);
    return v;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// ---------------------------------------------------------------------------------------------
// Naming

double NamePictures(CWorkState& st, int nAlbum, const fs::path& dir, int nCount)
{
    ST_DOWNJOB& job = *st.g_pJob;
    job.Reset(FromUtf8(dir.string() + "/"));
    std::vector<std::u16string> captions;
    for (int i = 0; i < 100; ++i)
        captions.push_back(u"Sunset over the bay #" + AsciiToU16(std::to_string(i)));
    const auto t0 = Clock::now();
    for (int i = 0; i < nCount; ++i)
        AddPicToJob(st, u"https://cdn.example/p/" + AsciiToU16(std::to_string(i)) + u".jpg",
                    captions[static_cast<size_t>(i % 100)], u"", nAlbum);
    const double s = Seconds(Clock::now() - t0);
    const std::u16string strLast =
        u"Sunset over the bay #7(" + AsciiToU16(std::to_string(nCount / 100 - 1)) + u").jpg";
    if (job.Count() != nCount || FindJobName(job, strLast) < 0) {
        std::fprintf(stderr, "naming check failed\n");
        std::exit(1);
    }
    return s;
}

void BenchNaming(const fs::path& work)
{
    CWorkState st;
    st.m_nSiteType = 17;
    ST_PERLISTRECORD rec;
    rec.strName = u"Bench";
    int nAlbum = st.m_pAlbumList->AddAlbum(rec) - 1;
    fs::create_directories(work);
    NamePictures(st, nAlbum, work, 1000); // warm-up
    // Best of three, so that a busy machine does not decide the ratio.
    double t10k = 1e9, t100k = 1e9;
    for (int i = 0; i < 3; ++i) {
        t10k = std::min(t10k, NamePictures(st, nAlbum, work, 10000));
        t100k = std::min(t100k, NamePictures(st, nAlbum, work, 100000));
    }
    std::printf("\nNaming through AddPicToJob (description naming, 100 captions repeated; best of 3)\n");
    std::printf("| pictures | seconds | us/picture |\n|---:|---:|---:|\n");
    std::printf("| 10,000 | %.3f | %.2f |\n", t10k, t10k * 1e6 / 10000);
    std::printf("| 100,000 | %.3f | %.2f |\n", t100k, t100k * 1e6 / 100000);
    std::printf("time ratio 100k/10k = %.1f (10 means linear)\n", t100k / t10k);
}

// ---------------------------------------------------------------------------------------------
// Server and our engine as child processes

int Serve(int nCount, int nLatencyMs, SizeRange range)
{
    const std::vector<size_t> sizes = PictureSizes(nCount, range);
    std::string pool(range.nMax, '\0');
    std::mt19937 rng(7);
    for (auto& c : pool)
        c = static_cast<char>(rng());
    httplib::Server srv;
    // Enough workers for every kept-alive connection of the most parallel client.
    srv.new_task_queue = [] { return new httplib::ThreadPool(48); };
    srv.set_keep_alive_max_count(100000);
    srv.set_keep_alive_timeout(30);
    srv.Get(R"(/p/(\d+)\.jpg)", [&](const httplib::Request& req, httplib::Response& res) {
        size_t i = std::stoul(req.matches[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(nLatencyMs));
        if (i >= sizes.size()) {
            res.status = 404;
            return;
        }
        res.set_content(pool.data(), sizes[i], "image/jpeg");
    });
    int port = srv.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    srv.listen_after_bind();
    return 0;
}

int Fetch(const std::string& list, const std::string& outDir, int nThreads, uint32_t nPauseMs)
{
    std::ifstream in(list);
    CWorkState st;
    ST_DOWNJOB& job = *st.g_pJob;
    job.Reset(FromUtf8(outDir + "/"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        job.arrUrl.push_back(FromUtf8(line));
        job.arrName.push_back(FromUtf8(line.substr(line.rfind('/') + 1)));
        job.arrHeader.push_back(u"");
    }
    job.dwTimeoutSec = 30;
    job.dwReadPauseMs = nPauseMs;
    // As in a real album, every saved picture gets its synced line in the download record.
    RecordOf(job).Open(FromUtf8(outDir + "/"), false);
    std::thread t = StartDownPicFunc(job, static_cast<uint32_t>(nThreads));
    t.join();
    RecordOf(job).Close();
    return job.nFinished.load() == job.Count() ? 0 : 1;
}

// The same pictures fetched by nThreads long-lived threads calling FetchUrl directly, as the
// workers do but without a thread per picture: what the HTTP layer and the file path cost alone.
int FetchDirect(const std::string& list, const std::string& outDir, int nThreads, uint32_t nPauseMs)
{
    std::ifstream in(list);
    std::vector<std::string> urls;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            urls.push_back(line);
    std::atomic<size_t> next{0};
    std::atomic<size_t> saved{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < urls.size();) {
                const std::string& url = urls[i];
                ST_URLREQUEST req(FromUtf8(url), FromUtf8(outDir + url.substr(url.rfind('/'))), 30000);
                req.bKeepExisting = true;
                req.dwReadPauseMs = nPauseMs;
                CURLSource2 src;
                saved += FetchUrl(req, src, FETCH_CACHE_WRITE | FETCH_CACHE_READ);
            }
        });
    for (auto& t : threads)
        t.join();
    return saved.load() == urls.size() ? 0 : 1;
}

struct Run {
    double dWall = 0;
    long nMaxRssKb = 0;
    int nStatus = -1;
};

// Runs a program and measures it. The peak memory comes from /usr/bin/time, whose own small
// process is what the program is forked from: a child forked from this (larger) process would
// report this process's resident size as its own peak.
Run RunChild(const std::vector<std::string>& program, const fs::path& rssFile)
{
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", rssFile.string()};
    args.insert(args.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    pid_t pid;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.dWall = Seconds(Clock::now() - t0);
    std::ifstream rss(rssFile);
    std::string line, last;
    while (std::getline(rss, line))
        if (!line.empty())
            last = line; // a failing program adds a status line before the figure
    r.nMaxRssKb = std::atol(last.c_str());
    r.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// Number of pictures in dir whose size is the served size.
int CountComplete(const fs::path& dir, const std::vector<size_t>& sizes)
{
    int n = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::error_code ec;
        auto s = fs::file_size(dir / (std::to_string(i) + ".jpg"), ec);
        n += !ec && s == sizes[i];
    }
    return n;
}

// Wall-time floors of nThreads workers: latency only, and latency plus the pause after every read.
struct Floors {
    double dLatency, dWithPause;
};
Floors FloorsOf(const std::vector<size_t>& sizes, int nLatencyMs, int nThreads)
{
    constexpr size_t kRead = 102399; // the most one read takes
    double dPerPicture = 0, dPause = 0;
    for (size_t s : sizes) {
        dPerPicture += nLatencyMs / 1000.0;
        dPause += static_cast<double>((s + kRead - 1) / kRead) * NET_DEFAULT_READ_PAUSE_MS / 1000.0;
    }
    return {dPerPicture / nThreads, (dPerPicture + dPause) / nThreads};
}

// The shim next to this program that turns fdatasync into a no-op, or "" when it is missing.
std::string NoSyncShim(const std::string& self)
{
    fs::path p = fs::path(self).parent_path() / "libalbumora-bench-nosync.so";
    return fs::exists(p) ? p.string() : std::string();
}

void BenchDownload(const std::string& self, const fs::path& work, int nCount, int nLatencyMs,
                   const std::vector<int>& threads, SizeRange range, int nRounds)
{
    // The server runs in its own process, so no client pays for its memory or threads.
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    pid_t server = ::fork();
    if (server == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(self.c_str(), self.c_str(), "--serve", std::to_string(nCount).c_str(),
                std::to_string(nLatencyMs).c_str(), std::to_string(range.nMin).c_str(),
                std::to_string(range.nMax).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    ssize_t got = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    int port = got > 0 ? std::atoi(buf) : 0;
    if (port <= 0) {
        std::fprintf(stderr, "server did not start\n");
        return;
    }

    const std::vector<size_t> sizes = PictureSizes(nCount, range);
    double dTotalMb = 0;
    for (size_t s : sizes)
        dTotalMb += static_cast<double>(s) / (1024.0 * 1024.0);
    const fs::path list = work / "list.txt";
    {
        std::ofstream out(list);
        for (int i = 0; i < nCount; ++i)
            out << "http://127.0.0.1:" << port << "/p/" << i << ".jpg\n";
    }

    std::printf("\nDownload of %d pictures (%d-%d KB, %.0f MB in all), loopback server with %d ms "
                "per response, keep-alive; best of %d rounds (aria2c: one)\n",
                nCount, static_cast<int>(range.nMin / 1024), static_cast<int>(range.nMax / 1024), dTotalMb,
                nLatencyMs, nRounds);
    std::printf("| threads | program | wall s | pictures/s | peak RSS MB | complete | wall vs wget2 | RSS vs "
                "wget2 |\n"
                "|---:|---|---:|---:|---:|---:|---:|---:|\n");
    const std::string shim = NoSyncShim(self);
    for (int n : threads) {
        struct Tool {
            std::string name;
            std::vector<std::string> args;
            bool bOnce = false; // measured in the first round only
        };
        const std::string ns = std::to_string(n);
        const std::string out = (work / ("out-" + ns)).string();
        const std::string pause = std::to_string(NET_DEFAULT_READ_PAUSE_MS);
        std::vector<Tool> tools = {
            {"albumora pause " + pause + " ms", {self, "--fetch", list.string(), out, ns, pause}},
            {"albumora pause off", {self, "--fetch", list.string(), out, ns, "0"}},
        };
        if (!shim.empty()) {
            const std::vector<std::string> noSync = {"env", "LD_PRELOAD=" + shim, self};
            auto with = [&](std::vector<std::string> rest) {
                rest.insert(rest.begin(), noSync.begin(), noSync.end());
                return rest;
            };
            tools.push_back({"albumora pause off, no sync", with({"--fetch", list.string(), out, ns, "0"})});
            tools.push_back({"HTTP layer alone (threads kept), pause off, no sync",
                             with({"--fetch-direct", list.string(), out, ns, "0"})});
        }
        // aria2c is far behind and slow to run: one measurement is enough.
        tools.push_back({"aria2c",
                         {"aria2c", "-i", list.string(), "-j", ns, "-d", out, "--quiet=true",
                          "--allow-overwrite=true", "--auto-file-renaming=false"},
                         true});
        tools.push_back({"wget2", {"wget2", "--max-threads", ns, "-i", list.string(), "-P", out, "-q"}});

        // Rounds take turns between the programs, so that a burst of load elsewhere on the
        // machine does not hit one program only; each keeps its best round.
        std::vector<Run> best(tools.size());
        std::vector<int> complete(tools.size(), nCount);
        for (int round = 0; round < nRounds; ++round)
            for (size_t k = 0; k < tools.size(); ++k) {
                if (round > 0 && tools[k].bOnce)
                    continue;
                fs::remove_all(out);
                fs::create_directories(out);
                Run r = RunChild(tools[k].args, work / "rss.txt");
                complete[k] = std::min(complete[k], r.nStatus == 0 ? CountComplete(out, sizes) : -1);
                if (round == 0 || r.dWall < best[k].dWall)
                    best[k] = r;
                fs::remove_all(out);
            }
        const Run& wget = best.back();
        for (size_t k = 0; k < tools.size(); ++k) {
            const Run& r = best[k];
            std::printf(
                "| %d | %s | %.2f | %.0f | %.1f | %s | %.2f | %.2f |\n", n, tools[k].name.c_str(), r.dWall,
                nCount / r.dWall, r.nMaxRssKb / 1024.0,
                complete[k] < 0 ? "failed"
                                : (std::to_string(complete[k]) + "/" + std::to_string(nCount)).c_str(),
                r.dWall / wget.dWall, static_cast<double>(r.nMaxRssKb) / static_cast<double>(wget.nMaxRssKb));
        }
        const Floors f = FloorsOf(sizes, nLatencyMs, n);
        std::printf("| %d | floor: latency only | %.2f | %.0f | | | %.2f | |\n", n, f.dLatency,
                    nCount / f.dLatency, f.dLatency / wget.dWall);
        std::printf("| %d | floor: latency + %s ms per read | %.2f | %.0f | | | %.2f | |\n", n, pause.c_str(),
                    f.dWithPause, nCount / f.dWithPause, f.dWithPause / wget.dWall);
        std::fflush(stdout);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--serve" && args.size() >= 5)
        return Serve(std::stoi(args[1]), std::stoi(args[2]),
                     SizeRange{std::stoul(args[3]), std::stoul(args[4])});
    if (!args.empty() && args[0] == "--fetch-direct" && args.size() >= 5)
        return FetchDirect(args[1], args[2], std::stoi(args[3]), static_cast<uint32_t>(std::stoul(args[4])));
    if (!args.empty() && args[0] == "--fetch" && args.size() >= 4)
        return Fetch(args[1], args[2], std::stoi(args[3]),
                     args.size() >= 5 ? static_cast<uint32_t>(std::stoul(args[4]))
                                      : NET_DEFAULT_READ_PAUSE_MS);

    bool bNaming = true, bDownload = true;
    int nCount = 2000, nLatency = 20, nRounds = 3;
    std::vector<int> threads = {5, 15};
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--naming-only")
            bDownload = false;
        else if (args[i] == "--download-only")
            bNaming = false;
        else if (args[i] == "--pictures" && i + 1 < args.size())
            nCount = std::stoi(args[++i]);
        else if (args[i] == "--rounds" && i + 1 < args.size())
            nRounds = std::max(1, std::stoi(args[++i]));
        else if (args[i] == "--latency" && i + 1 < args.size())
            nLatency = std::stoi(args[++i]);
        else if (args[i] == "--threads" && i + 1 < args.size()) {
            threads.clear();
            std::string s = args[++i];
            for (size_t p = 0; p <= s.size();) {
                size_t q = s.find(',', p);
                threads.push_back(std::stoi(s.substr(p, q - p)));
                p = q == std::string::npos ? s.size() + 1 : q + 1;
            }
        }
    }

    utsname un{};
    ::uname(&un);
    std::printf("Machine: %s %s, %u hardware threads\n", un.sysname, un.release,
                std::thread::hardware_concurrency());
    std::string tmpl = (fs::temp_directory_path() / "albumora-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        return 1;
    const fs::path work = tmpl;
    std::string self = fs::canonical("/proc/self/exe").string();
    if (bNaming)
        BenchNaming(work / "naming");
    if (bDownload) {
        BenchDownload(self, work, nCount, nLatency, threads, kPictures, nRounds);
        BenchDownload(self, work, kLargeCount, nLatency, {threads.front()}, kLargePictures, 1);
    }
    fs::remove_all(work);
    return 0;
}
