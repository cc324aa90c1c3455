#include "shell/DlgWebOpen.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "controls/ScreenFit.h"
#include "core/WorkState.h"
#include "grid/MyGridCtrl.h"
#include "net/CookieStore.h"
#include "shell/Clipboard.h"
#include "shell/CloseOnEscape.h"
#include "shell/VelloriaDlg.h"
#include "sites/Collected.h"
#include "sites/Instagram.h"
#include "sites/InstagramAddress.h"
#include "net/Url.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

WebKitWebView* NativeView(wxWebView* pBrowser)
{
    return pBrowser ? static_cast<WebKitWebView*>(pBrowser->GetNativeBackend()) : nullptr;
}

// A page message larger than the collect rule's bound is dropped unread.
constexpr gsize kMaxPageMessage = kMaxCollectMessageBytes;
// Messages up to this size are parsed at once; larger ones (and any behind them) on the
// window's parser thread, so the window never waits for a large answer.
constexpr size_t kInlineMessageBytes = 256u << 10;

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* pResult, gpointer pData)
{
    JSCValue* pValue = webkit_javascript_result_get_js_value(pResult);
    if (!pValue || !jsc_value_is_string(pValue))
        return;
    // The engine's own buffer: its size is checked before the program copies anything.
    GBytes* pBytes = jsc_value_to_string_as_bytes(pValue);
    if (!pBytes)
        return;
    gsize nSize = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(pBytes, &nSize));
    if (p && nSize > 0 && p[nSize - 1] == '\0')
        --nSize; // the engine's terminator, not the page's text
    if (p && nSize <= kMaxPageMessage)
        static_cast<CDlgWebOpen*>(pData)->OnPageMessage(std::string(p, nSize));
    else
        std::fprintf(stderr, "albumora: a page message of %zu bytes was dropped\n", static_cast<size_t>(nSize));
    g_bytes_unref(pBytes);
}

// The main window that owns the album list, wherever the login window was opened from.
CVelloriaDlg* FindMainWindow(wxWindow* pParent)
{
    if (auto* p = dynamic_cast<CVelloriaDlg*>(pParent))
        return p;
    for (wxWindow* pWin : wxTopLevelWindows)
        if (auto* p = dynamic_cast<CVelloriaDlg*>(pWin))
            return p;
    return nullptr;
}

// The site's scripts run in the engine's web process: it is confined (bubblewrap) like a
// browser's. Only before the first web process starts, so once, before the first view.
void EnableWebSandbox()
{
    static const bool s_bDone = [] {
        webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
        return true;
    }();
    (void)s_bDone;
}

} // namespace

void UseCookieFileForBrowser(wxWebView* pBrowser, const std::u16string& strAppDir)
{
    if (!pBrowser)
        return;
    if (GetCookieFilePath().empty()) {
        // Bind the HTTP client's store first, so closing the window can hand it the login.
        std::u16string strDir = strAppDir;
        if (strDir.empty()) {
            char szCwd[4096];
            if (!getcwd(szCwd, sizeof szCwd))
                return;
            strDir = FromUtf8(szCwd);
        }
        InitCookieStore(strDir);
    }
    const std::string strPath = ToUtf8(GetCookieFilePath());
    if (strPath.empty())
        return;
    // The engine would create a missing file with its own mode: the login it stores is private.
    PrepareCookieFileForBrowser();
    auto* pView = static_cast<WebKitWebView*>(pBrowser->GetNativeBackend());
    if (!pView)
        return;
    WebKitCookieManager* pManager = webkit_web_context_get_cookie_manager(webkit_web_view_get_context(pView));
    // Text form: the Netscape cookies file the HTTP client's cookie store reads.
    webkit_cookie_manager_set_persistent_storage(pManager, strPath.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    webkit_cookie_manager_set_accept_policy(pManager, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
}

// The window's parser thread: takes page messages in order, parses the JSON ones, and hands
// each back to the window on the UI thread, in the same order. It outlives the window if it must
// (a parse in progress); what it hands back then is dropped.
struct CDlgWebOpen::CParser {
    struct Job {
        unsigned nGeneration;
        std::u16string strPage;
        std::string strMessage;
        std::u16string strProfile; // the profile collected, for the post count its page states
    };
    std::mutex mtx;
    std::condition_variable cv;
    std::deque<Job> queue;
    bool bStop = false;
    // Cleared when the window goes; the UI thread reads it before touching the window.
    std::shared_ptr<std::atomic<bool>> pAlive = std::make_shared<std::atomic<bool>>(true);

    static void Run(std::shared_ptr<CParser> self, CDlgWebOpen* pWindow)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(self->mtx);
                self->cv.wait(lock, [&] { return self->bStop || !self->queue.empty(); });
                if (self->bStop)
                    return;
                job = std::move(self->queue.front());
                self->queue.pop_front();
            }
            auto pParsed = std::make_shared<ST_PARSEDMESSAGE>();
            pParsed->nGeneration = job.nGeneration;
            pParsed->strPage = std::move(job.strPage);
            if (job.strMessage.rfind("json:", 0) == 0) {
                const std::string_view strJson = std::string_view(job.strMessage).substr(5);
                pParsed->bJson = true;
                pParsed->json = ParseCollectJson(strJson, job.strProfile);
            } else {
                pParsed->strMessage = std::move(job.strMessage);
            }
            if (wxTheApp)
                wxTheApp->CallAfter([pAlive = self->pAlive, pWindow, pParsed] {
                    if (pAlive->load())
                        pWindow->OnParsedMessage(*pParsed);
                });
        }
    }
};

