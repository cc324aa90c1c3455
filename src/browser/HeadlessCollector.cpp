/*
 * Collects a page's items by driving a headless Chromium over DevTools. CHeadlessCollector owns
 * one Engine (process, protocol client, temporary profile folder, presented agent) and starts a
 * new one when it has died; each Collect builds a CCollectRun that opens a fresh browser context
 * and page, navigates, and turns network and page events into calls on a CCollectSession, which
 * decides what is collected and when the collect ends. The run's loop reads events, checks the
 * stall and query waits, and after each pause the session chooses runs a step script, until End
 * fixes one result. Engines' pids sit in a mutex-guarded set read by HelperProcesses.
 */
#include "browser/HeadlessCollector.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "browser/DevToolsClient.h"
#include "browser/EngineFinder.h"
#include "core/WorkState.h"
#include "net/CookieStore.h"
#include "net/Url.h"
#include "sites/CollectRule.h"
#include "sites/Collected.h"
#include "text/StringCtrl.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Profile folders are named by this prefix, the owning process's pid and a random suffix, which
// lets RemoveLeftProfiles tell whose a folder is.
constexpr char kProfilePrefix[] = "albumora-engine-";

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Engines this process runs now, for HelperProcesses.
std::mutex s_mxPids;
// Guarded by s_mxPids: Engine::Start inserts a pid once the process runs and Engine::Stop erases
// it.
std::set<int> s_setPids;

fs::path TempRoot()
{
    const char* psz = std::getenv("TMPDIR");
    // TMPDIR when set and non-empty, else /tmp; mkdtemp and the cleanup both use this root.
    return psz && *psz ? fs::path(psz) : fs::path("/tmp");
}

// Profile folders that a killed run left (its process gone), removed before a new one is made.
void RemoveLeftProfiles()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TempRoot(), ec)) {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(kProfilePrefix, 0) != 0)
            continue;
        // atoi reads the leading digits: "albumora-engine-1234-Ab3xYz" gives 1234; a name without
        // digits gives 0 and is skipped.
        const int nPid = std::atoi(strName.c_str() + std::strlen(kProfilePrefix));
        struct stat st {};
        // lstat so a symbolic link is never followed; only real directories owned by this user are
        // considered.
        if (nPid <= 0 || lstat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid() || !S_ISDIR(st.st_mode))
            continue;
        // Kept when the pid is this process, is alive, or kill fails for another reason than ESRCH
        // (the process exists but is not ours); only a folder whose process is gone is removed.
        if (nPid == getpid() || kill(nPid, 0) == 0 || errno != ESRCH)
            continue;
        fs::remove_all(entry.path(), ec);
    }
}

// The last lines of the engine's log, for a failure's detail.
std::string LogTail(const std::string& strLogFile, size_t nLines = 4)
{
    std::ifstream in(strLogFile);
    std::deque<std::string> lines;
    for (std::string strLine; std::getline(in, strLine);) {
        // The launcher's own harmless complaint and the bus noise say nothing about the failure.
        if (strLine.empty() || strLine.find("unexpected operator") != std::string::npos ||
            strLine.find("Failed to connect to the bus") != std::string::npos)
            continue;
        // Each line is cut to 300 bytes, and only the last nLines kept lines remain in the deque.
        lines.push_back(strLine.substr(0, 300));
        if (lines.size() > nLines)
            lines.pop_front();
    }
    std::string str;
    for (const std::string& s : lines)
        str += (str.empty() ? "" : " | ") + s;
    return str;
}

// Chromium's proxy switches from the environment the HTTP client follows.
std::vector<std::string> ProxyArgs()
{
    auto Env = [](std::initializer_list<const char*> names) -> std::string {
        for (const char* psz : names)
            if (const char* v = std::getenv(psz); v && *v)
                return v;
        return {};
    };
    const std::string strAll = Env({"all_proxy", "ALL_PROXY"});
    const std::string strHttp = Env({"http_proxy"}); // curl ignores HTTP_PROXY (CGI safety)
    const std::string strHttps = Env({"https_proxy", "HTTPS_PROXY"});
    std::string strNo = Env({"no_proxy", "NO_PROXY"});
    // No proxy variable at all, or no_proxy "*" (bypass everything): the engine is told to connect
    // directly rather than use a system proxy.
    if ((strAll.empty() && strHttp.empty() && strHttps.empty()) || strNo == "*")
        return {"--no-proxy-server"};
    std::string strRules;
    // Scheme proxies win over all_proxy: http_proxy=h:1 and https_proxy=s:2 give
    // "http=h:1;https=s:2"; only all_proxy gives its value unchanged for every scheme.
    if (!strHttp.empty() || !strHttps.empty()) {
        if (!strHttp.empty())
            strRules += "http=" + strHttp;
        if (!strHttps.empty())
            strRules += (strRules.empty() ? "" : ";") + ("https=" + strHttps);
    } else {
        strRules = strAll;
    }
    std::vector<std::string> vec{"--proxy-server=" + strRules};
    if (!strNo.empty()) {
        // The bypass list as Chromium takes it, separated by semicolons: "a.com,b.org" becomes
        // "a.com;b.org".
        std::replace(strNo.begin(), strNo.end(), ',', ';');
        vec.push_back("--proxy-bypass-list=" + strNo);
    }
    return vec;
}

