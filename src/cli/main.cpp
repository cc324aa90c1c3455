// albumora-cli: the command-line front end. Lists each profile address and downloads its
// album through the same controller the window uses, with the terminal as its window.

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/CliBrowser.h"
#include "cli/CliHooks.h"
#include "cli/CliJson.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/CliSettings.h"
#include "cli/CliSummary.h"
#include "cli/CliText.h"
#include "controller/ChangeSource.h"
#include "core/WorkState.h"
#include "text/StringCtrl.h"

#ifndef ALBUMORA_VERSION
#define ALBUMORA_VERSION "unknown"
#endif

namespace {

std::atomic<int> g_nInterrupts{0};
std::atomic<int> g_nStopSignal{0}; // the first stop signal; the exit status is 128 + it

void OnStopSignal(int nSignal)
{
    int nNone = 0;
    g_nStopSignal.compare_exchange_strong(nNone, nSignal);
    // The first signal asks for an orderly stop (seen by the ticker); the second leaves at once.
    if (g_nInterrupts.fetch_add(1) >= 1)
        ::_exit(128 + g_nStopSignal.load());
}

std::u16string CurrentDir()
{
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return u"./";
    std::u16string s = FromUtf8(buf);
    EnsureTrailingSlash(s);
    return s;
}

// Relative folders are taken from the current directory, as a shell user expects.
std::u16string Absolute(std::u16string strPath)
{
    std::u16string strTrimmed = strPath;
    Trim(strTrimmed);
    if (strTrimmed.empty() || strTrimmed[0] == u'/')
        return strPath;
    // "a/../b" as the shell user means it, so the summary shows a plain path.
    return FromUtf8(std::filesystem::path(ToUtf8(CurrentDir() + strTrimmed)).lexically_normal().string());
}

// What a press of "获取相册" does for req's address; the download it starts is waited for too.
void RunAddress(CWorkState& st, CCliHooks& hooks, const ST_RUNREQUEST& req, int nIndex, int nTotal)
{
    const std::u16string& strAddress = req.strAddress;
    hooks.BeginAddress(strAddress, nIndex, nTotal);
    if (!HasHttpScheme(strAddress)) {
        hooks.Error(ToUtf8(strAddress) + Tr(": the address must begin with http:// or https://",
                                            "：地址需以 http:// 或 https:// 开头"));
    } else {
        st.m_pAlbumList->ClearAlbums();
        st.m_byListState = STATE_BUSY;
        std::thread list([&] { GetListFunc(st, req); });
        list.join();
        hooks.JoinDownload();
    }
    hooks.EndAddress();
}

} // namespace

