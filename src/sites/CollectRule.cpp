#include "sites/CollectRule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "net/Url.h"
#include "sites/Collected.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

// The capture script as a function of the web origin; CollectCaptureScript appends the call.
constexpr char kCaptureScript[] = R"JS(
(function (webOrigin) {
  if (location.origin !== webOrigin || window.__albumoraCapture) return;
  window.__albumoraCapture = true;
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.albumoraMedia;
  if (!h) return;
  function post(s) { try { h.postMessage(s); } catch (e) {} }
  function own(u) { try { return new URL(u, location.href).origin === location.origin; } catch (e) { return false; } }
  function hand(t) { if (typeof t === 'string') { var c = t.replace(/^\s+/, '').charAt(0); if (c === '{' || c === '[') post('json:' + t); } }
  function path(u) { try { return new URL(u, location.href).pathname; } catch (e) { return ''; } }
  function failed(status, u) { post('fail:' + status + ' ' + path(u)); }
  var realFetch = window.fetch;
  if (realFetch) {
    window.fetch = function (input) {
      var p = realFetch.apply(this, arguments);
      var url = typeof input === 'string' ? input : (input && input.url) || String(input);
      if (own(url))
        p.then(function (r) {
          if (!r.ok) failed(r.status, url);
          r.clone().text().then(hand, function () {});
        }, function () { failed(0, url); });
      return p;
    };
  }
  var open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (m, u) { this.__albumoraUrl = u; return open.apply(this, arguments); };
  XMLHttpRequest.prototype.send = function () {
    var x = this;
    if (own(x.__albumoraUrl)) {
      x.addEventListener('load', function () {
        if (x.status >= 400) failed(x.status, x.__albumoraUrl);
        try { if (x.responseType === '' || x.responseType === 'text') hand(x.responseText); } catch (e) {}
      });
      x.addEventListener('error', function () { failed(0, x.__albumoraUrl); });
      x.addEventListener('timeout', function () { failed(0, x.__albumoraUrl); });
    }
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

} // namespace

// The start of every step: a page that wants a login says so and the step ends there.
// A view without the message handler (the headless engine's own world) gets the messages as the
// script's value, one a line.
#define ALBUMORA_STEP_START                                                                                  \
    "\n(function () {\n"                                                                                     \
    "  var out = [];\n"                                                                                      \
    "  var h = (window.webkit && window.webkit.messageHandlers && "                                          \
    "window.webkit.messageHandlers.albumoraMedia) || {postMessage: function (s) { out.push(s); }};\n"        \
    "  (function () {\n"                                                                                     \
    "  var wall = /^\\/(accounts\\/login|accounts\\/suspended|challenge|auth_platform)(\\/|$)/"              \
    ".test(location.pathname);\n"                                                                            \
    "  var pw = document.querySelectorAll('input[type=\"password\"]');\n"                                    \
    "  for (var i = 0; !wall && i < pw.length; i++) wall = pw[i].getClientRects().length > 0;\n"             \
    "  if (wall) { h.postMessage('wall'); return; }\n"

const char kCollectScrollScript[] = ALBUMORA_STEP_START R"JS(
  var e = document.scrollingElement || document.documentElement;
  window.scrollTo(0, Math.max(e.scrollHeight, document.body ? document.body.scrollHeight : 0));
  })();
  return out.join('\n');
})();
)JS";

const char kCollectStoryStepScript[] = ALBUMORA_STEP_START R"JS(
  h.postMessage('at:' + location.pathname);
  var next = document.querySelector('button[aria-label="Next"]');
  if (next && next.getClientRects().length > 0) { next.click(); return; }
  var key = {key: 'ArrowRight', code: 'ArrowRight', keyCode: 39, which: 39, bubbles: true, cancelable: true};
  (document.activeElement || document.body || document).dispatchEvent(new KeyboardEvent('keydown', key));
  document.dispatchEvent(new KeyboardEvent('keyup', key));
  })();
  return out.join('\n');
})();
)JS";