CDlgWebOpen::CDlgWebOpen(wxWindow* pParent, bool bModeless, const std::u16string& strAppDir)
    : wxDialog(pParent, wxID_ANY,
               wxT("登录成功后请将该登录窗口关闭，如果没有看到登录的地方，可将该窗口最大化"),
               wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX),
      m_bModeless(bModeless)
{
    auto Dlu = [this](int x, int y, int w, int h) {
        return wxRect(ConvertDialogToPixels(wxPoint(x, y)), ConvertDialogToPixels(wxSize(w, h)));
    };
    wxRect rc = Dlu(2, 4, 24, 9);
    new wxStaticText(this, wxID_ANY, wxT("网址："), rc.GetPosition(), rc.GetSize());
    rc = Dlu(27, 2, 410, 12);
    m_pUrl = new wxTextCtrl(this, IDC_URL, wxEmptyString, rc.GetPosition(), rc.GetSize(), wxTE_PROCESS_ENTER);
    rc = Dlu(438, 1, 32, 14);
    m_pOpen = new wxButton(this, IDC_OPEN, wxT("打开"), rc.GetPosition(), rc.GetSize());
    m_pOpen->SetDefault();
    rc = Dlu(472, 1, 60, 14);
    m_pCollect = new wxButton(this, IDC_COLLECT, wxT("收集本页图片"), rc.GetPosition(), rc.GetSize());
    rc = Dlu(534, 4, 70, 9);
    m_pCollectState = new wxStaticText(this, IDC_COLLECT_STATE, wxEmptyString, rc.GetPosition(), rc.GetSize(),
                                       wxST_NO_AUTORESIZE);
    SetClientSize(ConvertDialogToPixels(wxSize(470, 381)));
    rc = Dlu(0, 17, 470, 364);
    EnableWebSandbox();
    // Created on a blank page: the cookie storage must be in place before the first request.
    m_pBrowser = wxWebView::New(this, IDC_BROWSER, wxWebViewDefaultURLStr, rc.GetPosition(), rc.GetSize());
    UseCookieFileForBrowser(m_pBrowser, strAppDir);
    m_strAppDir = strAppDir;
    InstallPageCapture();
    LayoutControls();

    Bind(wxEVT_BUTTON, &CDlgWebOpen::OnOpen, this, IDC_OPEN);
    Bind(wxEVT_TEXT_ENTER, &CDlgWebOpen::OnOpen, this, IDC_URL);
    Bind(wxEVT_SIZE, &CDlgWebOpen::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &CDlgWebOpen::OnClose, this);
    Bind(wxEVT_BUTTON, &CDlgWebOpen::OnCollect, this, IDC_COLLECT);
    m_tmCollect.SetOwner(this);
    Bind(wxEVT_TIMER, &CDlgWebOpen::OnCollectTimer, this, m_tmCollect.GetId());
    Bind(wxEVT_WEBVIEW_NAVIGATED, &CDlgWebOpen::OnNavigated, this, IDC_BROWSER);
    Bind(wxEVT_WEBVIEW_LOADED, &CDlgWebOpen::OnLoaded, this, IDC_BROWSER);
    CloseOnEscape(this);
}