int main(int argc, char** argv)
{
    SetCliChinese(CliChineseFromEnv());
    ST_CLIOPTIONS opt;
    std::string strError;
    switch (ParseCliOptions(argc, argv, opt, strError)) {
    case CliParse::Help:
        std::fputs(CliChinese() ? kCliUsageZh : kCliUsage, stdout);
        return kExitDone;
    case CliParse::Version:
        std::printf("albumora-cli %s (Gramvista)\n%s\n", ALBUMORA_VERSION, curl_version());
        return kExitDone;
    case CliParse::Usage:
        std::fprintf(stderr, "albumora-cli: %s\n", strError.c_str());
        return kExitUsage;
    case CliParse::Ok:
        break;
    }

    const std::u16string strAppDir = CliSettingsFolder(opt, strError);
    if (strAppDir.empty()) {
        std::fprintf(stderr, "albumora-cli: %s\n", strError.c_str());
        return kExitSetUp;
    }
    std::string strCookieNote;
    CCliSessionFile sessionFile;
    const bool bCookiesOk = opt.strCookiesFromBrowser
                                ? SetUpBrowserSession(opt, strAppDir, sessionFile, strError, strCookieNote)
                                : SetUpCliCookies(opt, strAppDir, strError, strCookieNote);
    if (!bCookiesOk) {
        std::fprintf(stderr, "albumora-cli: %s\n", strError.c_str());
        return kExitSetUp;
    }
    // Which account the run uses: said with -v and in the JSON summary.
    const std::string strAccount = CliSessionAccount(strAppDir);
    const std::string strSessionSource = opt.strCookiesFromBrowser ? ToUtf8(*opt.strCookiesFromBrowser)
                                         : opt.strCookies         ? std::string("cookies-file")
                                                                  : std::string("settings");

    CWorkState st;
    st.m_strAppDir = strAppDir;
    st.m_bIgnoreRecord = opt.bRedownload;
    CCliHooks hooks(st, opt, ::isatty(STDERR_FILENO) != 0);
    st.m_pHooks = &hooks;
    st.g_pJob->hNotifyWnd = &hooks;
    ST_SOFTDATDAMAGE damage;
    ::LoadSoftDat(st.m_SoftDat, strAppDir, &damage);
    if (damage.bDamaged)
        std::fprintf(stderr, "albumora-cli: %s\n", SoftDatDamageText(damage).c_str());
    st.m_nSiteType = SITE_INSTAGRAM;
    st.m_bReady = 1;
    // Said on stderr: under --json stdout holds JSON lines only.
    if (opt.bVerbose)
        std::fprintf(stderr, "%s%s\n%s\n%s%s\n", Tr("settings: ", "设置："), ToUtf8(strAppDir).c_str(),
                     strCookieNote.c_str(), Tr("account: ", "账号："),
                     strAccount.empty() ? Tr("none (not logged in)", "无（未登录）") : strAccount.c_str());

    // Limits given for this run must not contradict each other, nor the stored one they meet.
    if (opt.nMinSize || opt.nMaxSize) {
        const ST_DOWNPARAM& stored = st.CurDownParam();
        if (!SizeLimitsAgree(opt.nMinSize.value_or(stored.wMinSizeK), opt.nMaxSize.value_or(stored.wMaxSizeK),
                             strError)) {
            std::fprintf(stderr, "albumora-cli: %s\n", strError.c_str());
            return kExitUsage;
        }
    }

    // The engine starts only when a profile needs it: here with --browser, else at a route switch.
    // Ended before the summary, so that its time includes the engine's own end.
    std::optional<CCliBrowser> browser;
    browser.emplace(opt.strCookiesFromBrowser
                        ? sessionFile.Path()
                        : CliBrowserCookieFile(opt.strCookies ? &*opt.strCookies : nullptr, strAppDir),
                    [&hooks](const std::string& strLine) { hooks.Error(strLine); },
                    opt.bVerbose ? std::function<void(const std::string&)>([](const std::string& strLine) {
                        std::fprintf(stderr, "%s\n", strLine.c_str());
                    })
                                 : nullptr);
    st.m_pCollector = &*browser;
    st.m_bBrowserRoute = opt.bBrowser;
    if (opt.bBrowser && !browser->Ready())
        return kExitSetUp;

    // One request for the run: the save folder and the settings given on the command line.
    ST_RUNREQUEST run;
    run.over = RunOverridesOf(opt);
    std::u16string& strOutput = run.strFolder;
    if (opt.strOutput)
        strOutput = Absolute(*opt.strOutput);
    else if (std::u16string strNewest = SzGet(st.m_SoftDat.szPathHistory[0]); !strNewest.empty())
        strOutput = strNewest;
    else
        strOutput = CurrentDir();
    // A folder that cannot take a file is found now, not after the whole profile was listed.
    if (!ProbeSaveFolder(strOutput, strError)) {
        std::fprintf(stderr, "albumora-cli: %s\n", strError.c_str());
        return kExitSetUp;
    }

    // A service manager's stop and a closed terminal end the run as Ctrl-C does: what is in
    // flight is finished and the summary tells what is on disk.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(nSignal, &sa, nullptr);

    std::atomic<bool> bDone{false};
    std::thread ticker([&] {
        bool bStopHandled = false;
        while (!bDone.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (g_nInterrupts.load() > 0) {
                if (!bStopHandled) {
                    hooks.RequestStop(g_nStopSignal.load());
                    bStopHandled = true;
                }
                // The download thread sets state 1 at the start of every album; a stop asked
                // for just before must not be lost there.
                if (st.m_byDownState.load() == STATE_BUSY)
                    st.m_byDownState = DOWN_STOP_ASKED;
            }
            hooks.Tick();
        }
    });

    const int nTotal = static_cast<int>(opt.vecAddresses.size());
    for (int i = 0; i < nTotal && g_nInterrupts.load() == 0 && !hooks.StopRequested(); ++i) {
        ST_RUNREQUEST req = run;
        req.strAddress = opt.vecAddresses[i];
        Trim(req.strAddress);
        RunAddress(st, hooks, req, i, nTotal);
    }
    bDone = true;
    ticker.join();
    hooks.FinishOutput();
    // Every address's listing and download have ended; the engine goes now.
    st.m_pCollector = nullptr;
    browser.reset();

    const CCliTally::Totals tot = hooks.Tally().GetTotals();
    // A stop asked for through the hooks without a signal counts as Ctrl-C, as it always did.
    const int nSignal = g_nInterrupts.load() > 0 ? g_nStopSignal.load() : hooks.StopRequested() ? SIGINT : 0;
    const int nExit = CCliTally::ExitStatus(tot.vecOutcomes, nSignal);
    if (opt.bJson) {
        std::printf("%s\n",
                    WithSession(SummaryJson(tot, nExit, hooks.ElapsedSeconds()), strAccount, strSessionSource).c_str());
        std::fflush(stdout);
    } else {
        PrintSummary(stdout, tot, nExit, hooks.ElapsedSeconds());
    }
    return nExit;
}