#undef ALBUMORA_STEP_START

std::string CollectCaptureScript(const std::u16string& strWebRoot)
{
    // The origin goes into the script as a string literal; keep only the characters an origin has.
    std::string strOrigin;
    for (char c : ToUtf8(WebOrigin(strWebRoot)))
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":/.-_[]", c))
            strOrigin += c;
    return kCaptureScript + ("(\"" + strOrigin + "\");");
}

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

bool SameProfileName(const std::u16string& a, const std::u16string& b)
{
    return EqualsNoCaseAscii(a, b);
}

CCollectSession::EMessage CCollectSession::OnMessage(const std::u16string& strPageUrl,
                                                     const std::string& strMessage)
{
    // Only what the service's own pages loaded counts.
    if (!IsOnWebHost(strPageUrl, m_strWebRoot) || strMessage.size() > kMaxCollectMessageBytes)
        return EMessage::Ignored;
    if (strMessage == "wall") {
        Finish(WallOfPage(strPageUrl).value_or(ECollectEnd::LoginWall));
        return EMessage::Wall;
    }
    if (strMessage.rfind("at:", 0) == 0) {
        if (!m_bCollecting || !IsStoryKind(m_Addr.eKind))
            return EMessage::Ignored;
        m_strAt = FromUtf8(strMessage.substr(3));
        // The viewer may leave without a new document (its own history entry): past its last
        // item it shows another page.
        if (SameInstagramPage(ClassifyInstagramAddress(m_strAt), m_Addr))
            return EMessage::Ignored;
        Finish(WallOfPage(m_strAt).value_or(ECollectEnd::Complete));
        return m_eEnd == ECollectEnd::LoginWall || m_eEnd == ECollectEnd::SecurityCheck ? EMessage::Wall
                                                                                          : EMessage::Ended;
    }
    if (strMessage.rfind("fail:", 0) == 0) {
        // Answers are paged by a cursor: a lost page of items is only made good by a later page.
        if (m_bCollecting && IsItemQueryPath(strMessage.substr(strMessage.find(' ') + 1)))
            m_bItemPageLost = true;
        return EMessage::Ignored;
    }
    if (strMessage.rfind("json:", 0) != 0)
        return EMessage::Ignored;
    return OnJson(std::string_view(strMessage).substr(5));
}

ST_COLLECTJSON ParseCollectJson(std::string_view strJson, const std::u16string& strProfile)
{
    ST_COLLECTJSON parsed;
    parsed.eWall = WallOfJson(strJson);
    if (parsed.eWall != EJsonWall::None)
        return parsed;
    if (!strProfile.empty())
        parsed.nStatedPosts = StatedPostCount(strJson, ToUtf8(strProfile));
    if (FindWebMedia(strJson, parsed.vecFound) == 0)
        parsed.nMediaLike = CountMediaLikeRecords(strJson);
    return parsed;
}

CCollectSession::EMessage CCollectSession::OnJson(std::string_view strJson)
{
    return TakeParsed(ParseCollectJson(strJson, m_strProfile));
}

CCollectSession::EMessage CCollectSession::OnParsedJson(const std::u16string& strPageUrl,
                                                        const ST_COLLECTJSON& parsed)
{
    if (!IsOnWebHost(strPageUrl, m_strWebRoot))
        return EMessage::Ignored;
    return TakeParsed(parsed);
}

