// A small stand-in for the photo service on 127.0.0.1, built in the test from page texts, plus
// a working state wired to recording hooks.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/WorkState.h"
#include "support/RecordingHooks.h"
#include "text/StringCtrl.h"

// Loopback servers must be reached directly, whatever proxy the machine running the tests uses.
inline const bool g_bSitesNoProxy = [] {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy"})
        unsetenv(v);
    return true;
}();

// One post as the service's pages show it. An empty display address leaves the key out.
inline std::string Node(const std::string& id, const std::string& code, const std::string& caption,
                        const std::string& display, bool video = false)
{
    // The date, the 1080x1080 dimensions and owner id 42 are fixed. The id, code, caption and
    // display text go in without escaping, so callers must pass text that is already valid inside
    // a JSON string.
    std::string s = "{\"id\": \"" + id + "\", \"code\": \"" + code + "\", \"date\": 1480000000, " +
                    "\"dimensions\": {\"height\": 1080, \"width\": 1080}, ";
    if (!caption.empty())
        s += "\"caption\": \"" + caption + "\", ";
    s += "\"owner\": {\"id\": \"42\"}, \"is_video\": " + std::string(video ? "true" : "false");
    if (!display.empty())
        s += ", \"display_src\": \"" + display + "\"";
    return s + "}";
}

inline std::string Page(const std::string& owner, const std::string& endCursor,
                        const std::vector<std::string>& nodes)
{
    // Every page claims a count of 9 and `has_next_page` true, whatever nodes it holds. The nodes
    // are joined with ", ", so nodes a and b give `"nodes": [a, b]`.
    std::string s =
        "{\"user\": {\"owner\": {\"id\": \"" + owner +
        "\"}, \"media\": {\"count\": 9, \"page_info\": " + "{\"has_next_page\": true, \"end_cursor\": \"" +
        endCursor + "\"}, \"nodes\": [";
    for (size_t i = 0; i < nodes.size(); ++i)
        s += (i ? ", " : "") + nodes[i];
    return s + "]}}}";
}

// Handlers run on the server thread while the test reads results from its own thread, so every
// field the handlers touch is guarded by `m_mx`.
class CFakeInstagram {
  public:
    struct Seen {
        std::string strPath, strBody, strToken, strReferer;
    };

    CFakeInstagram()
    {
        // Every hit is counted and sets the csrftoken cookie, failures included. After
        // `SetProfile(s, 2)` the first two hits get the failure answer and the third gets the
        // page.
        m_svr.Get("/alice", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            m_nProfileHits++;
            res.set_header("Set-Cookie", "csrftoken=tok123; Path=/");
            if (m_nSyntaxErrors > 0) {
                --m_nSyntaxErrors;
                res.set_content("{\"message\": \"syntax error\", \"status\": \"fail\"}", "application/json");
                return;
            }
            res.set_content(m_strProfile, "text/html; charset=utf-8");
        });
        // Answers pair with queries by arrival order: the i-th query gets the i-th queued answer,
        // and any query past the queue gets "{}".
        m_svr.Post("/query/", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            m_Queries.push_back(
                {req.path, req.body, req.get_header_value("x-csrftoken"), req.get_header_value("referer")});
            size_t i = m_Queries.size() - 1;
            res.set_content(i < m_QueryAnswers.size() ? m_QueryAnswers[i] : std::string("{}"),
                            "application/json");
        });
        // Each view is recorded as "code?taken-by&__a"; for example /p/ABC/?taken-by=alice&__a=1
        // records "ABC?alice&1". A code with no stored answer gets 404.
        m_svr.Get(R"(/p/([^/]+)/)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            m_Views.push_back(req.matches[1].str() + "?" + req.get_param_value("taken-by") + "&" +
                              req.get_param_value("__a"));
            auto it = m_ViewAnswers.find(req.matches[1].str());
            if (it == m_ViewAnswers.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/json");
        });
        m_svr.Get(R"(/pic/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m_mx);
            m_nPictureHits++;
            // The body ends with the requested path, so each picture's content differs by its
            // address.
            res.set_content("\xFF\xD8\xFF\xE0 picture " + req.matches[1].str(), "image/jpeg");
        });
        // One request per connection, so stopping never waits out an idle kept-alive one.
        m_svr.set_keep_alive_max_count(1);
        // Binding before listening fixes the port, so `Root()` is valid as soon as the constructor
        // returns. The wait loop keeps a test from sending requests before the server accepts
        // them.
        m_nPort = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CFakeInstagram()
    {
        // `stop()` must come first: `listen_after_bind` blocks the thread until the server stops,
        // so joining first would hang.
        m_svr.stop();
        m_thread.join();
    }

    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    std::u16string Root16() const { return FromUtf8(Root()); }

    // Setting a profile also resets the number of failure answers still to give.
    void SetProfile(std::string s, int nSyntaxErrors = 0)
    {
        std::lock_guard lk(m_mx);
        m_strProfile = std::move(s);
        m_nSyntaxErrors = nSyntaxErrors;
    }
    void AddQueryAnswer(std::string s)
    {
        std::lock_guard lk(m_mx);
        m_QueryAnswers.push_back(std::move(s));
    }
    void SetView(const std::string& code, std::string s)
    {
        std::lock_guard lk(m_mx);
        m_ViewAnswers[code] = std::move(s);
    }
    // Returns a copy taken under the lock, so the test can read it while the server keeps
    // recording.
    std::vector<Seen> Queries()
    {
        std::lock_guard lk(m_mx);
        return m_Queries;
    }
    std::vector<std::string> Views()
    {
        std::lock_guard lk(m_mx);
        return m_Views;
    }
    int ProfileHits()
    {
        std::lock_guard lk(m_mx);
        return m_nProfileHits;
    }
    int PictureHits()
    {
        std::lock_guard lk(m_mx);
        return m_nPictureHits;
    }

  private:
    httplib::Server m_svr;
    int m_nPort = 0;
    std::thread m_thread;
    std::mutex m_mx;
    std::string m_strProfile;
    int m_nSyntaxErrors = 0;
    int m_nProfileHits = 0, m_nPictureHits = 0;
    std::vector<std::string> m_QueryAnswers;
    std::map<std::string, std::string> m_ViewAnswers;
    std::vector<Seen> m_Queries;
    std::vector<std::string> m_Views;
};

