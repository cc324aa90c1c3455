#include "shell/DlgWebOpen.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <webkit2/webkit2.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "controls/ScreenFit.h"
#include "core/WorkState.h"
#include "grid/MyGridCtrl.h"
#include "net/CookieStore.h"
#include "shell/CloseOnEscape.h"
#include "shell/VelloriaDlg.h"
#include "sites/Collected.h"
#include "sites/Instagram.h"
#include "text/StringCtrl.h"

namespace {

// Name under which the page script reaches the program.
constexpr char kMessageHandler[] = "albumoraMedia";
// Scrolls in a row without a new item after which the profile counts as complete.
constexpr int kIdleScrollsToEnd = 4;
// A page text larger than this is no page of items.
constexpr size_t kMaxMessageBytes = 32u << 20;

// Runs in the page's top frame before its own scripts, on the service's web origin only (the
// argument): hands over every JSON text the page fetches from that origin, and the JSON the
// document embeds. It asks for nothing itself.
constexpr char kCaptureScript[] = R"JS(
(function (webOrigin) {
  if (location.origin !== webOrigin || window.__albumoraCapture) return;
  window.__albumoraCapture = true;
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.albumoraMedia;
  if (!h) return;
  function post(s) { try { h.postMessage(s); } catch (e) {} }
  function own(u) { try { return new URL(u, location.href).origin === location.origin; } catch (e) { return false; } }
  function hand(t) { if (typeof t === 'string') { var c = t.replace(/^\s+/, '').charAt(0); if (c === '{' || c === '[') post('json:' + t); } }
  var realFetch = window.fetch;
  if (realFetch) {
    window.fetch = function (input) {
      var p = realFetch.apply(this, arguments);
      var url = typeof input === 'string' ? input : (input && input.url) || String(input);
      if (own(url))
        p.then(function (r) { r.clone().text().then(hand, function () {}); }, function () {});
      return p;
    };
  }
  var open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (m, u) { this.__albumoraUrl = u; return open.apply(this, arguments); };
  XMLHttpRequest.prototype.send = function () {
    var x = this;
    if (own(x.__albumoraUrl))
      x.addEventListener('load', function () {
        try { if (x.responseType === '' || x.responseType === 'text') hand(x.responseText); } catch (e) {}
      });
    return send.apply(this, arguments);
  };
  function embedded() {
    var s = document.querySelectorAll('script[type="application/json"]');
    for (var i = 0; i < s.length; i++) hand(s[i].textContent);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', embedded);
  else embedded();
})
)JS";

// One step of a collection: a page that wants a login (its address, or a visible password
// field) is reported; otherwise the page is scrolled to its end so that it loads more.
constexpr char kScrollScript[] = R"JS(
(function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.albumoraMedia;
  if (!h) return;
  var wall = /^\/(accounts\/login|challenge|auth_platform)(\/|$)/.test(location.pathname);
  var pw = document.querySelectorAll('input[type="password"]');
  for (var i = 0; !wall && i < pw.length; i++) wall = pw[i].getClientRects().length > 0;
  if (wall) { h.postMessage('wall'); return; }
  var e = document.scrollingElement || document.documentElement;
  window.scrollTo(0, Math.max(e.scrollHeight, document.body ? document.body.scrollHeight : 0));
})();
)JS";

WebKitWebView* NativeView(wxWebView* pBrowser)
{
    return pBrowser ? static_cast<WebKitWebView*>(pBrowser->GetNativeBackend()) : nullptr;
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* pResult, gpointer pData)
{
    JSCValue* pValue = webkit_javascript_result_get_js_value(pResult);
    if (!pValue || !jsc_value_is_string(pValue))
        return;
    gchar* psz = jsc_value_to_string(pValue);
    if (psz) {
        static_cast<CDlgWebOpen*>(pData)->OnPageMessage(psz);
        g_free(psz);
    }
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

// Profile names are ASCII and the service ignores their letter case.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    auto Lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

} // namespace