// The cookies of a Netscape cookies file for strHost, unexpired, as the protocol takes them.
json CookiesFor(const std::string& strFile, const std::string& strHost)
{
    json list = json::array();
    if (strFile.empty())
        return list;
    std::ifstream in(strFile, std::ios::binary);
    // Expiry is in seconds since the epoch; 0 marks a session cookie, which is always kept.
    const int64_t nNow = static_cast<int64_t>(time(nullptr));
    for (std::string strLine; std::getline(in, strLine);) {
        // Files written with CRLF line ends parse like plain ones.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        ST_COOKIE c;
        if (!ParseCookieLine(strLine, c) || (c.nExpires != 0 && c.nExpires <= nNow))
            continue;
        // Only the web root's own cookies go into the engine, by the store's one matching rule.
        if (!CookieMatchesHost(c, strHost))
            continue;
        json j = {{"name", c.strName},   {"value", c.strValue},     {"path", c.strPath.empty() ? "/" : c.strPath},
                  {"secure", c.bSecure}, {"httpOnly", c.bHttpOnly}, {"domain", (c.bSubdomains ? "." : "") + c.strDomain}};
        // Only persistent cookies get "expires"; without it the engine keeps the cookie for the
        // session.
        if (c.nExpires != 0)
            j["expires"] = c.nExpires;
        // Chromium refuses a cookie marked None that is not secure (WebKit writes such for plain
        // http pages); without the mark it takes the engine's default, as the browser that set it did.
        if ((c.strSameSite == "None" && c.bSecure) || c.strSameSite == "Lax" || c.strSameSite == "Strict")
            j["sameSite"] = c.strSameSite;
        list.push_back(std::move(j));
    }
    return list;
}

std::string HostOf(const std::u16string& strUrl)
{
    TUrlParts<char16_t> url;
    if (!SplitUrl(strUrl, url))
        return {};
    std::string strHost = ToUtf8(std::u16string(url.authority));
    // Credentials before the last '@' are dropped: "user:pw@host:8080" gives "host".
    if (const size_t n = strHost.rfind('@'); n != std::string::npos)
        strHost.erase(0, n + 1);
    // A bracketed IPv6 host loses its brackets and port: "[::1]:443" gives "::1".
    if (!strHost.empty() && strHost.front() == '[')
        return strHost.substr(1, strHost.find(']') - 1);
    return strHost.substr(0, strHost.find(':'));
}

std::string PathOf(const std::string& strUrl)
{
    const size_t nScheme = strUrl.find("://");
    const size_t nPath = strUrl.find('/', nScheme == std::string::npos ? 0 : nScheme + 3);
    if (nPath == std::string::npos)
        return "/";
    return strUrl.substr(nPath, strUrl.find_first_of("?#", nPath) - nPath);
}

std::string HeaderOf(const json& headers, const char* pszName)
{
    if (!headers.is_object())
        return {};
    // Header names match without regard to case; a value that is not a string is passed over.
    for (const auto& [key, value] : headers.items())
        if (strcasecmp(key.c_str(), pszName) == 0 && value.is_string())
            return value.get<std::string>();
    return {};
}

std::string Base64Decode(const std::string& str)
{
    static const std::string kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four input characters give three bytes: nBits goes -2, 4 (first byte out, then -4), 2
    // (second byte, -6), 0 (third byte, -8). Characters outside the alphabet, '=' padding among
    // them, are skipped.
    int nVal = 0, nBits = -8;
    for (char c : str) {
        const size_t n = kChars.find(c);
        if (n == std::string::npos)
            continue;
        nVal = (nVal << 6) + static_cast<int>(n);
        nBits += 6;
        if (nBits >= 0) {
            out.push_back(static_cast<char>((nVal >> nBits) & 0xFF));
            nBits -= 8;
        }
    }
    return out;
}

} // namespace

// One running engine: its process and pipe, its profile folder and the agent it presents.
struct CHeadlessCollector::Engine {
    std::unique_ptr<CDevToolsClient> pClient;
    std::string strProfileDir, strLogFile, strUserAgent;
    int nPid = 0;

    ~Engine() { Stop(); }