// Recording hooks that also keep the typed outcome events.
class CEventHooks : public RecordingHooks {
  public:
    using RecordingHooks::RecordingHooks;
    void OnDownEvent(const ST_DOWNEVENT& ev) override
    {
        std::lock_guard lk(m_mxEvents);
        m_vecEvents.push_back(ev);
    }
    // Returns a filtered copy in arrival order; the stored list is left unchanged.
    std::vector<ST_DOWNEVENT> Events(EDownEvent eKind) const
    {
        std::lock_guard lk(m_mxEvents);
        std::vector<ST_DOWNEVENT> v;
        for (const ST_DOWNEVENT& ev : m_vecEvents)
            if (ev.eKind == eKind)
                v.push_back(ev);
        return v;
    }

  private:
    // Marked mutable so the const `Events` can still lock it.
    mutable std::mutex m_mxEvents;
    std::vector<ST_DOWNEVENT> m_vecEvents;
};

// A working state on a fresh settings folder with first-run settings, its hooks attached.
class CSitesState {
  public:
    // `m_st` is declared before `m_hooks`, so it is already constructed when its address is passed
    // to the hooks.
    CSitesState() : m_hooks(&m_st)
    {
        char tmpl[] = "/tmp/albumora-sites-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a literal.
        m_dir = ::mkdtemp(tmpl);
        m_st.m_strAppDir = FromUtf8(m_dir.string() + "/");
        m_st.m_pHooks = &m_hooks;
        m_st.m_nSiteType = 17;
        m_st.m_bReady = 1;
        ::LoadSoftDat(m_st.m_SoftDat, m_st.m_strAppDir);
        // Output goes under the temporary folder, so the destructor's removal also cleans up
        // downloaded files.
        Job().strFolder = FromUtf8(m_dir.string() + "/out/");
        Job().hNotifyWnd = &m_hooks;
    }
    ~CSitesState()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_dir, ec);
    }
    CWorkState& St() { return m_st; }
    ST_DOWNJOB& Job() { return *m_st.g_pJob; }
    RecordingHooks& Hooks() { return m_hooks; }
    std::vector<ST_DOWNEVENT> Events(EDownEvent eKind) const { return m_hooks.Events(eKind); }
    const std::filesystem::path& Dir() const { return m_dir; }
    std::u16string Dir16(const std::string& sub = "") const { return FromUtf8((m_dir / sub).string()); }

    // An album whose profile page is at strUrl.
    int AddAlbum(const std::u16string& strName, const std::u16string& strUrl)
    {
        ST_PERLISTRECORD rec;
        rec.strName = strName;
        rec.strAlbumUrl = strUrl;
        // The value returned by the list's `AddAlbum`, less one, is what callers use as the album
        // index for the list's other calls.
        return m_st.m_pAlbumList->AddAlbum(rec) - 1;
    }

  private:
    // Declaration order matters: `m_st` must precede `m_hooks`, which holds its address.
    std::filesystem::path m_dir;
    CWorkState m_st;
    CEventHooks m_hooks;
};