void CollectPauseRange(int& nMinMs, int& nMaxMs)
{
    nMinMs = 3000;
    nMaxMs = 6000;
    const char* psz = std::getenv("ALBUMORA_COLLECT_PAUSE_MS");
    int nMin = 0, nMax = 0;
    if (psz && std::sscanf(psz, "%d-%d", &nMin, &nMax) == 2 && nMin > 0 && nMin <= nMax) {
        nMinMs = nMin;
        nMaxMs = nMax;
    }
}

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
    auto* pView = static_cast<WebKitWebView*>(pBrowser->GetNativeBackend());
    if (!pView)
        return;
    WebKitCookieManager* pManager = webkit_web_context_get_cookie_manager(webkit_web_view_get_context(pView));
    // Text form: the Netscape cookies file the HTTP client's cookie store reads.
    webkit_cookie_manager_set_persistent_storage(pManager, strPath.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    webkit_cookie_manager_set_accept_policy(pManager, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
}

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
    CloseOnEscape(this);
}

CDlgWebOpen::~CDlgWebOpen()
{
    m_tmCollect.Stop();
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
    Navigate(m_pUrl->GetValue());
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
    if (m_bCollecting)
        EndCollect(false);
    ReloadCookieFile();
    // A modeless window only hides; the owner destroys it when the next login window opens.
    if (m_bModeless && event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip(); // the default closing ends the modal run
}

// ---- collecting a profile ----

void CDlgWebOpen::InstallPageCapture()
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    if (!pView)
        return;
    WebKitUserContentManager* pManager = webkit_web_view_get_user_content_manager(pView);
    g_signal_connect(pManager, "script-message-received::albumoraMedia", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(pManager, kMessageHandler);
    // The origin goes into the script as a string literal; keep only the characters an origin has.
    std::string strOrigin;
    for (char c : ToUtf8(WebOrigin(WebRoot())))
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":/.-_[]", c))
            strOrigin += c;
    const std::string strScript = kCaptureScript + ("(\"" + strOrigin + "\");");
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
    webkit_user_content_manager_unregister_script_message_handler(pManager, kMessageHandler);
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
    // Only what the service's own pages loaded counts.
    if (!pszUri || !IsOnWebHost(FromUtf8(pszUri), WebRoot()) || strMessage.size() > kMaxMessageBytes)
        return;
    if (strMessage == "wall") {
        if (m_bCollecting)
            EndCollect(true);
        return;
    }
    if (strMessage.rfind("json:", 0) != 0)
        return;
    const std::string_view strJson = std::string_view(strMessage).substr(5);
    if (IsLoginWallJson(strJson)) {
        if (m_bCollecting)
            EndCollect(true);
        return;
    }
    m_PageMedia.AddJson(strJson);
    if (m_bCollecting)
        SetCollectState(wxString::Format(wxT("已收集%d张"), PageItemCount()));
}

std::vector<ST_WEBMEDIA> CDlgWebOpen::ProfileItems() const
{
    // A profile page may show other people's posts too (suggestions); they are not this album.
    const std::u16string strName = m_bCollecting ? m_strCollectName : PageProfile();
    std::vector<ST_WEBMEDIA> vec;
    for (const ST_WEBMEDIA& item : m_PageMedia.Items())
        if (item.strUser.empty() || SameNameIgnoringCase(item.strUser, strName))
            vec.push_back(item);
    return vec;
}

int CDlgWebOpen::PageItemCount() const
{
    return static_cast<int>(ProfileItems().size());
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
    const std::u16string strUrl = FromUtf8(event.GetURL().utf8_string());
    if (m_bCollecting && PageWithoutQuery(strUrl) != m_strCollectPage) {
        // The page went elsewhere while collecting: to a login or a check when it is no profile
        // page (the service redirects there), else the user left; either way this profile ends.
        EndCollect(ProfileFromPageUrl(strUrl, WebRoot()).empty());
    }
    // A new document: what the previous page loaded belongs to that page.
    m_PageMedia.Clear();
}