CCollectSession::EMessage CCollectSession::TakeParsed(const ST_COLLECTJSON& parsed)
{
    switch (parsed.eWall) {
    case EJsonWall::Login:
        Finish(ECollectEnd::LoginWall);
        return EMessage::Wall;
    case EJsonWall::Check:
        Finish(ECollectEnd::SecurityCheck);
        return EMessage::Wall;
    case EJsonWall::RateLimit:
        Finish(ECollectEnd::RateLimited);
        return EMessage::Ended;
    case EJsonWall::None:
        break;
    }
    if (parsed.nStatedPosts >= 0)
        m_nStatedPosts = parsed.nStatedPosts;
    const std::vector<ST_WEBMEDIA>& vecFound = parsed.vecFound;
    if (vecFound.empty()) {
        // Records shaped like posts that gave no item: the service may have changed its shape.
        m_nMediaLike += parsed.nMediaLike;
        return EMessage::Ignored;
    }
    int nNew = 0;
    for (const ST_WEBMEDIA& item : vecFound)
        nNew += m_PageMedia.Add(item) ? 1 : 0;
    if (nNew == 0)
        return EMessage::Ignored;
    if (m_bCollecting && KeptCount() > m_nLastCount)
        m_bItemPageLost = false;
    return EMessage::Items;
}

CCollectSession::EMessage CCollectSession::OnAnswer(const std::u16string& strPageUrl, const std::string& strPath,
                                                    int nStatus, std::string_view strBody, int nRetryAfterSec)
{
    if (!IsOnWebHost(strPageUrl, m_strWebRoot) || strBody.size() > kMaxCollectMessageBytes)
        return EMessage::Ignored;
    const EJsonWall eWall = WallOfJson(strBody);
    if (nStatus == 429 || (eWall == EJsonWall::RateLimit && nStatus >= 400) ||
        (eWall == EJsonWall::RateLimit && IsItemQueryPath(strPath))) {
        m_nRetryAfterSec = nRetryAfterSec;
        Finish(ECollectEnd::RateLimited);
        return EMessage::Ended;
    }
    if (eWall == EJsonWall::Login || eWall == EJsonWall::Check)
        return OnJson(strBody);
    if (nStatus >= 400 || nStatus == 0) {
        if (m_bCollecting && IsItemQueryPath(strPath))
            m_bItemPageLost = true;
        return EMessage::Ignored;
    }
    const size_t nFirst = strBody.find_first_not_of(" \t\r\n");
    if (nFirst == std::string_view::npos)
        return EMessage::Ignored;
    if (strBody[nFirst] == '<') {
        // A document: the JSON it embeds.
        EMessage eResult = EMessage::Ignored;
        for (const std::string_view strJson : EmbeddedJson(strBody)) {
            const EMessage e = OnJson(strJson);
            if (e != EMessage::Ignored)
                eResult = e;
            if (e == EMessage::Wall || e == EMessage::Ended)
                return e;
        }
        return eResult;
    }
    return OnJson(strBody);
}

bool IsItemQueryPath(const std::string& strPath)
{
    // The web app asks for its items through its query endpoints; a failed answer elsewhere
    // (a picture, a log beacon) loses no item.
    return strPath.find("graphql") != std::string::npos || strPath.rfind("/api/", 0) == 0;
}

std::optional<ECollectEnd> CCollectSession::OnNavigated(const std::u16string& strUrl)
{
    std::optional<ECollectEnd> end;
    if (m_bCollecting && IsStoryKind(m_Addr.eKind)) {
        // The viewer loaded a document of its own: what it showed so far stays collected.
        if (SameInstagramPage(CollectPageAddress(strUrl, m_strWebRoot), m_Addr))
            return end;
        // Past its last item the viewer leaves for another page of the service.
        end = IsLoginWallPage(strUrl)              ? *WallOfPage(strUrl)
              : !IsOnWebHost(strUrl, m_strWebRoot) ? ECollectEnd::Stopped
                                                   : ECollectEnd::Complete;
        Finish(*end);
        end = m_eEnd; // a lost page of items makes it Failed
    } else if (m_bCollecting && PageWithoutQuery(strUrl) != m_strPage) {
        end = CollectPageAddress(strUrl, m_strWebRoot).eKind == EIgKind::None
                  ? WallOfPage(strUrl).value_or(ECollectEnd::LoginWall)
                  : ECollectEnd::Stopped;
        Finish(*end);
    }
    // A new document: what the previous page loaded belongs to that page.
    m_PageMedia.Clear();
    return end;
}

