// The collect rule shared by every browser view that collects a page of items (a profile, a post
// or reel, a profile's reels or tagged tab, its stories or a highlight): the page script that
// hands over the JSON the page loads, the step with its login-wall test (a scroll, or the story
// viewer's "next"), what each kind of page keeps, the stopping rule and the handling of the
// page's messages. The login window (WebKitGTK) and the headless
// collector (Chromium) only install the script, run the scroll step when told, and report what their
// engine saw; everything else is decided here, so both views collect the same items.
//
// No engine, no window: a session is used by one thread at a time (the view's).
#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sites/InstagramAddress.h"
#include "sites/PageCollector.h"
#include "sites/WebMedia.h"

// Name under which the page script reaches the program (window.webkit.messageHandlers.NAME).
inline constexpr char kCollectMessageHandler[] = "albumoraMedia";
// Scrolls in a row without a new item after which the profile counts as complete.
inline constexpr int kIdleScrollsToEnd = 4;
// The same for a post or reel: its items come with the page, nothing of it loads later.
inline constexpr int kIdleStepsToEndPost = 2;
// A page text larger than this is no page of items.
inline constexpr size_t kMaxCollectMessageBytes = 32u << 20;

// The page script for the top frame, to run before the page's own scripts: on the web root's
// origin only, it hands over every JSON text the page fetches from that origin ("json:" + text)
// and the JSON the document embeds. It asks for nothing itself.
std::string CollectCaptureScript(const std::u16string& strWebRoot);

// One step of a collection: a page that wants a login (its address, or a visible password field)
// posts "wall"; otherwise the page is scrolled to its end so that it loads more.
extern const char kCollectScrollScript[];
// One step in the story viewer: the same login-wall test, then the viewer's address is posted
// ("at:" + path) and the viewer is advanced by its own "next" control, or by the right-arrow key
// where it shows none.
extern const char kCollectStoryStepScript[];

// Pause between two scrolls, in milliseconds: a random value in [min, max].
// ALBUMORA_COLLECT_PAUSE_MS="MIN-MAX" overrides the polite default of 3 to 6 s (tests).
void CollectPauseRange(int& nMinMs, int& nMaxMs);

// True for a page path on which the web app asks for items (its query endpoints); a failed answer
// there may have lost items.
bool IsItemQueryPath(const std::string& strPath);

// Profile names are ASCII and the service ignores their letter case.
bool SameProfileName(const std::u16string& a, const std::u16string& b);

// The page of items strUrl shows when it lies on the web root strRoot (kind None otherwise).
ST_IGADDRESS CollectPageAddress(const std::u16string& strUrl, const std::u16string& strRoot);
// True for the service's login and check pages (where it sends a visitor it will not serve).
bool IsLoginWallPage(const std::u16string& strUrl);
// The end such a page means: LoginWall for the login page, SecurityCheck for a check of the
// account (/challenge/, /auth_platform/, /accounts/suspended/); nothing for any other page.
std::optional<ECollectEnd> WallOfPage(const std::u16string& strUrl);
// True for an item address the program may fetch with the session: http(s) on the web root's host,
// or on the service's own picture hosts (its content domains, on the usual port).
bool IsServiceMediaAddress(const std::u16string& strUrl, const std::u16string& strRoot);
// The texts of a document's <script type="application/json"> elements, in document order.
std::vector<std::string_view> EmbeddedJson(std::string_view strHtml);
// The posts (distinct codes; an item without one counts alone) among vecItems.
int CountPosts(const std::vector<ST_WEBMEDIA>& vecItems);
// Whether a page of kind addr keeps an item it loaded: a profile its own items (and those without
// an owner); a post or reel the items of its code (a carousel's children); a tab the items of its
// own connection; stories and a highlight the items of the story reel, not what else the page
// loads (more posts, suggestions).
bool KeepsItem(const ST_IGADDRESS& addr, const ST_WEBMEDIA& item);

// What one JSON text of the page holds for a collect: a wall it states, the post count it states
// for strProfile (-1: none), records shaped like posts that gave no item, and its items. Pure, so
// that a view may parse large texts away from its window's thread.
struct ST_COLLECTJSON {
    EJsonWall eWall = EJsonWall::None;
    int nStatedPosts = -1;
    int nMediaLike = 0;
    std::vector<ST_WEBMEDIA> vecFound;
};
ST_COLLECTJSON ParseCollectJson(std::string_view strJson, const std::u16string& strProfile);

class CCollectSession {
  public:
    explicit CCollectSession(std::u16string strWebRoot = u"") : m_strWebRoot(std::move(strWebRoot)) {}

    void SetWebRoot(const std::u16string& strWebRoot) { m_strWebRoot = strWebRoot; }
    const std::u16string& WebRoot() const { return m_strWebRoot; }
    std::string CaptureScript() const { return CollectCaptureScript(m_strWebRoot); }