void CDlgWebOpen::SetCollectState(const wxString& strText)
{
    m_pCollectState->SetLabel(strText);
}

void CDlgWebOpen::OnCollect(wxCommandEvent&)
{
    if (m_bCollecting)
        EndCollect(false);
    else
        StartCollect();
}

void CDlgWebOpen::StartCollect()
{
    WebKitWebView* pView = NativeView(m_pBrowser);
    const char* pszUri = pView ? webkit_web_view_get_uri(pView) : nullptr;
    const std::u16string strPage = pszUri ? FromUtf8(pszUri) : std::u16string();
    const std::u16string strRoot = WebRoot();
    if (!IsOnWebHost(strPage, strRoot)) {
        SetCollectState(wxT("请先打开个人主页"));
        return;
    }
    // On the login page and the like the name stays empty and the scroll step reports the wall.
    m_strCollectName = ProfileFromPageUrl(strPage, strRoot);
    m_strCollectPage = PageWithoutQuery(strPage);
    m_bCollecting = true;
    m_nLastCount = PageItemCount();
    m_nIdleScrolls = 0;
    m_pCollect->SetLabel(wxT("停止收集"));
    SetCollectState(wxString::Format(wxT("已收集%d张"), m_nLastCount));
    // The first step at once: a login wall shows before any pause.
    webkit_web_view_evaluate_javascript(pView, kScrollScript, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    ScheduleScroll();
}

void CDlgWebOpen::ScheduleScroll()
{
    int nMin = 0, nMax = 0;
    CollectPauseRange(nMin, nMax);
    m_tmCollect.StartOnce(std::uniform_int_distribution<int>(nMin, nMax)(m_Rng));
}

void CDlgWebOpen::OnCollectTimer(wxTimerEvent&)
{
    if (!m_bCollecting)
        return;
    const int nCount = PageItemCount();
    m_nIdleScrolls = nCount > m_nLastCount ? 0 : m_nIdleScrolls + 1;
    m_nLastCount = nCount;
    if (m_nIdleScrolls >= kIdleScrollsToEnd) {
        EndCollect(false);
        return;
    }
    if (WebKitWebView* pView = NativeView(m_pBrowser))
        webkit_web_view_evaluate_javascript(pView, kScrollScript, -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    ScheduleScroll();
}

void CDlgWebOpen::EndCollect(bool bWall)
{
    m_tmCollect.Stop();
    m_bCollecting = false;
    m_pCollect->SetLabel(wxT("收集本页图片"));
    if (bWall || m_strCollectName.empty()) {
        SetCollectState(wxT("请先登录"));
        return;
    }
    const std::vector<ST_WEBMEDIA> vecItems = ProfileItems();
    SetCollectState(wxString::Format(wxT("已收集%d张"), static_cast<int>(vecItems.size())));
    CVelloriaDlg* pMain = FindMainWindow(GetParent());
    if (vecItems.empty() || !pMain)
        return;
    CWorkState& w = pMain->Work();
    // The album list is the controller's while a list or download runs.
    if (w.m_byListState.load() != STATE_IDLE || w.m_byDownState.load() != STATE_IDLE) {
        SetCollectState(wxT("请等待当前任务结束"));
        return;
    }
    // As a new album list does: a conversion still running must not read the albums freed here.
    pMain->BeginListUI();
    pMain->Grid()->NewGeneration();
    pMain->SetupAlbumGrid();
    w.m_pAlbumList->ClearAlbums();
    pMain->Grid()->m_ThumbImages.RemoveAll();
    w.m_nSiteType = SITE_INSTAGRAM;
    w.m_strSubDir1.clear();
    w.m_strSubDir2.clear();
    w.m_strProfile = m_strCollectName;
    CollectedAddProfile(w, m_strCollectName, m_strCollectPage, vecItems);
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
