#include "browser/HeadlessCollector.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include "core/WorkState.h"
#include "net/CookieStore.h"
#include "sites/CollectRule.h"
#include "sites/Collected.h"
#include "text/StringCtrl.h"

namespace {

// Collectors alive in the process (the helper processes are shared among them).
std::atomic<int> s_nLiveCollectors{0};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The one thread the engine runs on. WebKit binds itself to the thread (and its default main
// context) where it first runs, so the thread lives as long as the process and every collector
// uses it.
class CEngineThread {
  public:
    // The started thread, or null with strError when the engine's backend cannot start.
    static CEngineThread* Get(std::string& strError)
    {
        static CEngineThread* s_p = nullptr;
        static std::string s_strError;
        static std::once_flag once;
        std::call_once(once, [] {
            auto* p = new CEngineThread;
            if (p->Start(s_strError))
                s_p = p;
            // On failure the object is leaked with its ended thread: nothing refers to it.
        });
        strError = s_strError;
        return s_p;
    }

    // Runs fn on the engine thread and waits for it.
    void Run(const std::function<void()>& fn)
    {
        if (std::this_thread::get_id() == m_id) {
            fn();
            return;
        }
        struct Call {
            const std::function<void()>* pFn;
            std::promise<void> done;
        } call{&fn, {}};
        g_main_context_invoke_full(
            m_pContext, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* c = static_cast<Call*>(p);
                (*c->pFn)();
                c->done.set_value();
                return G_SOURCE_REMOVE;
            },
            &call, nullptr);
        call.done.get_future().wait();
    }

    GMainContext* Context() const { return m_pContext; }

  private:
    bool Start(std::string& strError)
    {
        std::promise<std::string> ready;
        std::thread t([this, &ready] {
            // The engine's helper processes inherit this thread's signal mask: a Ctrl-C in the
            // terminal reaches the whole process group, and must stop the run through the
            // program's own handler rather than kill the page under it.
            sigset_t setInterrupt;
            sigemptyset(&setInterrupt);
            sigaddset(&setInterrupt, SIGINT);
            pthread_sigmask(SIG_BLOCK, &setInterrupt, nullptr);
            m_pContext = g_main_context_new();
            g_main_context_push_thread_default(m_pContext);
            m_id = std::this_thread::get_id();
            // The fdo backend with its shared-memory export: no display, no EGL, no GPU.
            if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
                ready.set_value("the browser engine's backend libWPEBackend-fdo-1.0.so.1 is not installed "
                                "(Debian package libwpebackend-fdo-1.0-1)");
                return;
            }
            if (!wpe_fdo_initialize_shm()) {
                ready.set_value("the browser engine's backend could not start");
                return;
            }
            GMainLoop* pLoop = g_main_loop_new(m_pContext, FALSE);
            ready.set_value("");
            g_main_loop_run(pLoop);
        });
        strError = ready.get_future().get();
        if (!strError.empty()) {
            t.join();
            return false;
        }
        t.detach(); // runs until the process ends
        return true;
    }

    GMainContext* m_pContext = nullptr;
    std::thread::id m_id;
};

