// The collect rule shared by every browser view that collects a profile page: the page script
// that hands over the JSON the page loads, the scroll step with its login-wall test, the stopping
// rule and the handling of the page's messages. The login window (WebKitGTK) and the headless
// collector (WPE) only install the script, run the scroll step when told, and report what their
// engine saw; everything else is decided here, so both views collect the same items.
//
// No engine, no window: a session is used by one thread at a time (the view's).
#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sites/PageCollector.h"
#include "sites/WebMedia.h"

// Name under which the page script reaches the program (window.webkit.messageHandlers.NAME).
inline constexpr char kCollectMessageHandler[] = "albumoraMedia";
// Scrolls in a row without a new item after which the profile counts as complete.
inline constexpr int kIdleScrollsToEnd = 4;
// A page text larger than this is no page of items.
inline constexpr size_t kMaxCollectMessageBytes = 32u << 20;

// The page script for the top frame, to run before the page's own scripts: on the web root's
// origin only, it hands over every JSON text the page fetches from that origin ("json:" + text)
// and the JSON the document embeds. It asks for nothing itself.
std::string CollectCaptureScript(const std::u16string& strWebRoot);

// One step of a collection: a page that wants a login (its address, or a visible password field)
// posts "wall"; otherwise the page is scrolled to its end so that it loads more.
extern const char kCollectScrollScript[];

// Pause between two scrolls, in milliseconds: a random value in [min, max].
// ALBUMORA_COLLECT_PAUSE_MS="MIN-MAX" overrides the polite default of 3 to 6 s (tests).
void CollectPauseRange(int& nMinMs, int& nMaxMs);

// True for a page path on which the web app asks for items (its query endpoints); a failed answer
// there may have lost items.
bool IsItemQueryPath(const std::string& strPath);

// Profile names are ASCII and the service ignores their letter case.
bool SameProfileName(const std::u16string& a, const std::u16string& b);

class CCollectSession {
  public:
    explicit CCollectSession(std::u16string strWebRoot = u"") : m_strWebRoot(std::move(strWebRoot)) {}

    void SetWebRoot(const std::u16string& strWebRoot) { m_strWebRoot = strWebRoot; }
    const std::u16string& WebRoot() const { return m_strWebRoot; }
    std::string CaptureScript() const { return CollectCaptureScript(m_strWebRoot); }

    enum class EMessage { Ignored, Items, Wall };
    // One message of the page script; strPageUrl is the address the view shows now. Only pages
    // of the web root count. Items: the page's items changed (see Count); Wall: the page asked
    // for a login, and a running collect has ended with LoginWall.
    EMessage OnMessage(const std::u16string& strPageUrl, const std::string& strMessage);

    // The view committed a new document at strUrl: what the previous page loaded is dropped.
    // A running collect ends when the page is another than the one collected: LoginWall when it
    // is no profile page (the service sends a visitor to a login or a check), Stopped when it
    // left for another profile. Returns that end, or nothing.
    std::optional<ECollectEnd> OnNavigated(const std::u16string& strUrl);

    // Starts collecting the page strPageUrl; false (nothing started) when it is no page of the
    // web root. On a page that is no profile (a login page) the profile stays empty and the
    // first scroll step reports the wall.
    bool Start(const std::u16string& strPageUrl);
    // A pause has passed: true when the view must run one more scroll step, false when the
    // stopping rule has ended the collect (Complete).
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
    const std::u16string& Profile() const { return m_strProfile; }
    const std::u16string& Page() const { return m_strPage; }

    // Items of strProfile (and items without an owner) among those the current page loaded, in
    // page order, each once: a profile page shows other people's posts too.
    std::vector<ST_WEBMEDIA> ItemsOf(const std::u16string& strProfile) const;
    int CountOf(const std::u16string& strProfile) const;
    // The collected profile's items: live while collecting, as they were at the end afterwards.
    std::vector<ST_WEBMEDIA> Items() const;
    int Count() const;

  private:
    void Finish(ECollectEnd eEnd);

    std::u16string m_strWebRoot;
    CWebMediaSet m_PageMedia; // items the current page loaded (any profile)
    bool m_bCollecting = false;
    ECollectEnd m_eEnd = ECollectEnd::Stopped;
    std::u16string m_strProfile; // profile being collected
    std::u16string m_strPage;    // its page, without query
    int m_nLastCount = 0;
    int m_nIdleScrolls = 0;       // pauses in a row that brought no new item
    bool m_bItemPageLost = false; // an item query failed and no new item came after it
    std::string m_strDetail;
    std::vector<ST_WEBMEDIA> m_vecFinal;
    std::mt19937 m_Rng{std::random_device{}()};
};