    bool Start(const ST_HEADLESSOPTIONS& opt, std::string& strError)
    {
        // The finder's own message, saying what is missing, is passed through.
        const std::string strExe = MakeEngineFinder()->Find(strError);
        if (strExe.empty())
            return false;
        // Folders of killed runs go before this run adds its own.
        RemoveLeftProfiles();
        // mkdtemp replaces the trailing XXXXXX in place, hence the writable buffer.
        std::string strTemplate = (TempRoot() / (kProfilePrefix + std::to_string(getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(strTemplate.data())) { // mode 0700
            strError = "the browser engine's profile folder could not be made: " + std::string(std::strerror(errno));
            return false;
        }
        strProfileDir = strTemplate;
        strLogFile = strProfileDir + "/engine.log";
        std::vector<std::string> vecArgs = {"--headless",
                                            "--remote-debugging-pipe",
                                            "--user-data-dir=" + strProfileDir,
                                            "--no-first-run",
                                            "--no-default-browser-check",
                                            "--disable-gpu",
                                            "--disable-background-networking",
                                            "--disable-component-update",
                                            "--disable-sync",
                                            "--disable-extensions",
                                            "--mute-audio",
                                            "--password-store=basic",
                                            // The address bar's popups are pages of their own, each
                                            // in a renderer (about 100 MB together), even headless.
                                            "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup",
                                            "--window-size=" + std::to_string(opt.nWidth) + "," +
                                                std::to_string(opt.nHeight)};
        // As root the engine's sandbox cannot start; anyone else keeps it.
        if (geteuid() == 0)
            vecArgs.push_back("--no-sandbox");
        for (const std::string& s : ProxyArgs())
            vecArgs.push_back(s);
        // No first tab: each collect opens its page in a context of its own, and an idle tab would
        // keep a renderer of its own.
        vecArgs.push_back("--no-startup-window");
        // Everything the engine writes stays in its profile folder.
        const std::vector<std::string> vecEnv = {"HOME=" + strProfileDir, "XDG_CONFIG_HOME=" + strProfileDir + "/config",
                                                 "XDG_CACHE_HOME=" + strProfileDir + "/cache",
                                                 "XDG_DATA_HOME=" + strProfileDir + "/data"};
        auto pPipe = MakeDevToolsPipe();
        if (!pPipe->Start(strExe, vecArgs, vecEnv, strLogFile, strError)) {
            // Stop here removes the profile folder just made; no pid is recorded yet.
            Stop();
            return false;
        }
        nPid = pPipe->Pid();
        {
            std::lock_guard lock(s_mxPids);
            // Registered before the first command, so HelperProcesses sees the engine while it is
            // still starting.
            s_setPids.insert(nPid);
        }
        pClient = std::make_unique<CDevToolsClient>(std::move(pPipe));
        // The first command doubles as the start check: an engine that does not answer within 30 s
        // fails, with its log's tail in the message.
        const json version = pClient->Call("Browser.getVersion", json::object(), "", strError, 30000);
        if (version.is_null()) {
            strError = "the browser engine (" + strExe + ") did not start: " + strError;
            if (const std::string strTail = LogTail(strLogFile); !strTail.empty())
                strError += " (" + strTail + ")";
            Stop();
            return false;
        }
        // The page sees an ordinary browser's agent.
        strUserAgent = version.value("userAgent", std::string());
        // Every occurrence of the 14-character "HeadlessChrome" becomes "Chrome"; the search
        // restarts from the start and ends because "Chrome" never contains it.
        for (size_t n = strUserAgent.find("HeadlessChrome"); n != std::string::npos;
             n = strUserAgent.find("HeadlessChrome"))
            strUserAgent.replace(n, 14, "Chrome");
        // The note is empty unless running as root, so a notice is sent only then.
        if (opt.fnNotice)
            if (const std::string strNote = EngineSandboxNote(); !strNote.empty())
                opt.fnNotice(strNote);
        return true;
    }

    // False before Start succeeds and once the pipe has closed; Collect uses it to start a new
    // engine.
    bool Alive() const { return pClient && !pClient->Closed(); }

    void Stop()
    {
        if (pClient) {
            // A close request only while the pipe still works; the pipe's Stop then gives the
            // engine 3 s before killing its group.
            if (!pClient->Closed())
                pClient->Post("Browser.close", json::object(), "");
            pClient->Pipe().Stop(3000);
            pClient.reset();
        }
        // The pid leaves the set whether the engine exited or was killed.
        if (nPid) {
            std::lock_guard lock(s_mxPids);
            s_setPids.erase(nPid);
            nPid = 0;
        }
        if (!strProfileDir.empty()) {
            std::error_code ec;
            // Removed last, once the process is gone, so the engine no longer writes into the
            // folder while it is deleted.
            fs::remove_all(strProfileDir, ec);
            strProfileDir.clear();
        }
    }
};

namespace {

// One collect: a fresh browser context and page, driven by the shared session until it ends.
class CCollectRun {
  public:
    // m_Opt and m_fnProgress are references to the caller's objects and must outlive the run; the
    // session is built from the page's web origin and m_Requested from the address asked for.
    CCollectRun(CHeadlessCollector::Engine& engine, const ST_HEADLESSOPTIONS& opt, const std::u16string& strPageUrl,
                const std::atomic<uint8_t>* pbyDownState, const std::function<void(int)>& fnProgress)
        : m_Engine(engine), m_Client(*engine.pClient), m_Opt(opt), m_strPageUrl(strPageUrl),
          m_pbyDownState(pbyDownState), m_fnProgress(fnProgress), m_Session(WebOrigin(strPageUrl)),
          m_Requested(ClassifyInstagramAddress(strPageUrl))
    {
    }

    // Close runs even when Open failed, so a context made before the failure is disposed; nWallMs
    // covers the whole run. The result is moved out, so Run is for one call.
    ST_COLLECTRESULT Run()
    {
        m_nStart = NowMs();
        m_nLastProgress = m_nStart;
        if (Open())
            Loop();
        Close();
        m_Stats.nWallMs = NowMs() - m_nStart;
        return std::move(m_Result);
    }

    ST_COLLECTSTATS m_Stats;

  private:
    // nStart times an item query for the query wait; bQuery marks those queries; nStatus and
    // nRetryAfterSec come from the response.
    struct ST_REQUEST {
        std::string strUrl, strPath;
        bool bQuery = false;
        int nStatus = 0;
        int nRetryAfterSec = 0;
        int64_t nStart = 0;
    };

    json Call(const std::string& strMethod, const json& params, std::string& strError, int nTimeoutMs = 30000)
    {
        // Page-level commands go to the attached page's session.
        return m_Client.Call(strMethod, params, m_strSession, strError, nTimeoutMs);
    }

    bool Open()
    {
        std::string strError;
        // Browser-level steps (no session) in order: a context, a blank page in it, then an
        // attachment; each runs only if the previous one answered, and strError keeps the first
        // failure.
        json r = m_Client.Call("Target.createBrowserContext", json::object(), "", strError);
        if (!r.is_null())
            m_strContext = r.value("browserContextId", std::string());
        if (!r.is_null())
            r = m_Client.Call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", m_strContext}}, "",
                              strError);
        if (!r.is_null()) {
            m_strTarget = r.value("targetId", std::string());
            // flatten makes the page's messages come over the same pipe tagged with its session
            // id, which OnEvent filters on.
            r = m_Client.Call("Target.attachToTarget", {{"targetId", m_strTarget}, {"flatten", true}}, "", strError);
        }
        if (!r.is_null()) {
            m_strSession = r.value("sessionId", std::string());
            const std::string strHost = HostOf(m_strPageUrl);
            for (const auto& [strMethod, params] : std::vector<std::pair<std::string, json>>{
                     {"Network.enable", {{"maxResourceBufferSize", 64 << 20}, {"maxTotalBufferSize", 256 << 20}}},
                     {"Page.enable", json::object()},
                     {"Network.setUserAgentOverride", {{"userAgent", m_Engine.strUserAgent}}},
                     {"Network.setCookies", {{"cookies", CookiesFor(m_Opt.strCookieFile, strHost)}}}}) {
                if (Call(strMethod, params, strError).is_null()) {
                    r = nullptr;
                    break;
                }
            }
            // Its reply waits for the page's answer: the loop watches the load instead.
            if (!r.is_null() && !m_Client.Post("Page.navigate", {{"url", ToUtf8(m_strPageUrl)}}, m_strSession)) {
                strError = "the browser engine has ended";
                r = nullptr;
            }
        }
        if (r.is_null()) {
            End(ECollectEnd::Failed, "the browser engine could not open the page: " + strError);
            return false;
        }
        m_strFrame = m_strTarget; // a page's main frame has its target's id
        return true;
    }

    void Close()
    {
        // Only when a context was made and the engine still answers, waiting at most 10 s.
        if (!m_strContext.empty() && !m_Client.Closed()) {
            std::string strError;
            m_Client.Call("Target.disposeBrowserContext", {{"browserContextId", m_strContext}}, "", strError, 10000);
        }
    }

    void Loop()
    {
        while (!m_bEnded) {
            const int64_t nNow = NowMs();
            // A stop is noticed within one turn, about 100 ms at most while the event wait is the
            // longest step.
            if (m_pbyDownState && m_pbyDownState->load() == DOWN_STOP_ASKED) {
                End(ECollectEnd::Stopped);
                break;
            }
            // A pause that has run out is handled first; continue rechecks the stop before
            // anything else.
            if (m_nPauseUntil && nNow >= m_nPauseUntil) {
                OnPauseEnd();
                continue;
            }
            CheckWaits(nNow);
            if (m_bEnded)
                break;
            int nWait = 100;
            // The event wait never outlasts the pause: 40 ms left in the pause gives a 40 ms wait.
            if (m_nPauseUntil)
                nWait = static_cast<int>(std::clamp<int64_t>(m_nPauseUntil - nNow, 0, 100));
            bool bClosed = false;
            const json ev = m_Client.NextEvent(nWait, bClosed);
            // Reported only once the queued events are drained, so the events before the close
            // were handled.
            if (bClosed) {
                std::string strDetail = "the browser engine ended during the collect";
                if (const std::string strTail = LogTail(m_Engine.strLogFile); !strTail.empty())
                    strDetail += " (" + strTail + ")";
                End(ECollectEnd::Failed, strDetail);
                break;
            }
            if (!ev.is_null())
                OnEvent(ev);
        }
    }

    void CheckWaits(int64_t nNow)
    {
        // No progress for nStallMs before the load counts as done: with items already collected
        // the page is treated as loaded and stepped; otherwise the run fails.
        if (!m_bLoaded && nNow - m_nLastProgress > m_Opt.nStallMs) {
            if (m_bStarted && m_Session.IsCollecting() && m_Session.Count() > 0) {
                // The items are there but some resource keeps the load open: step on.
                m_bLoaded = true;
                Step();
                SchedulePause();
            } else {
                End(ECollectEnd::Failed,
                    "the page did not load: no progress for " + std::to_string(m_Opt.nStallMs / 1000) + " s");
            }
            return;
        }
        int nPending = 0;
        // Only item queries are counted; any one older than nQueryWaitMs ends the run, and the
        // rest are handed to the session as the pending count.
        for (const auto& [id, req] : m_mapRequests) {
            if (!req.bQuery)
                continue;
            ++nPending;
            if (nNow - req.nStart > m_Opt.nQueryWaitMs) {
                End(ECollectEnd::Failed, "a query of the page had no answer within " +
                                             std::to_string(m_Opt.nQueryWaitMs / 1000) +
                                             " s: the page is only partly collected");
                return;
            }
        }
        m_Session.SetPendingQueries(nPending);
    }

    void OnEvent(const json& ev)
    {
        // Events of other sessions are ignored, except the detachment of this run's own page,
        // which ends it.
        if (ev.value("sessionId", std::string()) != m_strSession) {
            if (ev.value("method", std::string()) == "Target.detachedFromTarget" &&
                ev["params"].value("sessionId", std::string()) == m_strSession)
                End(ECollectEnd::Failed, "the browser engine's page ended");
            return;
        }
        const std::string strMethod = ev.value("method", std::string());
        const json& p = ev.contains("params") ? ev["params"] : json::object();
        if (strMethod == "Network.requestWillBeSent")
            OnRequest(p);
        else if (strMethod == "Network.responseReceived")
            OnResponse(p);
        else if (strMethod == "Network.loadingFinished")
            OnFinished(p.value("requestId", std::string()));
        else if (strMethod == "Network.loadingFailed")
            OnFailed(p);
        else if (strMethod == "Page.frameNavigated") {
            const json& frame = p.contains("frame") ? p["frame"] : json::object();
            // Only the main frame's navigation counts; a frame with a parent is a subframe.
            if (frame.value("id", std::string()) == m_strFrame && !frame.contains("parentId"))
                OnCommitted(frame.value("url", std::string()), frame.value("loaderId", std::string()));
        } else if (strMethod == "Page.navigatedWithinDocument") {
            if (p.value("frameId", std::string()) == m_strFrame)
                m_strUrl = FromUtf8(p.value("url", std::string()));
        } else if (strMethod == "Page.loadEventFired") {
            m_nLastProgress = NowMs();
            // Only the first load after the page was accepted counts; later load events just mark
            // progress.
            if (!m_bLoaded && m_bStarted && m_Session.IsCollecting()) {
                m_bLoaded = true;
                // The first step at once: a login wall shows before any pause.
                Step();
                if (!m_bEnded)
                    SchedulePause();
            }
        } else if (strMethod == "Inspector.targetCrashed") {
            End(ECollectEnd::Failed, "the browser engine's page crashed");
        }
    }

    void OnRequest(const json& p)
    {
        if (p.value("frameId", std::string()) != m_strFrame)
            return; // other frames add nothing
        m_nLastProgress = NowMs();
        const std::string strId = p.value("requestId", std::string());
        const std::string strUrl = p.contains("request") ? p["request"].value("url", std::string()) : "";
        // Documents are kept apart in m_mapDocs; before the page is accepted, a document address
        // that is a wall or another site ends the run before it commits.
        if (p.value("type", std::string()) == "Document") {
            if (!m_bStarted) {
                // The page's own document, possibly redirected: a wall or another site shows here.
                if (const std::optional<ECollectEnd> wall = WallOfPage(FromUtf8(strUrl)))
                    End(*wall);
                else if (!IsOnWebHost(FromUtf8(strUrl), m_Session.WebRoot()))
                    End(ECollectEnd::Failed, "the page went to another site: " + strUrl);
            }
            ST_REQUEST& req = m_mapDocs[strId];
            req.strUrl = strUrl;
            req.strPath = PathOf(strUrl);
            return;
        }
        // Non-document requests off the web host are never tracked, so their answers never reach
        // the session.
        if (!IsOnWebHost(FromUtf8(strUrl), m_Session.WebRoot()))
            return;
        ST_REQUEST& req = m_mapRequests[strId];
        req.strUrl = strUrl;
        req.strPath = PathOf(strUrl);
        req.bQuery = IsItemQueryPath(req.strPath);
        req.nStart = NowMs();
    }

    // Requests are searched before documents; bDoc tells which map the entry is in.
    ST_REQUEST* Find(const std::string& strId, bool& bDoc)
    {
        bDoc = false;
        if (auto it = m_mapRequests.find(strId); it != m_mapRequests.end())
            return &it->second;
        if (auto it = m_mapDocs.find(strId); it != m_mapDocs.end()) {
            bDoc = true;
            return &it->second;
        }
        return nullptr;
    }

    void OnResponse(const json& p)
    {
        bool bDoc = false;
        ST_REQUEST* pReq = Find(p.value("requestId", std::string()), bDoc);
        if (!pReq || !p.contains("response"))
            return;
        m_nLastProgress = NowMs();
        const json& resp = p["response"];
        pReq->nStatus = resp.value("status", 0);
        const std::string strRetry = HeaderOf(resp.value("headers", json::object()), "Retry-After");
        // Only a delay in seconds of up to six digits is taken ("120" gives 120); a date form is
        // ignored.
        if (!strRetry.empty() && std::all_of(strRetry.begin(), strRetry.end(), ::isdigit) && strRetry.size() < 7)
            pReq->nRetryAfterSec = std::atoi(strRetry.c_str());
    }

    std::string Body(const std::string& strId)
    {
        std::string strError;
        const json r = Call("Network.getResponseBody", {{"requestId", strId}}, strError);
        // Empty when the engine cannot return the body.
        if (r.is_null())
            return {};
        std::string strBody = r.value("body", std::string());
        // Binary bodies come base64-encoded and are decoded here.
        return r.value("base64Encoded", false) ? Base64Decode(strBody) : strBody;
    }

    void OnFinished(const std::string& strId)
    {
        bool bDoc = false;
        ST_REQUEST* pReq = Find(strId, bDoc);
        if (!pReq)
            return;
        m_nLastProgress = NowMs();
        if (bDoc) {
            // Read now (the engine drops a document's body once another replaces it), handed over
            // once the document is committed.
            m_mapDocBodies[strId] = Body(strId);
            // A document already committed is fed now; otherwise OnCommitted feeds it.
            if (strId == m_strCommittedLoader)
                FeedDocument(strId);
            return;
        }
        // Copied before the erase, since pReq points into the map.
        const ST_REQUEST req = *pReq;
        const std::string strBody = Body(strId);
        m_mapRequests.erase(strId);
        // Answers before the page was accepted or after the end are read and dropped.
        if (!m_bStarted || m_bEnded)
            return;
        HandleMessage(m_Session.OnAnswer(m_strUrl, req.strPath, req.nStatus, strBody, req.nRetryAfterSec));
    }

    void OnFailed(const json& p)
    {
        const std::string strId = p.value("requestId", std::string());
        bool bDoc = false;
        ST_REQUEST* pReq = Find(strId, bDoc);
        if (!pReq)
            return;
        const bool bCanceled = p.value("canceled", false);
        const std::string strText = p.value("errorText", std::string());
        if (bDoc) {
            // Before the page is accepted, a real failure of its document ends the run; a cancel
            // or net::ERR_ABORTED does not.
            if (!m_bStarted && !bCanceled && strText != "net::ERR_ABORTED")
                End(ECollectEnd::Failed, "the page did not load: " + strText);
            m_mapDocs.erase(strId);
            return;
        }
        const ST_REQUEST req = *pReq;
        m_mapRequests.erase(strId);
        // A failed, uncancelled query reaches the session as status 0 with an empty body.
        if (m_bStarted && !m_bEnded && !bCanceled)
            HandleMessage(m_Session.OnAnswer(m_strUrl, req.strPath, 0, {}, 0));
    }

    void OnCommitted(const std::string& strUrl8, const std::string& strLoader)
    {
        if (m_bEnded)
            return;
        const std::u16string strUrl = FromUtf8(strUrl8);
        m_strUrl = strUrl;
        m_strCommittedLoader = strLoader;
        // The new document has no isolated world yet: Step runs no script until
        // createIsolatedWorld below answers.
        m_nContext = 0;
        if (m_bStarted) {
            if (std::optional<ECollectEnd> end = m_Session.OnNavigated(strUrl)) {
                // After the start the session decides: its Stopped means the page left and ends
                // the run Failed; a wall or a viewer's end keeps its own end.
                if (*end == ECollectEnd::Stopped)
                    End(ECollectEnd::Failed, "the page left for " + strUrl8);
                else // a wall, or the story viewer's end
                    End(*end, m_Session.LastDetail());
                return;
            }
        } else {
            // The blank page the target was made with commits before the navigation and is
            // ignored.
            if (strUrl8 == "about:blank")
                return;
            bool bDoc = false;
            // Found by the loader id, which the engine also uses as the document request's id.
            const ST_REQUEST* pReq = Find(strLoader, bDoc);
            const int nStatus = pReq ? pReq->nStatus : 0;
            const std::u16string strRoot = m_Session.WebRoot();
            // The checks in order: another site, no collectable page (a login or a check), 404,
            // 429 with its Retry-After, any other status of 400 or more, a page other than the one
            // asked for; only then does the collect start.
            const ST_IGADDRESS page = CollectPageAddress(strUrl, strRoot);
            if (!IsOnWebHost(strUrl, strRoot)) {
                End(ECollectEnd::Failed, "the page went to another site: " + strUrl8);
            } else if (page.eKind == EIgKind::None) {
                End(WallOfPage(strUrl).value_or(ECollectEnd::LoginWall)); // sent to a login or a check
            } else if (nStatus == 404) {
                End(ECollectEnd::NotFound);
            } else if (nStatus == 429) {
                m_Result.nRetryAfterSec = pReq ? pReq->nRetryAfterSec : 0;
                End(ECollectEnd::RateLimited);
            } else if (nStatus >= 400) {
                End(ECollectEnd::Failed, "the page answered HTTP " + std::to_string(nStatus));
            } else if (!SameInstagramPage(page, m_Requested)) {
                End(ECollectEnd::Failed, "the page went to another page: " + strUrl8);
            } else {
                m_Session.OnNavigated(strUrl);
                m_Session.Start(strUrl);
                m_bStarted = true;
            }
            if (m_bEnded)
                return;
        }
        std::string strError;
        // Step scripts run in this named world in the main frame, apart from the page's own
        // scripts.
        const json r = Call("Page.createIsolatedWorld", {{"frameId", m_strFrame}, {"worldName", "albumora"}}, strError);
        if (!r.is_null())
            m_nContext = r.value("executionContextId", 0);
        // A body that finished before the commit is fed now; one finishing later is fed from
        // OnFinished.
        if (m_mapDocBodies.count(strLoader))
            FeedDocument(strLoader);
    }

    void FeedDocument(const std::string& strLoader)
    {
        // The body is taken out of the map, so each document is fed at most once.
        const std::string strBody = std::move(m_mapDocBodies[strLoader]);
        m_mapDocBodies.erase(strLoader);
        bool bDoc = false;
        const ST_REQUEST* pReq = Find(strLoader, bDoc);
        // Dropped when the document's request entry is gone, before the start, or after the end.
        if (!pReq || !m_bStarted || m_bEnded)
            return;
        HandleMessage(m_Session.OnAnswer(m_strUrl, pReq->strPath, pReq->nStatus, strBody, pReq->nRetryAfterSec));
    }

    void HandleMessage(CCollectSession::EMessage e)
    {
        switch (e) {
        // Both end the run with the session's own end and detail.
        case CCollectSession::EMessage::Wall:
        case CCollectSession::EMessage::Ended:
            End(m_Session.LastEnd(), m_Session.LastDetail());
            break;
        case CCollectSession::EMessage::Items:
            Progress();
            break;
        case CCollectSession::EMessage::Ignored:
            break;
        }
    }

    void Progress()
    {
        const int n = m_Session.Count();
        // m_nReported starts at -1, so the first Items message always reports, even a count of 0;
        // afterwards only a changed count is reported.
        if (n != m_nReported && m_Session.IsCollecting()) {
            m_nReported = n;
            // m_nStepAt is set by Step and cleared here, so each step's load time is counted once.
            if (m_nStepAt) {
                // The first new items after a step: how long the page took to load them.
                const int64_t nMs = NowMs() - m_nStepAt;
                m_Stats.nLoadMsTotal += nMs;
                m_Stats.nLoadMsMax = std::max(m_Stats.nLoadMsMax, nMs);
                ++m_Stats.nLoads;
                m_nStepAt = 0;
            }
            if (m_fnProgress)
                m_fnProgress(n);
        }
    }

    // One step (a scroll, or the story viewer's "next") in the engine's own world; the messages
    // it returns go to the session as the login window's would.
    void Step()
    {
        ++m_Stats.nScrolls;
        m_nStepAt = NowMs();
        // Without an isolated world the step is counted and timed, but no script runs.
        if (!m_nContext)
            return;
        std::string strError;
        // Runs as a user gesture, waiting at most 15 s for the script's value.
        const json r = Call("Runtime.evaluate",
                            {{"expression", m_Session.StepScript()}, {"contextId", m_nContext}, {"returnByValue", true},
                             {"userGesture", true}},
                            strError, 15000);
        if (r.is_null() || !r.contains("result"))
            return;
        // The value is lines, each handed to the session as a message: "a\nb" gives "a" then "b",
        // and a trailing newline adds no empty message; handling stops once a message ends the
        // run.
        const std::string strOut = r["result"].value("value", std::string());
        size_t nPos = 0;
        while (nPos < strOut.size() && !m_bEnded) {
            size_t nEnd = strOut.find('\n', nPos);
            if (nEnd == std::string::npos)
                nEnd = strOut.size();
            HandleMessage(m_Session.OnMessage(m_strUrl, strOut.substr(nPos, nEnd - nPos)));
            nPos = nEnd + 1;
        }
    }

    void SchedulePause()
    {
        m_nPauseStart = NowMs();
        // The session chooses each pause's length.
        m_nPauseUntil = m_nPauseStart + m_Session.NextPauseMs();
    }

    void OnPauseEnd()
    {
        m_nPauseUntil = 0;
        m_Stats.nPausedMs += NowMs() - m_nPauseStart;
        m_nPauseStart = 0;
        // The pending count is refreshed, and a stall or query wait may end the run, before the
        // session decides on the next step.
        CheckWaits(NowMs()); // the pending count as it is now
        if (m_bEnded)
            return;
        // False from OnPause means the session ends the collect with its own end and detail.
        if (m_Session.OnPause()) {
            Step();
            if (!m_bEnded)
                SchedulePause();
        } else {
            End(m_Session.LastEnd(), m_Session.LastDetail());
        }
    }

    void End(ECollectEnd eEnd, const std::string& strDetail = "")
    {
        // The first End wins: later events, steps and Close calls cannot change the result.
        if (m_bEnded)
            return;
        m_bEnded = true;
        // Kept because the session's result replaces m_Result below; it is restored when the
        // session gives none.
        const int nRetryAfter = m_Result.nRetryAfterSec;
        if (m_bStarted) {
            // The session's rule has the last word (a lost page makes a complete end Failed).
            m_Session.End(eEnd);
            m_Result = m_Session.Result();
            if (!strDetail.empty() && m_Result.strDetail.empty())
                m_Result.strDetail = strDetail;
            if (eEnd == ECollectEnd::Failed && m_Result.eEnd != ECollectEnd::Failed) {
                m_Result.eEnd = ECollectEnd::Failed; // the engine's failure, not the rule's
                m_Result.strDetail = strDetail;
            }
        } else {
            m_Result.eEnd = eEnd;
            m_Result.strDetail = strDetail;
        }
        if (m_Result.nRetryAfterSec == 0)
            m_Result.nRetryAfterSec = nRetryAfter;
        // A wall or an unknown page holds nothing to trust.
        if (m_Result.eEnd == ECollectEnd::LoginWall || m_Result.eEnd == ECollectEnd::NotFound ||
            m_Result.eEnd == ECollectEnd::SecurityCheck) {
            m_Result.vecItems.clear();
            m_Result.nCollectedPosts = 0;
        }
        // Only a failure keeps a detail; a failure without one gets the generic text.
        if (m_Result.eEnd != ECollectEnd::Failed)
            m_Result.strDetail.clear();
        else if (m_Result.strDetail.empty())
            m_Result.strDetail = "the collect failed";
        if (m_nPauseStart) // a stop inside a pause: the time waited so far was paused too
            m_Stats.nPausedMs += NowMs() - m_nPauseStart;
        // Clearing the pause stops Loop from calling OnPauseEnd after the end.
        m_nPauseStart = m_nPauseUntil = 0;
    }

    CHeadlessCollector::Engine& m_Engine;
    CDevToolsClient& m_Client;
    const ST_HEADLESSOPTIONS& m_Opt;
    std::u16string m_strPageUrl;
    const std::atomic<uint8_t>* m_pbyDownState;
    const std::function<void(int)>& m_fnProgress;
    CCollectSession m_Session;
    const ST_IGADDRESS m_Requested; // the page asked for
    ST_COLLECTRESULT m_Result;

    // m_strCommittedLoader is the loader of the document now committed, matched against document
    // request ids.
    std::string m_strContext, m_strTarget, m_strSession, m_strFrame, m_strCommittedLoader;
    std::u16string m_strUrl; // the address the page shows now
    int m_nContext = 0;      // the isolated world of the current document
    // Both keyed by the engine's request id: answered requests are erased, documents stay until
    // they fail.
    std::map<std::string, ST_REQUEST> m_mapRequests, m_mapDocs;
    // Document bodies read at loadingFinished, waiting for their document's commit.
    std::map<std::string, std::string> m_mapDocBodies;
    bool m_bStarted = false, m_bLoaded = false, m_bEnded = false;
    int64_t m_nStart = 0, m_nLastProgress = 0, m_nPauseStart = 0, m_nPauseUntil = 0, m_nStepAt = 0;
    int m_nReported = -1;
};

} // namespace

std::string EngineSandboxNote()
{
    // Non-empty exactly when Engine::Start adds --no-sandbox.
    return geteuid() == 0 ? "running as root: the browser engine runs without its sandbox (--no-sandbox)" : "";
}

std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS& opt, std::string& strError)
{
    std::unique_ptr<CHeadlessCollector> p(new CHeadlessCollector(opt));
    p->m_pEngine = std::make_unique<CHeadlessCollector::Engine>();
    // A start failure gives null with strError set by Start.
    if (!p->m_pEngine->Start(opt, strError))
        return nullptr;
    return p;
}