    enum class EMessage { Ignored, Items, Wall, Ended };
    // One message of the page script; strPageUrl is the address the view shows now. Only pages
    // of the web root count. Items: the page's items changed (see Count); Wall: the page asked
    // for a login, and a running collect has ended with LoginWall; Ended: the story viewer went
    // elsewhere without loading a document, and the collect has ended (see LastEnd).
    EMessage OnMessage(const std::u16string& strPageUrl, const std::string& strMessage);
    // One answer the page received from the web root, as a view that sees the network reports
    // it (strPath: the request's path; nStatus 0: it failed without one; strBody: the document or
    // the query's answer). A limit (429, a "Please wait" refusal, feedback_required) ends the
    // collect RateLimited with what came before (nRetryAfterSec: the wait the service asked for);
    // a login or check ends it as a wall; a failed query of items marks a lost page; a document
    // hands over the JSON it embeds, an answer its own.
    EMessage OnAnswer(const std::u16string& strPageUrl, const std::string& strPath, int nStatus,
                      std::string_view strBody, int nRetryAfterSec = 0);
    // Queries of items the page has asked for and not yet been answered: while any is pending the
    // stopping rule does not count a pause as idle.
    void SetPendingQueries(int n) { m_nPending = n; }
    // A JSON text of the page parsed apart from the session (ParseCollectJson; a view may parse on
    // a worker thread), taken as OnMessage takes the "json:" message itself.
    EMessage OnParsedJson(const std::u16string& strPageUrl, const ST_COLLECTJSON& parsed);

    // The view committed a new document at strUrl: what the previous page loaded is dropped.
    // A running collect ends when the page is another than the one collected: LoginWall when it
    // is no page of items (the service sends a visitor to a login or a check), Stopped when it
    // left for another page of items. Stories and highlights end Complete when the viewer leaves
    // for anything but a login or check page (it does so past its last item); a document of the
    // same viewer keeps what was collected. Returns that end, or nothing.
    std::optional<ECollectEnd> OnNavigated(const std::u16string& strUrl);

    // Starts collecting the page strPageUrl; false (nothing started) when it is no page of the
    // web root. On a page that is no page of items (a login page) the address stays None and
    // the first step reports the wall.
    bool Start(const std::u16string& strPageUrl);
    // The script of one step for the page being collected (kCollectScrollScript or
    // kCollectStoryStepScript).
    const char* StepScript() const;
    // A pause has passed: true when the view must run one more step, false when the stopping
    // rule has ended the collect (Complete; for stories a viewer that no longer moves ends
    // Failed, since what it did not show is not known).
    bool OnPause();
    // The next pause, per CollectPauseRange.
    int NextPauseMs();
    // Ends a running collect (a stop, the window closing) with eEnd; nothing when none runs.
    void End(ECollectEnd eEnd = ECollectEnd::Stopped);

    bool IsCollecting() const { return m_bCollecting; }
    // How the last collect ended (meaningless while one runs or before the first). Failed here
    // means a page of items was lost (LastDetail says so); the items collected are kept.
    ECollectEnd LastEnd() const { return m_eEnd; }
    const std::string& LastDetail() const { return m_strDetail; }
    // The profile name of the page (a profile, a tab, stories); "" for a post or highlight.
    const std::u16string& Profile() const { return m_strProfile; }
    const std::u16string& Page() const { return m_strPage; }
    // The page being (or last) collected; kind None for a page of no items (a login page).
    const ST_IGADDRESS& Address() const { return m_Addr; }
    // Whose page it is: the profile name, or the owner of a post's or highlight's items ("" while
    // none was seen).
    std::u16string Owner() const;
    // A highlight's title ("" while none was seen, and for the other kinds).
    std::u16string Title() const;
    // The last collect as a view hands it on: its end, items, detail, owner and title.
    ST_COLLECTRESULT Result() const;

    // Items of strProfile (and items without an owner) among those the current page loaded, in
    // page order, each once: a profile page shows other people's posts too.
    std::vector<ST_WEBMEDIA> ItemsOf(const std::u16string& strProfile) const;
    int CountOf(const std::u16string& strProfile) const;
    // The collected page's items (per KeepsItem): live while collecting, as they were at the end
    // afterwards.
    std::vector<ST_WEBMEDIA> Items() const;
    int Count() const;

  private:
    void Finish(ECollectEnd eEnd);
    EMessage OnJson(std::string_view strJson);
    EMessage TakeParsed(const ST_COLLECTJSON& parsed);
    bool Keeps(const ST_WEBMEDIA& item) const;
    std::vector<ST_WEBMEDIA> Kept() const;
    int KeptCount() const;

    std::u16string m_strWebRoot;
    CWebMediaSet m_PageMedia; // items the current page loaded (any profile)
    bool m_bCollecting = false;
    ECollectEnd m_eEnd = ECollectEnd::Stopped;
    ST_IGADDRESS m_Addr;         // page being collected
    std::u16string m_strProfile; // its profile name
    std::u16string m_strPage;    // its page, without query
    int m_nLastCount = 0;
    int m_nIdleScrolls = 0;       // pauses in a row that brought no new item
    std::u16string m_strAt;       // the story viewer's address at the last step
    std::u16string m_strAtBefore; // ... and at the pause before
    bool m_bItemPageLost = false; // an item query failed and no new item came after it
    std::string m_strDetail;
    std::vector<ST_WEBMEDIA> m_vecFinal;
    int m_nStatedPosts = -1;   // the post count the profile states (-1: not stated)
    int m_nMediaLike = 0;      // post-like records in answers that gave no item
    int m_nRetryAfterSec = 0;  // RateLimited: the wait the service asked for
    int m_nPending = 0;        // queries of items on their way
    std::mt19937 m_Rng{std::random_device{}()};
};