CDlgWebOpen::~CDlgWebOpen()
{
    m_tmCollect.Stop();
    if (m_pParser) {
        m_pParser->pAlive->store(false);
        {
            std::lock_guard lock(m_pParser->mtx);
            m_pParser->bStop = true;
        }
        m_pParser->cv.notify_one();
    }
    // The route's caller waits for an end: replacing or destroying the window is one.
    EndRoute({ECollectEnd::Stopped, {}, {}});
    RemovePageCapture();
    // Whatever the user's login stored reaches the HTTP client even if the window was never
    // closed by hand (the next login window replaces it).
    ReloadCookieFile();
}

void CDlgWebOpen::Init()
{
    CentreOnParent();
    // Laid out for a larger screen than some have: never lose the address row off the top.
    KeepOnScreen(this);
    if (!m_strUrl.empty()) {
        m_pUrl->ChangeValue(wxString::FromUTF8(ToUtf8(m_strUrl)));
        OpenTyped();
    } else {
        m_pUrl->ChangeValue(wxString::FromUTF8(ToUtf8(GetClipboardText())));
    }
}

void CDlgWebOpen::OpenTyped()
{
    const wxString strUrl = CompleteTypedAddress(m_pUrl->GetValue());
    if (strUrl.empty())
        return;
    // The box shows what is opened, as a browser's does.
    if (strUrl != m_pUrl->GetValue())
        m_pUrl->ChangeValue(strUrl);
    // The user leaves the page being collected: a stop. The story viewer's own leaving, which
    // ends its collect as complete, must not be confused with it.
    if (IsCollecting())
        EndCollect(ECollectEnd::Stopped);
    Navigate(strUrl);
}

wxString CompleteTypedAddress(const wxString& strTyped)
{
    wxString str = strTyped;
    str.Trim(true).Trim(false);
    // "www.instagram.com/name" would otherwise reach the engine as an unknown scheme and show
    // its error page.
    if (!str.empty() && !str.Contains(wxT("://")) && !str.StartsWith(wxT("about:")))
        str.Prepend(wxT("https://"));
    return str;
}

void CDlgWebOpen::Navigate(const wxString& strUrl)
{
    m_strLastNavigated = strUrl;
    if (m_pBrowser)
        m_pBrowser->LoadURL(strUrl);
}

void CDlgWebOpen::OnOpen(wxCommandEvent&)
{
    OpenTyped();
}

void CDlgWebOpen::OnSize(wxSizeEvent& event)
{
    event.Skip();
    LayoutControls();
}

void CDlgWebOpen::LayoutControls()
{
    if (!m_pBrowser)
        return;
    wxSize szClient = GetClientSize();
    wxPoint ptBrowser = m_pBrowser->GetPosition();
    m_pBrowser->SetSize(ptBrowser.x, ptBrowser.y, std::max(0, szClient.x - ptBrowser.x),
                        std::max(0, szClient.y - ptBrowser.y));
    // Right to left: the collection's state, its button, "打开", then the address box.
    const int nGap = ConvertDialogToPixels(wxSize(2, 0)).x;
    wxRect rcState = m_pCollectState->GetRect();
    m_pCollectState->Move(szClient.x - rcState.width, rcState.y);
    wxRect rcCollect = m_pCollect->GetRect();
    m_pCollect->Move(szClient.x - rcState.width - nGap - rcCollect.width, rcCollect.y);
    wxRect rcOpen = m_pOpen->GetRect();
    m_pOpen->Move(m_pCollect->GetPosition().x - nGap - rcOpen.width, rcOpen.y);
    rcOpen = m_pOpen->GetRect();
    wxRect rcUrl = m_pUrl->GetRect();
    m_pUrl->SetSize(rcUrl.x, rcUrl.y, std::max(0, rcOpen.x - 5 - rcUrl.x), rcUrl.height);
}

