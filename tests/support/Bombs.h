// Small inputs that blow up (gzip bombs) and the peak memory of a piece of work that meets one,
// measured in a child process so that the test process's own memory does not count: the child forgets the peak it inherited (/proc/self/clear_refs), runs
// the work, and reports its peak resident size (VmHWM) with the work's result.
//
// Fork only from a test that has started no threads of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

struct ST_PEAKRUN {
    bool bExited = false; // the child ran the work to its end
    long nResult = -1;    // what the work returned
    long nPeakKiB = -1;   // peak resident size while it ran, KiB
};

// AddressSanitizer's shadow memory and red zones about double what a run keeps resident; a bound
// scaled by this still catches the unbounded parses (gigabytes).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kPeakFactor = 3;
#else
inline constexpr long kPeakFactor = 1;
#endif

inline long PeakRssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

inline ST_PEAKRUN RunMeasured(const std::function<long()>& fnWork)
{
    ST_PEAKRUN run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // resets VmHWM to the current resident size
            std::fclose(f);
        }
        const long nResult = fnWork();
        const long out[2] = {nResult, PeakRssKiB()};
        (void)!::write(fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    long in[2] = {-1, -1};
    const bool bRead = pid > 0 && ::read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    run.bExited = bRead && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.nResult = in[0];
    run.nPeakKiB = in[1];
    return run;
}

// A gzip stream of nBytes copies of ch, made a megabyte at a time (a few KB of gzip per MB).
inline std::string GzipOfRepeated(char ch, size_t nBytes)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    const std::string chunk(1 << 20, ch);
    std::string out;
    char buf[1 << 16];
    for (size_t left = nBytes;;) {
        const size_t take = std::min(left, chunk.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        zs.avail_in = static_cast<uInt>(take);
        left -= take;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&zs);
    return out;
}