bool CCollectSession::Start(const std::u16string& strPageUrl)
{
    if (!IsOnWebHost(strPageUrl, m_strWebRoot))
        return false;
    m_Addr = CollectPageAddress(strPageUrl, m_strWebRoot);
    m_strProfile = m_Addr.strName;
    m_strPage = PageWithoutQuery(strPageUrl);
    m_bCollecting = true;
    m_nLastCount = KeptCount();
    m_nIdleScrolls = 0;
    m_strAt.clear();
    m_strAtBefore.clear();
    m_bItemPageLost = false;
    m_strDetail.clear();
    m_vecFinal.clear();
    m_nStatedPosts = -1;
    m_nMediaLike = 0;
    m_nRetryAfterSec = 0;
    m_nPending = 0;
    return true;
}

const char* CCollectSession::StepScript() const
{
    return IsStoryKind(m_Addr.eKind) ? kCollectStoryStepScript : kCollectScrollScript;
}

bool CCollectSession::OnPause()
{
    if (!m_bCollecting)
        return false;
    if (m_Addr.eKind == EIgKind::None) {
        // No page of items: a login or check page whose wall the step did not see.
        Finish(ECollectEnd::LoginWall);
        return false;
    }
    const int nCount = KeptCount();
    // The story viewer moves on one item a step and loads more only now and then: it stands
    // still only when it no longer advances.
    // A query of the page still on its way may bring more: a pause while one is pending is no
    // idle one (the view bounds how long it waits for it).
    const bool bMoved = nCount > m_nLastCount || (IsStoryKind(m_Addr.eKind) && m_strAt != m_strAtBefore) ||
                        m_nPending > 0;
    m_nIdleScrolls = bMoved ? 0 : m_nIdleScrolls + 1;
    m_nLastCount = nCount;
    m_strAtBefore = m_strAt;
    const bool bPost = m_Addr.eKind == EIgKind::Post || m_Addr.eKind == EIgKind::Reel;
    if (m_nIdleScrolls >= (bPost ? kIdleStepsToEndPost : kIdleScrollsToEnd)) {
        if (IsStoryKind(m_Addr.eKind)) {
            // It ends by leaving; one that stands still may hold items it never showed.
            m_strDetail = "the story viewer stopped before its end: the stories are only partly collected";
            Finish(ECollectEnd::Failed);
        } else {
            Finish(ECollectEnd::Complete);
        }
        return false;
    }
    return true;
}

int CCollectSession::NextPauseMs()
{
    int nMin = 0, nMax = 0;
    CollectPauseRange(nMin, nMax);
    return std::uniform_int_distribution<int>(nMin, nMax)(m_Rng);
}

void CCollectSession::End(ECollectEnd eEnd)
{
    Finish(eEnd);
}

void CCollectSession::Finish(ECollectEnd eEnd)
{
    if (!m_bCollecting)
        return;
    m_bCollecting = false;
    m_eEnd = eEnd;
    // The stopping rule cannot tell a profile's end from a page of items the service failed to
    // send: a lost page that no later page made good leaves the collect incomplete.
    if (eEnd == ECollectEnd::Complete && m_bItemPageLost) {
        m_eEnd = ECollectEnd::Failed;
        m_strDetail = "a page of items failed to load: the profile is only partly collected";
    }
    // Nothing of a known shape although the page says there is something: not an empty album.
    if (m_eEnd == ECollectEnd::Complete && KeptCount() == 0 && (m_nStatedPosts > 0 || m_nMediaLike > 0))
        m_eEnd = ECollectEnd::NoKnownItems;
    // A wall's page holds nothing to trust; otherwise keep what the page had at the end, since
    // the next document drops it.
    m_vecFinal = m_eEnd == ECollectEnd::LoginWall ? std::vector<ST_WEBMEDIA>() : Kept();
}

std::vector<ST_WEBMEDIA> CCollectSession::ItemsOf(const std::u16string& strProfile) const
{
    std::vector<ST_WEBMEDIA> vec;
    for (const ST_WEBMEDIA& item : m_PageMedia.Items())
        if (item.strUser.empty() || SameProfileName(item.strUser, strProfile))
            vec.push_back(item);
    return vec;
}