void CDlgWebOpen::OnClose(wxCloseEvent& event)
{
    if (IsCollecting())
        EndCollect(ECollectEnd::Stopped);
    EndRoute({ECollectEnd::Stopped, {}, {}});
    ReloadCookieFile();
    // A modeless window only hides; the owner destroys it when the next login window opens.
    if (m_bModeless && event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip(); // the default closing ends the modal run
}

// ---- collecting a page of items ----

void CDlgWebOpen::InstallPageCapture()
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    if (!pView)
        return;
    WebKitUserContentManager* pManager = webkit_web_view_get_user_content_manager(pView);
    g_signal_connect(pManager, "script-message-received::albumoraMedia", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(pManager, kCollectMessageHandler);
    m_Session.SetWebRoot(WebRoot());
    const std::string strScript = m_Session.CaptureScript();
    WebKitUserScript* pScript =
        webkit_user_script_new(strScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(pManager, pScript);
    m_pCaptureScript = pScript; // our reference, dropped when the capture is removed
}

void CDlgWebOpen::RemovePageCapture()
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    if (!pView)
        return;
    WebKitUserContentManager* pManager = webkit_web_view_get_user_content_manager(pView);
    g_signal_handlers_disconnect_by_data(pManager, this);
    webkit_user_content_manager_unregister_script_message_handler(pManager, kCollectMessageHandler);
    if (m_pCaptureScript) {
        // Only our own script: the view may carry others.
        webkit_user_content_manager_remove_script(pManager, m_pCaptureScript);
        webkit_user_script_unref(m_pCaptureScript);
        m_pCaptureScript = nullptr;
    }
}

std::u16string CDlgWebOpen::WebRoot() const
{
    // The INI may point the service at a substitute; read it as the list and download do.
    CWorkState st;
    st.m_strAppDir = m_strAppDir;
    if (CVelloriaDlg* pMain = FindMainWindow(GetParent()))
        st.m_strAppDir = pMain->Work().m_strAppDir;
    st.ReadExtIni();
    return InstagramWebRoot(st);
}

void CDlgWebOpen::OnPageMessage(const std::string& strMessage)
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    if (!pszUri)
        return;
    // Small messages with nothing queued before them are taken at once; the rest keep their
    // order through the parser thread.
    if (m_nPendingMessages == 0 && strMessage.size() <= kInlineMessageBytes) {
        const bool bCollecting = IsCollecting();
        TakeSessionMessage(m_Session.OnMessage(FromUtf8(pszUri), strMessage), bCollecting);
        return;
    }
    if (!m_pParser) {
        m_pParser = std::make_shared<CParser>();
        try {
            std::thread(&CParser::Run, m_pParser, this).detach();
        } catch (const std::system_error&) {
            m_pParser.reset();
            const bool bCollecting = IsCollecting();
            TakeSessionMessage(m_Session.OnMessage(FromUtf8(pszUri), strMessage), bCollecting);
            return;
        }
    }
    ++m_nPendingMessages;
    {
        std::lock_guard lock(m_pParser->mtx);
        m_pParser->queue.push_back({m_nPageGeneration, FromUtf8(pszUri), strMessage, m_Session.Profile()});
    }
    m_pParser->cv.notify_one();
}

void CDlgWebOpen::OnParsedMessage(const ST_PARSEDMESSAGE& parsed)
{
    if (m_nPendingMessages > 0)
        --m_nPendingMessages;
    // A message of a page the view has left adds nothing to the page it shows now.
    if (parsed.nGeneration != m_nPageGeneration)
        return;
    const bool bCollecting = IsCollecting();
    TakeSessionMessage(parsed.bJson ? m_Session.OnParsedJson(parsed.strPage, parsed.json)
                                    : m_Session.OnMessage(parsed.strPage, parsed.strMessage),
                       bCollecting);
}

void CDlgWebOpen::TakeSessionMessage(CCollectSession::EMessage eMessage, bool bCollecting)
{
    switch (eMessage) {
    case CCollectSession::EMessage::Wall:
        if (bCollecting)
            EndCollect(ECollectEnd::LoginWall);
        break;
    case CCollectSession::EMessage::Ended:
        // The story viewer moved on to another page by itself (its own history entry).
        if (bCollecting)
            EndCollect(m_Session.LastEnd());
        break;
    case CCollectSession::EMessage::Items:
        if (bCollecting) {
            const int n = m_Session.Count();
            SetCollectState(wxString::Format(wxT("已收集%d张"), n));
            if (m_fnRouteProgress && n != m_nReported)
                m_fnRouteProgress(n);
            m_nReported = n;
        }
        break;
    case CCollectSession::EMessage::Ignored:
        break;
    }
}

int CDlgWebOpen::PageItemCount() const
{
    return IsCollecting() ? m_Session.Count() : m_Session.CountOf(PageProfile());
}

std::u16string CDlgWebOpen::PageProfile() const
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    return pszUri ? ProfileFromPageUrl(FromUtf8(pszUri), WebRoot()) : std::u16string();
}

