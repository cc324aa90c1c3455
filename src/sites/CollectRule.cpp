#include "sites/CollectRule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

const char kCollectScrollScript[] = R"JS(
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
        Finish(ECollectEnd::LoginWall);
        return EMessage::Wall;
    }
    if (strMessage.rfind("fail:", 0) == 0) {
        // Answers are paged by a cursor: a lost page of items is only made good by a later page.
        if (m_bCollecting && IsItemQueryPath(strMessage.substr(strMessage.find(' ') + 1)))
            m_bItemPageLost = true;
        return EMessage::Ignored;
    }
    if (strMessage.rfind("json:", 0) != 0)
        return EMessage::Ignored;
    const std::string_view strJson = std::string_view(strMessage).substr(5);
    if (IsLoginWallJson(strJson)) {
        Finish(ECollectEnd::LoginWall);
        return EMessage::Wall;
    }
    if (m_PageMedia.AddJson(strJson) == 0)
        return EMessage::Ignored;
    if (m_bCollecting && CountOf(m_strProfile) > m_nLastCount)
        m_bItemPageLost = false;
    return EMessage::Items;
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
    if (m_bCollecting && PageWithoutQuery(strUrl) != m_strPage) {
        end =
            ProfileFromPageUrl(strUrl, m_strWebRoot).empty() ? ECollectEnd::LoginWall : ECollectEnd::Stopped;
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
    m_strProfile = ProfileFromPageUrl(strPageUrl, m_strWebRoot);
    m_strPage = PageWithoutQuery(strPageUrl);
    m_bCollecting = true;
    m_nLastCount = CountOf(m_strProfile);
    m_nIdleScrolls = 0;
    m_bItemPageLost = false;
    m_strDetail.clear();
    m_vecFinal.clear();
    return true;
}

bool CCollectSession::OnPause()
{
    if (!m_bCollecting)
        return false;
    if (m_strProfile.empty()) {
        // No profile page: a login or check page whose wall the scroll step did not see.
        Finish(ECollectEnd::LoginWall);
        return false;
    }
    const int nCount = CountOf(m_strProfile);
    m_nIdleScrolls = nCount > m_nLastCount ? 0 : m_nIdleScrolls + 1;
    m_nLastCount = nCount;
    if (m_nIdleScrolls >= kIdleScrollsToEnd) {
        Finish(ECollectEnd::Complete);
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
    // A wall's page holds nothing to trust; otherwise keep what the page had at the end, since
    // the next document drops it.
    m_vecFinal = m_eEnd == ECollectEnd::LoginWall ? std::vector<ST_WEBMEDIA>() : ItemsOf(m_strProfile);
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

std::vector<ST_WEBMEDIA> CCollectSession::Items() const
{
    return m_bCollecting ? ItemsOf(m_strProfile) : m_vecFinal;
}

int CCollectSession::Count() const
{
    return m_bCollecting ? CountOf(m_strProfile) : static_cast<int>(m_vecFinal.size());
}
