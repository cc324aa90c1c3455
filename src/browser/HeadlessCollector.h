// CHeadlessCollector: collects a page of items in Chromium, headless, driven over its DevTools pipe
// (no window, no display), for the command line and any run without a window. It reads what the
// page itself receives from the web root at the network layer (the document and its queries'
// answers) and hands it to the shared collect rule (sites/CollectRule): the same stopping rule,
// page kinds and walls as the login window. No script runs in the page's own world: the scroll
// and the story viewer's "next" run in a world of their own.
//
// The engine runs in a private temporary profile folder (0700, removed at the end; one left by a
// killed run is removed at the next start), with the cookies of a Netscape cookies file for the
// page's host only, set through the protocol in memory (the file is never written). Its output
// goes to a log inside that folder, never to the terminal; its last lines explain a failure.
// Network proxies follow http_proxy / https_proxy / all_proxy / no_proxy as the HTTP client's do.
//
// Threads: Collect runs on the calling thread and blocks until the collect has ended; one
// Collect at a time per collector. Each collector has its own engine process, ended with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sites/PageCollector.h"

struct ST_HEADLESSOPTIONS {
    std::string strCookieFile; // Netscape cookies file to read ("" or missing: no cookies)
    int nStallMs = 60000;      // a page load that makes no progress this long fails
    // A query of the page still unanswered this long ends the collect as failed (what came
    // before is kept): a late page is waited for, one that never comes is not.
    int nQueryWaitMs = 120000;
    int nWidth = 1280, nHeight = 1000;
    // Told once what the engine runs without (its sandbox, as root); null: not told.
    std::function<void(const std::string&)> fnNotice{};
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
    // Process ids of the engines this process runs now (any collector).
    static std::vector<int> HelperProcesses();

    struct Engine;

  private:
    friend std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS&, std::string&);
    explicit CHeadlessCollector(const ST_HEADLESSOPTIONS& opt);

    ST_HEADLESSOPTIONS m_Opt;
    std::unique_ptr<Engine> m_pEngine;
    ST_COLLECTSTATS m_Stats;
};

// The line to say once when the engine runs without its sandbox ("" when it has it): as root
// Chromium's sandbox cannot start.
std::string EngineSandboxNote();

// A collector with its engine started and the cookies of strCookieFile (a missing file gives
// none), or null with strError set when the engine cannot start ("the browser engine is not
// installed: apt install chromium", or what failed).
std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS& opt,
                                                          std::string& strError);
std::unique_ptr<IPageCollector> MakeHeadlessCollector(const std::string& strCookieFile,
                                                      std::string& strError);