void CDlgWebOpen::OnNavigated(wxWebViewEvent& event)
{
    event.Skip();
    // The page went elsewhere while collecting: to a login or a check (the service redirects
    // there), the user left, or the story viewer went on past its last item; the session says
    // how that ends the collect.
    const bool bCollecting = IsCollecting();
    // What the window asked of the user no longer holds for a new page (a login ends in one);
    // a late event of the page it was said on changes nothing.
    if (!bCollecting && event.GetURL() != m_strStatePage)
        SetCollectState(wxEmptyString);
    ++m_nPageGeneration; // messages still being parsed belong to the page left
    const std::optional<ECollectEnd> end = m_Session.OnNavigated(FromUtf8(event.GetURL().utf8_string()));
    if (end && bCollecting)
        EndCollect(*end);
}

void CDlgWebOpen::OnLoaded(wxWebViewEvent& event)
{
    event.Skip();
    if (!m_fnRouteEnded || IsCollecting())
        return;
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    const std::u16string strPage = pszUri ? FromUtf8(pszUri) : std::u16string();
    if (!IsOnWebHost(strPage, WebRoot())) {
        // The blank page the browser is made with loads first.
        if (strPage != u"about:blank" && !strPage.empty())
            EndRoute({ECollectEnd::Failed, {}, "the page went to another site: " + ToUtf8(strPage)});
        return;
    }
    WebKitWebResource* pResource = webkit_web_view_get_main_resource(pView);
    WebKitURIResponse* pResponse = pResource ? webkit_web_resource_get_response(pResource) : nullptr;
    const unsigned nStatus = pResponse ? webkit_uri_response_get_status_code(pResponse) : 0;
    if (nStatus == 404) {
        EndRoute({ECollectEnd::NotFound, {}, {}});
        return;
    }
    // An error page holds no items: collecting it would end "complete" with none.
    if (nStatus >= 400) {
        EndRoute({ECollectEnd::Failed, {}, "the page answered HTTP " + std::to_string(nStatus)});
        return;
    }
    // The route's album is named after the page it asked for: another page of items (the
    // service may redirect) is not it. A login or check page is the wall the first step reports.
    const ST_IGADDRESS page = CollectPageAddress(strPage, WebRoot());
    if (page.eKind != EIgKind::None && !SameInstagramPage(page, ClassifyInstagramAddress(m_strUrl))) {
        EndRoute({ECollectEnd::Failed, {}, "the page went to another page: " + ToUtf8(strPage)});
        return;
    }
    StartCollect();
}

void CDlgWebOpen::SetCollectState(const wxString& strText)
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    m_strStatePage = pszUri ? wxString::FromUTF8(pszUri) : wxString();
    m_pCollectState->SetLabel(strText);
}

void CDlgWebOpen::OnCollect(wxCommandEvent&)
{
    if (IsCollecting())
        EndCollect(ECollectEnd::Stopped);
    else
        StartCollect();
}

void CDlgWebOpen::StartCollect()
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    m_Session.SetWebRoot(WebRoot());
    if (!pszUri || !m_Session.Start(FromUtf8(pszUri))) {
        SetCollectState(wxT("请先打开个人主页"));
        return;
    }
    m_pCollect->SetLabel(wxT("停止收集"));
    m_nReported = m_Session.Count();
    SetCollectState(wxString::Format(wxT("已收集%d张"), m_nReported));
    if (m_fnRouteProgress)
        m_fnRouteProgress(m_nReported);
    // The first step at once: a login wall shows before any pause.
    RunStep();
    ScheduleStep();
}

