// CDlgWebOpen: the small browser window in which the user logs in to a service. The program
// never sees a password: the browser engine stores the login cookies in the settings folder's
// cookies.txt, and the HTTP client's cookie store re-reads that file when the window is closed,
// so the next album list and download send them.
//
// The window can also collect the page of items it shows (a profile, a post or reel, a profile's
// reels or tagged tab, its stories or a highlight): "收集本页图片" scrolls the page from a script,
// or advances the story viewer by its own "next", while a page script hands the program every
// JSON text the page itself loads (and the JSON the document embeds); the page's own items found
// there become one album of the main window, named as a listing of that address names it.
// Nothing is fetched on the page's behalf, and only pages of the service's web root count. The
// page script, the scroll step and the stopping rule are sites/CollectRule's, shared with the
// headless collector; this window is only their view.
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "sites/CollectRule.h"

class wxWebView;
class wxTextCtrl;
class wxButton;
class wxStaticText;
class wxSizeEvent;
class wxWebViewEvent;
typedef struct _WebKitUserScript WebKitUserScript; // as the browser engine's header declares it

class CDlgWebOpen : public wxDialog {
  public:
    enum {
        IDC_URL = 1001,
        IDC_BROWSER = 1025,
        IDC_OPEN = 1026,
        IDC_COLLECT = 1040,       // "收集本页图片"; pressed again while collecting: stop
        IDC_COLLECT_STATE = 1041, // "已收集%d张", "请先登录"...
    };

    // bModeless: closing only hides the window (the owner deletes it when the next login window
    // opens); otherwise closing ends the modal run. The window is built at once; Init() fills
    // and navigates it.
    // strAppDir: the settings folder whose cookies.txt the browser shares with the HTTP client
    // when the cookie store has not been bound yet ("" = the current directory).
    CDlgWebOpen(wxWindow* pParent, bool bModeless, const std::u16string& strAppDir = u"");
    ~CDlgWebOpen() override;

    std::u16string m_strUrl; // address opened by Init(); empty = the clipboard text, no navigation

    // Centres the window on its owner; puts m_strUrl into the address box and opens it, or,
    // when it is empty, puts the clipboard text there and opens nothing.
    void Init();
    // "打开" and Enter: opens the address box's text, with "https://" put before an address typed
    // without a scheme. A running collect ends as stopped.
    void OpenTyped();

    wxWebView* Browser() const { return m_pBrowser; }
    wxTextCtrl* AddressBox() const { return m_pUrl; }
    wxButton* OpenButton() const { return m_pOpen; }
    // The address last given to the browser (what the window shows, as the program asked).
    const wxString& LastNavigated() const { return m_strLastNavigated; }

    wxButton* CollectButton() const { return m_pCollect; }
    wxStaticText* CollectStateText() const { return m_pCollectState; }
    bool IsCollecting() const { return m_Session.IsCollecting(); }
    // Items of the profile the current page has loaded so far.
    int PageItemCount() const;

    // Called with every message of the page script: "json:" + a JSON text the page loaded, or
    // "wall" when the page shows a login wall or a challenge. A large JSON text is parsed on the
    // window's parser thread, and messages keep their order.
    void OnPageMessage(const std::string& strMessage);
    // Messages handed to the parser thread and not yet taken back.
    int PendingMessages() const { return m_nPendingMessages; }

    // The main window's collect route: once the page (m_strUrl, opened by Init) has loaded, the
    // window starts "收集本页图片" itself, and the end of that collect goes to fnEnded instead of
    // becoming an album here (the route's caller makes it one). fnProgress(n): items so far.
    // A page that answers an HTTP error, or loads as another page of items than m_strUrl, ends
    // it Failed.
    // A stop, closing or destroying the window end it with Stopped; a login wall leaves the
    // window open with "请先登录". fnEnded is called once, on the UI thread.
    void CollectForRoute(std::function<void(int)> fnProgress, std::function<void(ST_COLLECTRESULT)> fnEnded);
    // Ends the route's collect with Stopped (the run was stopped).
    void StopRouteCollect();

  private:
    struct CParser;
    // One message as the parser thread hands it back.
    struct ST_PARSEDMESSAGE {
        unsigned nGeneration = 0;
        std::u16string strPage;
        bool bJson = false;
        ST_COLLECTJSON json;
        std::string strMessage; // a message that is no JSON text, as it came
    };
    void OnParsedMessage(const ST_PARSEDMESSAGE& parsed);
    // What the session made of a message, for the window and the route.
    void TakeSessionMessage(CCollectSession::EMessage eMessage, bool bCollecting);
    void InstallPageCapture();
    void RemovePageCapture();
    void OnCollect(wxCommandEvent& event);
    void StartCollect();
    // Ends a running collect with eEnd (the session may have ended it already): a login wall
    // shows "请先登录"; otherwise the page's items become an album if there are any, or go to the
    // route's caller.
    void EndCollect(ECollectEnd eEnd);
    // Hands a route's caller its result (once) and forgets the route.
    void EndRoute(ST_COLLECTRESULT result);
    void OnCollectTimer(wxTimerEvent& event);
    void ScheduleStep();
    void RunStep();
    void OnNavigated(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);
    void SetCollectState(const wxString& strText);
    std::u16string WebRoot() const;
    // Profile of the page now shown, "" when it is none of the web root's profiles.
    std::u16string PageProfile() const;

    void Navigate(const wxString& strUrl);
    void OnOpen(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void LayoutControls();

    wxWebView* m_pBrowser = nullptr;
    wxTextCtrl* m_pUrl = nullptr;
    wxButton* m_pOpen = nullptr;
    bool m_bModeless;
    wxString m_strLastNavigated;
    std::u16string m_strAppDir;

    wxButton* m_pCollect = nullptr;
    wxStaticText* m_pCollectState = nullptr;
    wxString m_strStatePage; // the page the collect state was set on
    WebKitUserScript* m_pCaptureScript = nullptr; // the page script, while installed
    CCollectSession m_Session;                    // the page's items and the collect rule
    wxTimer m_tmCollect;
    std::function<void(int)> m_fnRouteProgress;
    std::function<void(ST_COLLECTRESULT)> m_fnRouteEnded; // set while the route waits
    int m_nReported = -1;
    std::shared_ptr<CParser> m_pParser; // made at the first large message
    int m_nPendingMessages = 0;
    unsigned m_nPageGeneration = 0; // counts the documents the view has committed
};


// The address a browser opens for typed text: trimmed, "https://" before one without a scheme;
// "" for blank text.
wxString CompleteTypedAddress(const wxString& strTyped);

// Points the browser engine's cookie storage at the program's cookies.txt (Netscape text form)
// in the settings folder, so that logins persist and the HTTP client can read them. Uses the
// cookie store's file; a store not yet bound is first bound to strAppDir ("" = the current
// directory). Safe to call again.
void UseCookieFileForBrowser(wxWebView* pBrowser, const std::u16string& strAppDir);

// Opens a login window at strUrl. Any modeless login window is destroyed first. With
// bLoginMode1 0 the window runs modally without a parent and is gone on return; otherwise a
// modeless window owned by pMain is stored in pWebLogin and shown. Either way the cookie store
// re-reads cookies.txt when the window closes.
void OpenWebLogin(wxWindow* pMain, CDlgWebOpen*& pWebLogin, bool bLoginMode1, const std::u16string& strUrl,
                  const std::u16string& strAppDir = u"");