// The proxy settings the HTTP client follows (libcurl's environment variables), for the engine.
void ApplyProxyEnvironment(WebKitWebsiteDataManager* pManager)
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
    const std::string strNo = Env({"no_proxy", "NO_PROXY"});
    if ((strAll.empty() && strHttp.empty() && strHttps.empty()) || strNo == "*") {
        webkit_website_data_manager_set_network_proxy_settings(pManager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                               nullptr);
        return;
    }
    std::vector<std::string> vecIgnore;
    size_t nPos = 0;
    while (nPos <= strNo.size() && !strNo.empty()) {
        size_t nEnd = strNo.find(',', nPos);
        if (nEnd == std::string::npos)
            nEnd = strNo.size();
        std::string strHost = strNo.substr(nPos, nEnd - nPos);
        strHost.erase(0, strHost.find_first_not_of(" \t"));
        strHost.erase(strHost.find_last_not_of(" \t") + 1);
        if (!strHost.empty())
            vecIgnore.push_back(strHost);
        nPos = nEnd + 1;
    }
    std::vector<const char*> vecPtrs;
    for (const std::string& s : vecIgnore)
        vecPtrs.push_back(s.c_str());
    vecPtrs.push_back(nullptr);
    WebKitNetworkProxySettings* pSettings =
        webkit_network_proxy_settings_new(strAll.empty() ? nullptr : strAll.c_str(), vecPtrs.data());
    if (!strHttp.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(pSettings, "http", strHttp.c_str());
    if (!strHttps.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(pSettings, "https", strHttps.c_str());
    webkit_website_data_manager_set_network_proxy_settings(pManager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           pSettings);
    webkit_network_proxy_settings_free(pSettings);
}

// The cookies of a Netscape cookies file, unexpired, as the engine takes them.
std::vector<SoupCookie*> ReadCookies(const std::string& strFile)
{
    std::vector<SoupCookie*> vec;
    if (strFile.empty())
        return vec;
    std::ifstream in(strFile, std::ios::binary);
    const int64_t nNow = static_cast<int64_t>(time(nullptr));
    std::string strLine;
    while (std::getline(in, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        ST_COOKIE c;
        if (!ParseCookieLine(strLine, c) || (c.nExpires != 0 && c.nExpires <= nNow))
            continue;
        const std::string strDomain = (c.bSubdomains ? "." : "") + c.strDomain;
        SoupCookie* p = soup_cookie_new(c.strName.c_str(), c.strValue.c_str(), strDomain.c_str(),
                                        c.strPath.empty() ? "/" : c.strPath.c_str(), -1);
        if (c.nExpires != 0) {
            GDateTime* pWhen = g_date_time_new_from_unix_utc(c.nExpires);
            soup_cookie_set_expires(p, pWhen);
            g_date_time_unref(pWhen);
        }
        soup_cookie_set_secure(p, c.bSecure);
        soup_cookie_set_http_only(p, c.bHttpOnly);
        if (c.strSameSite == "None")
            soup_cookie_set_same_site_policy(p, SOUP_SAME_SITE_POLICY_NONE);
        else if (c.strSameSite == "Strict")
            soup_cookie_set_same_site_policy(p, SOUP_SAME_SITE_POLICY_STRICT);
        vec.push_back(p);
    }
    return vec;
}

// The exportable's own data. Its frames may still arrive after the collect has returned (the view
// goes when the engine lets go of it), so the data lives as long as the exportable, not the run.
struct ST_EXPORTHOLDER {
    wpe_view_backend_exportable_fdo* pExp = nullptr;
};

// A view's shared-memory frames are not shown anywhere: hand each back at once, so the engine
// goes on drawing (it waits for the frame-complete call).
void OnExportShm(void* pData, wpe_fdo_shm_exported_buffer* pBuffer)
{
    wpe_view_backend_exportable_fdo* pExp = static_cast<ST_EXPORTHOLDER*>(pData)->pExp;
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(pExp, pBuffer);
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(pExp);
}

void OnExportBuffer(void* pData, wl_resource* pBuffer)
{
    wpe_view_backend_exportable_fdo* pExp = static_cast<ST_EXPORTHOLDER*>(pData)->pExp;
    wpe_view_backend_exportable_fdo_dispatch_release_buffer(pExp, pBuffer);
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(pExp);
}

const wpe_view_backend_exportable_fdo_client kExportClient = {OnExportBuffer, nullptr, OnExportShm, nullptr,
                                                              nullptr};

} // namespace

// The engine objects of one collector (engine thread only).
struct CHeadlessCollector::Engine {
    WebKitWebsiteDataManager* pManager = nullptr;
    WebKitWebContext* pContext = nullptr;
};

namespace {

// One collect on the engine thread: a fresh view on the collector's context, driven by the
// shared session until it ends.
class CCollectRun {
  public:
    CCollectRun(CHeadlessCollector::Engine& engine, const ST_HEADLESSOPTIONS& opt,
                const std::u16string& strPageUrl, const std::u16string& strProfile,
                const std::atomic<uint8_t>* pbyDownState, const std::function<void(int)>& fnProgress,
                std::promise<void>& done)
        : m_Engine(engine), m_Opt(opt), m_strPageUrl(strPageUrl), m_strProfile(strProfile),
          m_pbyDownState(pbyDownState), m_fnProgress(fnProgress), m_Done(done),
          m_Session(WebOrigin(strPageUrl)), m_Requested(ClassifyInstagramAddress(strPageUrl))
    {
    }

    void Begin()
    {
        m_nStart = NowMs();
        m_nLastProgress = m_nStart;
        m_pUserContent = webkit_user_content_manager_new();
        g_signal_connect(m_pUserContent, "script-message-received::albumoraMedia",
                         G_CALLBACK(OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(m_pUserContent, kCollectMessageHandler);
        WebKitUserScript* pScript =
            webkit_user_script_new(m_Session.CaptureScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_pUserContent, pScript);
        webkit_user_script_unref(pScript);

        auto* pHolder = new ST_EXPORTHOLDER;
        pHolder->pExp =
            wpe_view_backend_exportable_fdo_create(&kExportClient, pHolder, m_Opt.nWidth, m_Opt.nHeight);
        wpe_view_backend* pBackend = wpe_view_backend_exportable_fdo_get_view_backend(pHolder->pExp);
        // A shown page: some pages load more only while visible.
        wpe_view_backend_add_activity_state(pBackend, wpe_view_activity_state_visible |
                                                          wpe_view_activity_state_focused |
                                                          wpe_view_activity_state_in_window);
        WebKitWebViewBackend* pViewBackend = webkit_web_view_backend_new(
            pBackend,
            [](gpointer p) {
                auto* pHolder = static_cast<ST_EXPORTHOLDER*>(p);
                wpe_view_backend_exportable_fdo_destroy(pHolder->pExp);
                delete pHolder;
            },
            pHolder);
        WebKitSettings* pSettings = webkit_settings_new();
        // Only the JSON counts: pictures would cost memory and bandwidth for nothing.
        webkit_settings_set_auto_load_images(pSettings, FALSE);
        m_pView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", pViewBackend, "web-context",
                                               m_Engine.pContext, "user-content-manager", m_pUserContent,
                                               "settings", pSettings, nullptr));
        g_object_unref(pSettings);
        g_signal_connect(m_pView, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(m_pView, "load-failed", G_CALLBACK(OnLoadFailed), this);
        g_signal_connect(m_pView, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
        g_signal_connect(m_pView, "web-process-terminated", G_CALLBACK(OnTerminated), this);
        m_nPoll = AddTimeout(100, [](gpointer p) { return static_cast<CCollectRun*>(p)->Poll(); });
        webkit_web_view_load_uri(m_pView, ToUtf8(m_strPageUrl).c_str());
    }

    ST_COLLECTRESULT m_Result;
    ST_COLLECTSTATS m_Stats;

  private:
    guint AddTimeout(int nMs, GSourceFunc fn)
    {
        GSource* pSource = g_timeout_source_new(static_cast<guint>(nMs));
        g_source_set_callback(pSource, fn, this, nullptr);
        const guint nId = g_source_attach(pSource, g_main_context_get_thread_default());
        g_source_unref(pSource);
        return nId;
    }
    static void RemoveSource(guint& nId)
    {
        if (nId) {
            if (GSource* p = g_main_context_find_source_by_id(g_main_context_get_thread_default(), nId))
                g_source_destroy(p);
            nId = 0;
        }
    }
    std::u16string Uri() const
    {
        const char* psz = m_pView ? webkit_web_view_get_uri(m_pView) : nullptr;
        return psz ? FromUtf8(psz) : std::u16string();
    }

    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* pResult, gpointer pData)
    {
        auto* self = static_cast<CCollectRun*>(pData);
        JSCValue* pValue = webkit_javascript_result_get_js_value(pResult);
        if (self->m_bEnded || !pValue || !jsc_value_is_string(pValue))
            return;
        gchar* psz = jsc_value_to_string(pValue);
        if (!psz)
            return;
        const std::string strMessage(psz);
        g_free(psz);
        switch (self->m_Session.OnMessage(self->Uri(), strMessage)) {
        case CCollectSession::EMessage::Wall:
            self->End(ECollectEnd::LoginWall);
            break;
        case CCollectSession::EMessage::Items:
            self->Progress();
            break;
        case CCollectSession::EMessage::Ended:
            self->End(self->m_Session.LastEnd(), self->m_Session.LastDetail());
            break;
        case CCollectSession::EMessage::Ignored:
            break;
        }
    }

    void Progress()
    {
        const int n = m_Session.Count();
        if (n != m_nReported && m_Session.IsCollecting()) {
            m_nReported = n;
            if (m_nScrollAt) {
                // The first new items after a scroll: how long the page took to load them.
                const int64_t nMs = NowMs() - m_nScrollAt;
                m_Stats.nLoadMsTotal += nMs;
                m_Stats.nLoadMsMax = std::max(m_Stats.nLoadMsMax, nMs);
                ++m_Stats.nLoads;
                m_nScrollAt = 0;
            }
            if (m_fnProgress)
                m_fnProgress(n);
        }
    }

    static void OnLoadChanged(WebKitWebView* pView, WebKitLoadEvent eEvent, gpointer pData)
    {
        auto* self = static_cast<CCollectRun*>(pData);
        if (self->m_bEnded)
            return;
        self->m_nLastProgress = NowMs();
        if (eEvent == WEBKIT_LOAD_COMMITTED)
            self->OnCommitted();
        else if (eEvent == WEBKIT_LOAD_FINISHED && !self->m_bLoaded && self->m_Session.IsCollecting()) {
            self->m_bLoaded = true;
            // The first step at once: a login wall shows before any pause.
            self->Scroll();
            self->SchedulePause();
        }
    }

    void OnCommitted()
    {
        const std::u16string strUri = Uri();
        if (m_bStarted) {
            if (std::optional<ECollectEnd> end = m_Session.OnNavigated(strUri)) {
                if (*end == ECollectEnd::Stopped)
                    End(ECollectEnd::Failed, "the page left for " + ToUtf8(strUri));
                else // a wall, or the story viewer's end
                    End(*end, m_Session.LastDetail());
            }
            return;
        }
        m_bStarted = true;
        WebKitWebResource* pResource = webkit_web_view_get_main_resource(m_pView);
        WebKitURIResponse* pResponse = pResource ? webkit_web_resource_get_response(pResource) : nullptr;
        const unsigned nStatus = pResponse ? webkit_uri_response_get_status_code(pResponse) : 0;
        const std::u16string strRoot = m_Session.WebRoot();
        const ST_IGADDRESS page = CollectPageAddress(strUri, strRoot);
        if (!IsOnWebHost(strUri, strRoot))
            End(ECollectEnd::Failed, "the page went to another site: " + ToUtf8(strUri));
        else if (page.eKind == EIgKind::None)
            End(ECollectEnd::LoginWall); // sent to a login or a check
        else if (nStatus == 404)
            End(ECollectEnd::NotFound);
        else if (nStatus >= 400)
            End(ECollectEnd::Failed, "the page answered HTTP " + std::to_string(nStatus));
        else if (!SameInstagramPage(page, m_Requested))
            End(ECollectEnd::Failed, "the page went to another page: " + ToUtf8(strUri));
        else {
            m_Session.OnNavigated(strUri);
            m_Session.Start(strUri);
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* pszUri, GError* pError,
                                 gpointer pData)
    {
        auto* self = static_cast<CCollectRun*>(pData);
        // Cancelled: another navigation (a redirect by script) took its place.
        if (self->m_bEnded || g_error_matches(pError, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return TRUE;
        self->End(ECollectEnd::Failed,
                  std::string("the page did not load: ") + (pError ? pError->message : "?"));
        return TRUE; // no error page
    }

    static void OnProgress(GObject*, GParamSpec*, gpointer pData)
    {
        static_cast<CCollectRun*>(pData)->m_nLastProgress = NowMs();
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason eReason, gpointer pData)
    {
        auto* self = static_cast<CCollectRun*>(pData);
        self->End(ECollectEnd::Failed, eReason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                           ? "the browser engine's page process ran out of memory"
                                           : "the browser engine's page process ended");
    }

    gboolean Poll()
    {
        if (m_pbyDownState && m_pbyDownState->load() == DOWN_STOP_ASKED)
            End(ECollectEnd::Stopped);
        else if (!m_bLoaded && NowMs() - m_nLastProgress > m_Opt.nStallMs) {
            if (m_Session.IsCollecting() && m_Session.Count() > 0) {
                // The profile's items are there but some resource keeps the load open: scroll on.
                m_bLoaded = true;
                Scroll();
                SchedulePause();
            } else {
                End(ECollectEnd::Failed,
                    "the page did not load: no progress for " + std::to_string(m_Opt.nStallMs / 1000) + " s");
            }
        }
        if (m_bEnded) {
            m_nPoll = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    void Scroll()
    {
        ++m_Stats.nScrolls;
        m_nScrollAt = NowMs();
        webkit_web_view_run_javascript(m_pView, m_Session.StepScript(), nullptr, nullptr, nullptr);
    }

    void SchedulePause()
    {
        const int nMs = m_Session.NextPauseMs();
        m_nPauseStart = NowMs();
        m_nPause = AddTimeout(nMs, [](gpointer p) {
            auto* self = static_cast<CCollectRun*>(p);
            self->m_nPause = 0;
            self->m_Stats.nPausedMs += NowMs() - self->m_nPauseStart;
            self->m_nPauseStart = 0;
            if (self->m_Session.OnPause()) {
                self->Scroll();
                self->SchedulePause();
            } else if (!self->m_bEnded) {
                self->End(self->m_Session.LastEnd(), self->m_Session.LastDetail());
            }
            return G_SOURCE_REMOVE;
        });
    }

    void End(ECollectEnd eEnd, const std::string& strDetail = "")
    {
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_Session.End(eEnd);
        m_Result.eEnd = eEnd;
        m_Result.strDetail = strDetail;
        // A wall or an unknown page holds nothing to trust; a failure keeps what came before it.
        if (eEnd != ECollectEnd::LoginWall && eEnd != ECollectEnd::NotFound) {
            m_Result.vecItems = m_Session.Items();
            m_Result.strOwner = m_Session.Owner();
            m_Result.strTitle = m_Session.Title();
        }
        if (m_nPauseStart) // a stop inside a pause: the time waited so far was paused too
            m_Stats.nPausedMs += NowMs() - m_nPauseStart;
        m_Stats.nWallMs = NowMs() - m_nStart;
        // Called from the view's own signals: take it down once they have returned.
        AddTimeout(0, [](gpointer p) {
            static_cast<CCollectRun*>(p)->TearDown();
            return G_SOURCE_REMOVE;
        });
    }

    void TearDown()
    {
        RemoveSource(m_nPause);
        RemoveSource(m_nPoll);
        if (m_pView) {
            g_signal_handlers_disconnect_by_data(m_pView, this);
            webkit_web_view_stop_loading(m_pView);
            g_object_unref(m_pView); // its backend destroys the exportable
            m_pView = nullptr;
        }
        if (m_pUserContent) {
            g_signal_handlers_disconnect_by_data(m_pUserContent, this);
            webkit_user_content_manager_unregister_script_message_handler(m_pUserContent,
                                                                          kCollectMessageHandler);
            g_object_unref(m_pUserContent);
            m_pUserContent = nullptr;
        }
        m_Done.set_value();
    }

    CHeadlessCollector::Engine& m_Engine;
    const ST_HEADLESSOPTIONS& m_Opt;
    std::u16string m_strPageUrl, m_strProfile;
    const std::atomic<uint8_t>* m_pbyDownState;
    const std::function<void(int)>& m_fnProgress;
    std::promise<void>& m_Done;
    CCollectSession m_Session;
    const ST_IGADDRESS m_Requested; // the page asked for

    WebKitUserContentManager* m_pUserContent = nullptr;
    WebKitWebView* m_pView = nullptr;
    guint m_nPoll = 0, m_nPause = 0;
    bool m_bStarted = false, m_bLoaded = false, m_bEnded = false;
    int64_t m_nStart = 0, m_nLastProgress = 0, m_nPauseStart = 0, m_nScrollAt = 0;
    int m_nReported = -1;
};

} // namespace

std::unique_ptr<CHeadlessCollector> MakeHeadlessCollector(const ST_HEADLESSOPTIONS& opt,
                                                          std::string& strError)
{
    CEngineThread* pThread = CEngineThread::Get(strError);
    if (!pThread)
        return nullptr;
    std::unique_ptr<CHeadlessCollector> p(new CHeadlessCollector(opt));
    ++s_nLiveCollectors;
    auto pCookiesIn = std::make_shared<std::promise<void>>();
    auto fut = pCookiesIn->get_future();
    struct Pending {
        int n = 0;
        std::shared_ptr<std::promise<void>> pDone;
    };
    auto* pPending = new Pending{0, pCookiesIn};
    pThread->Run([&] {
        auto* e = new CHeadlessCollector::Engine;
        p->m_pEngine = e;
        // Ephemeral: cookies, caches and storage live in memory only. (A manager with data and
        // cache folders of its own still writes the engine's general storage under the user's
        // data folder.)
        e->pManager = webkit_website_data_manager_new_ephemeral();
        webkit_website_data_manager_set_itp_enabled(e->pManager, FALSE);
        ApplyProxyEnvironment(e->pManager);
        e->pContext = webkit_web_context_new_with_website_data_manager(e->pManager);
        webkit_web_context_set_cache_model(e->pContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        WebKitCookieManager* pCookies = webkit_website_data_manager_get_cookie_manager(e->pManager);
        webkit_cookie_manager_set_accept_policy(pCookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
        std::vector<SoupCookie*> vec = ReadCookies(opt.strCookieFile);
        pPending->n = static_cast<int>(vec.size()) + 1;
        auto Done = [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            auto* pp = static_cast<Pending*>(pData);
            if (pSource)
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(pSource), pResult, nullptr);
            if (--pp->n == 0) {
                pp->pDone->set_value();
                delete pp;
            }
        };
        for (SoupCookie* c : vec) {
            webkit_cookie_manager_add_cookie(pCookies, c, nullptr, Done, pPending);
            soup_cookie_free(c);
        }
        Done(nullptr, nullptr, pPending); // the count's own reference
    });
    if (!p->m_pEngine) {
        delete pPending;
        return nullptr;
    }
    // Bounded: an engine that never answers must not hang the caller.
    if (fut.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        strError = "the browser engine did not take the cookies within 30 s";
        return nullptr; // pPending stays with the engine, which may still answer
    }
    return p;
}

std::unique_ptr<IPageCollector> MakeHeadlessCollector(const std::string& strCookieFile, std::string& strError)
{
    ST_HEADLESSOPTIONS opt;
    opt.strCookieFile = strCookieFile;
    return MakeHeadlessCollector(opt, strError);
}

CHeadlessCollector::~CHeadlessCollector()
{
    if (!m_pEngine) {
        --s_nLiveCollectors;
        return;
    }
    std::string strError;
    CEngineThread* pThread = CEngineThread::Get(strError);
    pThread->Run([e = m_pEngine] {
        if (e->pContext)
            g_object_unref(e->pContext);
        if (e->pManager)
            g_object_unref(e->pManager);
    });
    // The helpers end once the engine has let them go; when the last collector goes, wait a
    // bounded time for them, then end those left.
    if (--s_nLiveCollectors == 0) {
        const int64_t nUntil = NowMs() + 5000;
        while (!HelperProcesses().empty() && NowMs() < nUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int nPid : HelperProcesses())
            kill(nPid, SIGKILL);
    }
    delete m_pEngine;
}

ST_COLLECTRESULT CHeadlessCollector::Collect(const std::u16string& strPageUrl,
                                             const std::u16string& strProfile,
                                             const std::atomic<uint8_t>* pbyDownState,
                                             const std::function<void(int)>& fnProgress)
{
    std::string strError;
    CEngineThread* pThread = CEngineThread::Get(strError);
    ST_COLLECTRESULT result;
    if (!pThread || !m_pEngine || !m_pEngine->pContext) {
        result.strDetail = strError.empty() ? "the browser engine is not running" : strError;
        return result;
    }
    std::promise<void> done;
    auto fut = done.get_future();
    CCollectRun run(*m_pEngine, m_Opt, strPageUrl, strProfile, pbyDownState, fnProgress, done);
    pThread->Run([&] { run.Begin(); });
    fut.wait();
    m_Stats = run.m_Stats;
    return std::move(run.m_Result);
}

std::vector<int> CHeadlessCollector::HelperProcesses()
{
    std::vector<int> vec;
    const std::string strParent = std::to_string(getpid());
    DIR* pDir = opendir("/proc");
    if (!pDir)
        return vec;
    while (dirent* pEntry = readdir(pDir)) {
        const int nPid = std::atoi(pEntry->d_name);
        if (nPid <= 0)
            continue;
        std::ifstream in("/proc/" + std::string(pEntry->d_name) + "/stat");
        std::string strStat;
        std::getline(in, strStat);
        // "pid (comm) state ppid ..."
        const size_t nOpen = strStat.find('('), nClose = strStat.rfind(')');
        if (nOpen == std::string::npos || nClose == std::string::npos)
            continue;
        const std::string strComm = strStat.substr(nOpen + 1, nClose - nOpen - 1);
        char cState = 0;
        int nParent = 0;
        if (std::sscanf(strStat.c_str() + nClose + 1, " %c %d", &cState, &nParent) != 2)
            continue;
        if (std::to_string(nParent) == strParent && strComm.rfind("WPE", 0) == 0 && cState != 'Z')
            vec.push_back(nPid);
    }
    closedir(pDir);
    return vec;
}