void CDlgWebOpen::RunStep()
{
    // A scroll, or the story viewer's "next": whichever the page being collected moves on by.
    if (WebKitWebView* pView = NativeView(m_pBrowser))
        webkit_web_view_evaluate_javascript(pView, m_Session.StepScript(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

void CDlgWebOpen::ScheduleStep()
{
    m_tmCollect.StartOnce(m_Session.NextPauseMs());
}

void CDlgWebOpen::OnCollectTimer(wxTimerEvent&)
{
    if (!IsCollecting())
        return;
    // Answers still being parsed may hold new items: the stopping rule waits for them.
    if (m_nPendingMessages > 0) {
        m_tmCollect.StartOnce(100);
        return;
    }
    if (m_Session.OnPause()) {
        RunStep();
        ScheduleStep();
    } else {
        EndCollect(m_Session.LastEnd());
    }
}

void CDlgWebOpen::CollectForRoute(std::function<void(int)> fnProgress,
                                  std::function<void(ST_COLLECTRESULT)> fnEnded)
{
    EndRoute({ECollectEnd::Stopped, {}, {}}); // one route at a time
    m_fnRouteProgress = std::move(fnProgress);
    m_fnRouteEnded = std::move(fnEnded);
}

void CDlgWebOpen::StopRouteCollect()
{
    if (!m_fnRouteEnded)
        return;
    if (IsCollecting())
        EndCollect(ECollectEnd::Stopped);
    else
        EndRoute({ECollectEnd::Stopped, {}, {}});
}

void CDlgWebOpen::EndRoute(ST_COLLECTRESULT result)
{
    if (!m_fnRouteEnded)
        return;
    auto fn = std::move(m_fnRouteEnded);
    m_fnRouteEnded = nullptr;
    m_fnRouteProgress = nullptr;
    fn(std::move(result));
}

void CDlgWebOpen::EndCollect(ECollectEnd eEnd)
{
    m_tmCollect.Stop();
    m_Session.End(eEnd); // nothing when the session has ended it already
    m_pCollect->SetLabel(wxT("收集本页图片"));
    if (m_Session.LastEnd() == ECollectEnd::LoginWall || m_Session.Address().eKind == EIgKind::None) {
        SetCollectState(wxT("请先登录"));
        EndRoute({ECollectEnd::LoginWall, {}, {}});
        return;
    }
    // Any frame may post to the capture handler: the session keeps only items on the service's
    // own hosts (IsServiceMediaAddress).
    ST_COLLECTRESULT result = m_Session.Result();
    SetCollectState(wxString::Format(wxT("已收集%d张"), static_cast<int>(result.vecItems.size())));
    if (m_fnRouteEnded) {
        // The route's caller makes the album (named after the page's owner and title) and
        // downloads it.
        EndRoute(std::move(result));
        return;
    }
    const std::vector<ST_WEBMEDIA>& vecItems = result.vecItems;
    CVelloriaDlg* pMain = FindMainWindow(GetParent());
    if (vecItems.empty() || !pMain)
        return;
    CWorkState& w = pMain->Work();
    // The album list is the controller's while a list or download runs.
    if (w.m_byListState.load() != STATE_IDLE || w.m_byDownState.load() != STATE_IDLE) {
        SetCollectState(wxT("请等待当前任务结束"));
        return;
    }
    // Named as the list names an album of the same address, so that a download lands in the
    // folder (and download record) a listing of it would use.
    const ST_IGADDRESS& addr = m_Session.Address();
    const std::u16string strName =
        InstagramAlbumName(addr, result.strOwner, result.strTitle, std::time(nullptr));
    // As a new album list does: a conversion still running must not read the albums freed here.
    pMain->BeginListUI();
    pMain->Grid()->NewGeneration();
    pMain->SetupAlbumGrid();
    w.m_pAlbumList->ClearAlbums();
    pMain->Grid()->m_ThumbImages.RemoveAll();
    w.m_nSiteType = SITE_INSTAGRAM;
    w.m_strSubDir1.clear();
    w.m_strSubDir2.clear();
    w.m_strProfile = addr.strName;
    CollectedAddProfile(w, strName, InstagramPageUrl(WebRoot(), addr), vecItems);
    pMain->RebuildAlbumRows();
    pMain->EndListUI();
    const int n = w.m_pAlbumList->Count();
    pMain->SetCtrlText(IDC_ALBUM_GROUP, wxString::Format(wxT("相册列表(共%d个)"), n));
    pMain->SetCtrlText(IDC_STATUS1, wxString::Format(wxT("获取相册列表完成，共%d个"), n));
}

void OpenWebLogin(wxWindow* pMain, CDlgWebOpen*& pWebLogin, bool bLoginMode1, const std::u16string& strUrl,
                  const std::u16string& strAppDir)
{
    if (pWebLogin) {
        pWebLogin->Destroy();
        pWebLogin = nullptr;
    }
    if (!bLoginMode1) {
        CDlgWebOpen dlg(nullptr, false, strAppDir);
        dlg.m_strUrl = strUrl;
        dlg.Init();
        dlg.ShowModal();
        return;
    }
    pWebLogin = new CDlgWebOpen(pMain, true, strAppDir);
    pWebLogin->m_strUrl = strUrl;
    pWebLogin->Init();
    pWebLogin->Show();
}