std::unique_ptr<IPageCollector> MakeHeadlessCollector(const std::string& strCookieFile, std::string& strError)
{
    ST_HEADLESSOPTIONS opt;
    opt.strCookieFile = strCookieFile;
    // Default options apart from the cookie file.
    return MakeHeadlessCollector(opt, strError);
}

CHeadlessCollector::CHeadlessCollector(const ST_HEADLESSOPTIONS& opt) : m_Opt(opt) {}

CHeadlessCollector::~CHeadlessCollector() = default;

ST_COLLECTRESULT CHeadlessCollector::Collect(const std::u16string& strPageUrl, const std::u16string&,
                                             const std::atomic<uint8_t>* pbyDownState,
                                             const std::function<void(int)>& fnProgress)
{
    // An engine that died (killed, crashed) is started anew for the next page.
    if (!m_pEngine || !m_pEngine->Alive()) {
        std::string strError;
        m_pEngine = std::make_unique<Engine>();
        // A failed start leaves no engine, so the next Collect tries again; the result carries
        // only the error as detail.
        if (!m_pEngine->Start(m_Opt, strError)) {
            m_pEngine.reset();
            ST_COLLECTRESULT result;
            result.strDetail = strError;
            return result;
        }
    }
    CCollectRun run(*m_pEngine, m_Opt, strPageUrl, pbyDownState, fnProgress);
    ST_COLLECTRESULT result = run.Run();
    // Only the latest run's statistics are kept.
    m_Stats = run.m_Stats;
    return result;
}

std::vector<int> CHeadlessCollector::HelperProcesses()
{
    std::vector<int> vec;
    std::lock_guard lock(s_mxPids);
    for (int nPid : s_setPids) {
        std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
        std::string strStat;
        std::getline(in, strStat);
        // The state field follows the last ')', since the command name may hold parentheses: "123
        // (chrome) S ..." gives 'S' and the pid is listed; 'Z' (a zombie) or an unreadable stat
        // leaves it out.
        const size_t nClose = strStat.rfind(')');
        if (nClose != std::string::npos && nClose + 2 < strStat.size() && strStat[nClose + 2] != 'Z')
            vec.push_back(nPid);
    }
    return vec;
}