int CCollectSession::CountOf(const std::u16string& strProfile) const
{
    return static_cast<int>(
        std::count_if(m_PageMedia.Items().begin(), m_PageMedia.Items().end(), [&](const ST_WEBMEDIA& item) {
            return item.strUser.empty() || SameProfileName(item.strUser, strProfile);
        }));
}

bool CCollectSession::Keeps(const ST_WEBMEDIA& item) const
{
    // The session goes to every host the items name: only the service's own.
    return KeepsItem(m_Addr, item) && IsServiceMediaAddress(item.strUrl, m_strWebRoot);
}

std::vector<ST_WEBMEDIA> CCollectSession::Kept() const
{
    std::vector<ST_WEBMEDIA> vec;
    for (const ST_WEBMEDIA& item : m_PageMedia.Items())
        if (Keeps(item))
            vec.push_back(item);
    return vec;
}

int CCollectSession::KeptCount() const
{
    return static_cast<int>(std::count_if(m_PageMedia.Items().begin(), m_PageMedia.Items().end(),
                                          [&](const ST_WEBMEDIA& item) { return Keeps(item); }));
}

std::vector<ST_WEBMEDIA> CCollectSession::Items() const
{
    return m_bCollecting ? Kept() : m_vecFinal;
}

int CCollectSession::Count() const
{
    return m_bCollecting ? KeptCount() : static_cast<int>(m_vecFinal.size());
}

std::u16string CCollectSession::Owner() const
{
    if (!m_strProfile.empty())
        return m_strProfile;
    for (const ST_WEBMEDIA& item : Items())
        if (!item.strUser.empty())
            return item.strUser;
    return {};
}

std::u16string CCollectSession::Title() const
{
    if (m_Addr.eKind != EIgKind::Highlight)
        return {};
    for (const ST_WEBMEDIA& item : Items())
        if (!item.strTitle.empty())
            return item.strTitle;
    return {};
}

ST_COLLECTRESULT CCollectSession::Result() const
{
    ST_COLLECTRESULT result;
    result.eEnd = m_eEnd;
    result.vecItems = Items();
    result.strDetail = m_strDetail;
    result.strOwner = Owner();
    result.strTitle = Title();
    result.nStatedPosts = m_Addr.eKind == EIgKind::Profile ? m_nStatedPosts : -1;
    result.nCollectedPosts = CountPosts(result.vecItems);
    result.nRetryAfterSec = m_nRetryAfterSec;
    return result;
}

int CountPosts(const std::vector<ST_WEBMEDIA>& vecItems)
{
    std::set<std::string> setPosts;
    for (const ST_WEBMEDIA& item : vecItems)
        setPosts.insert(item.strCode.empty() ? "#" + item.strId : item.strCode);
    return static_cast<int>(setPosts.size());
}

bool IsServiceMediaAddress(const std::u16string& strUrl, const std::u16string& strRoot)
{
    // A path alone is on the page's own host.
    if (strUrl.size() > 1 && strUrl[0] == u'/' && strUrl[1] != u'/' && strUrl[1] != u'\\')
        return true;
    // The host of an http(s) address in lower case, without its port; "" for anything else, and
    // for an address with user info.
    const auto Host = [](const std::u16string& strAddress) {
        TUrlParts<char16_t> url;
        if (!SplitUrl(strAddress, url))
            return std::u16string();
        const std::u16string strScheme = LowerAscii(std::u16string(url.scheme));
        if (strScheme != u"http" && strScheme != u"https")
            return std::u16string();
        const std::u16string strAuthority = LowerAscii(std::u16string(url.authority));
        if (strAuthority.find(u'@') != std::u16string::npos)
            return std::u16string();
        if (!strAuthority.empty() && strAuthority[0] == u'[') // an IPv6 literal keeps its brackets
            return strAuthority.substr(0, strAuthority.find(u']') + 1);
        return strAuthority.substr(0, strAuthority.find(u':'));
    };
    const std::u16string strHost = Host(strUrl);
    if (strHost.empty())
        return false;
    // The web root's host on any port: its cookies go there whatever the port.
    if (strHost == Host(strRoot))
        return true;
    // The service's picture hosts: names under its own content domains.
    for (const std::u16string_view strDomain : {u".cdninstagram.com", u".fbcdn.net"})
        if (strHost.size() > strDomain.size() && strHost.ends_with(strDomain))
            return true;
    return false;
}

