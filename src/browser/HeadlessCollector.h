// CHeadlessCollector: collects a profile page in WPE WebKit with no display and no GPU (the fdo
// backend's shared-memory view), for the command line and any run without a window. It runs the
// shared collect rule (sites/CollectRule): the same page script, scroll step, login-wall test and
// stopping rule as the login window.
//
// The engine gets the cookies of a Netscape cookies file in memory only (the file is never
// written), and keeps its cookies, cache and storage in memory (an ephemeral data manager of its
// own): a run leaves nothing on disk and shares nothing with another browser. Network proxies follow
// http_proxy / https_proxy / all_proxy / no_proxy as the HTTP client's do.
//
// Threads: the engine runs on one thread of its own with its own GLib main context, shared by
// every collector of the process (the engine binds itself to the first thread it runs on).
// Collect blocks the calling thread until the collect has ended; one Collect at a time per
// collector. Destroying the collector ends the engine's helper processes of this collector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sites/PageCollector.h"

struct ST_HEADLESSOPTIONS {
    std::string strCookieFile; // Netscape cookies file to read ("" or missing: no cookies)
    int nStallMs = 60000;      // a page load that makes no progress this long fails
    int nWidth = 1280, nHeight = 1000;
};

// What one collect spent, for the benchmark and the progress line.
struct ST_COLLECTSTATS {
    int64_t nWallMs = 0;   // from Collect's start to its end
    int64_t nPausedMs = 0; // in the deliberate pauses between scrolls
    int nScrolls = 0;
    // Scrolls that brought new items, and the time from such a scroll to its first new items
    // (the engine's and the page's work, which runs inside the pause that follows).
    int nLoads = 0;
    int64_t nLoadMsTotal = 0, nLoadMsMax = 0;
};

class CHeadlessCollector : public IPageCollector {
  public:
    ~CHeadlessCollector() override;
    ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                             const std::atomic<uint8_t>* pbyDownState,
                             const std::function<void(int)>& fnProgress) override;
    // Figures of the last collect.
    ST_COLLECTSTATS LastStats() const { return m_Stats; }
    // Process ids of the engine's helper processes now running for this process (any collector).
    static std::vector<int> HelperProcesses();

    struct Engine;

  private:
    friend std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS&, std::string&);
    explicit CHeadlessCollector(const ST_HEADLESSOPTIONS& opt) : m_Opt(opt) {}

    ST_HEADLESSOPTIONS m_Opt;
    Engine* m_pEngine = nullptr; // lives on the engine thread
    ST_COLLECTSTATS m_Stats;
};

// A collector with the cookies of strCookieFile (a missing file gives none), or null with
// strError set when the engine cannot start (e.g. its backend library is not installed).
std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS& opt,
                                                          std::string& strError);
std::unique_ptr<IPageCollector> MakeHeadlessCollector(const std::string& strCookieFile,
                                                      std::string& strError);