std::vector<std::string_view> EmbeddedJson(std::string_view strHtml)
{
    std::vector<std::string_view> vec;
    size_t n = 0;
    while ((n = strHtml.find("<script", n)) != std::string_view::npos) {
        const size_t nTagEnd = strHtml.find('>', n);
        if (nTagEnd == std::string_view::npos)
            break;
        const std::string_view strTag = strHtml.substr(n, nTagEnd - n);
        const size_t nClose = strHtml.find("</script", nTagEnd);
        if (nClose == std::string_view::npos)
            break;
        if (strTag.find("application/json") != std::string_view::npos)
            vec.push_back(strHtml.substr(nTagEnd + 1, nClose - nTagEnd - 1));
        n = nClose;
    }
    return vec;
}

std::optional<ECollectEnd> WallOfPage(const std::u16string& strUrl)
{
    if (!IsLoginWallPage(strUrl))
        return std::nullopt;
    std::u16string strPath = PageWithoutQuery(strUrl);
    if (TUrlParts<char16_t> url; SplitUrl(strPath, url))
        strPath = url.tail.empty() ? std::u16string(u"/") : std::u16string(url.tail);
    return strPath.starts_with(u"/accounts/login") ? ECollectEnd::LoginWall : ECollectEnd::SecurityCheck;
}

ST_IGADDRESS CollectPageAddress(const std::u16string& strUrl, const std::u16string& strRoot)
{
    return IsOnWebHost(strUrl, strRoot) ? ClassifyInstagramAddress(strUrl) : ST_IGADDRESS{};
}

bool IsLoginWallPage(const std::u16string& strUrl)
{
    // As the step script's test: the service's login and check pages.
    std::u16string strPath = PageWithoutQuery(strUrl);
    if (TUrlParts<char16_t> url; SplitUrl(strPath, url))
        strPath = url.tail.empty() ? std::u16string(u"/") : std::u16string(url.tail);
    for (const std::u16string_view strWall :
         {u"/accounts/login", u"/accounts/suspended", u"/challenge", u"/auth_platform"})
        if (strPath.starts_with(strWall) &&
            (strPath.size() == strWall.size() || strPath[strWall.size()] == u'/'))
            return true;
    return false;
}

bool KeepsItem(const ST_IGADDRESS& addr, const ST_WEBMEDIA& item)
{
    switch (addr.eKind) {
    case EIgKind::None:
        return false;
    case EIgKind::Profile:
        return item.strUser.empty() || SameProfileName(item.strUser, addr.strName);
    case EIgKind::Post:
    case EIgKind::Reel:
        // A carousel's children carry the post's code.
        return !item.strCode.empty() && FromUtf8(item.strCode) == addr.strCode;
    case EIgKind::ReelsTab:
        return CameFrom(item, "clips__user");
    case EIgKind::TaggedTab:
        return CameFrom(item, "usertags");
    // The viewer loads the reels it may show next (other people's stories, other highlights)
    // in the same answer: only the asked reel's items count.
    case EIgKind::Stories:
        return CameFrom(item, "reels_media") &&
               (item.strUser.empty() || SameProfileName(item.strUser, addr.strName));
    case EIgKind::Highlight:
        return CameFrom(item, "reels_media") &&
               (item.strReel.empty() || item.strReel == "highlight:" + ToUtf8(addr.strId));
    }
    return false;
}
