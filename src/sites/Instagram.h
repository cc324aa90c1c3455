// Instagram adapter: a profile address becomes one album, and that album's posts become
// pictures of the job, page by page through the service's web query endpoint, or, where the
// profile page no longer carries what that route reads, collected from the page in a browser.
// Both entry points run on the list or download thread (never the UI thread); they reach the
// window only through the working state's hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sites/InstagramAddress.h"

class CWorkState;
class CURLSource2;
struct ST_URLREQUEST;

// What the enumeration needs from the outside world: one fetch, the cookie store and the clock.
// The default members are the real ones; tests replace them with canned pages and pauses that
// return at once.
class CInstagramIo {
  public:
    // With a download state, the real pauses end early once the user asks to stop.
    explicit CInstagramIo(const std::atomic<uint8_t>* pbyDownState = nullptr) : m_pbyDownState(pbyDownState)
    {
    }
    virtual ~CInstagramIo() = default;
    // One request as the request record says; true when an answer arrived (any status).
    virtual bool Fetch(ST_URLREQUEST& req, CURLSource2& src);
    // The cookies a request to strUrl would send.
    virtual std::u16string Cookie(const std::u16string& strUrl);
    virtual void Sleep(uint32_t dwMs);

  private:
    const std::atomic<uint8_t>* m_pbyDownState;
};

// The service's real secure web root. The extension INI may point the adapter elsewhere.
inline constexpr char16_t kInstagramDefaultRoot[] = u"https://www.instagram.com";

// Scheme and host (no trailing "/") used for the profile page, the query endpoint, the post view,
// the cookie scope, the referer and the former photo host: the INI override when set, else the
// default.
std::u16string InstagramWebRoot(const CWorkState& st);

// True when the name can be a profile: not empty and not one of the service's own top-level
// paths (posts, reels, explore...), which an address may name instead of a profile.
bool IsInstagramProfileName(const std::u16string& strProfile);

// Builds the profile album from a profile name and adds it when start-up has finished; its
// address is the profile page on the web root, <web root>/NAME/. A name that is no profile adds
// nothing and reports the listing end NotAProfile (album -1).
void InstagramAddProfile(CWorkState& st, const std::u16string& strProfile);

// Builds the album of a page that is no profile (a post or reel, a tab, stories, a highlight; see
// ClassifyInstagramAddress) and adds it as InstagramAddProfile does; its address is the page on
// the web root, and it is read through the browser route only. Its name is InstagramAlbumName's
// (stories with today's local date); a post's or highlight's becomes final once its page is
// collected. A profile goes to InstagramAddProfile; kind None adds nothing and reports
// NotAProfile.
void InstagramAddPage(CWorkState& st, const ST_IGADDRESS& addr);

// Enumerates every picture and video of the album at nAlbum into the working state's job through AddPicToJob.
// Returns when the profile is exhausted, a page fails after its retries, or m_byDownState
// becomes 2 or 3; reports how the listing ended (ReportListEnd) once, except for state 2, which
// the caller reports. A video whose post view fails is reported as a failed picture, not listed.
// When the profile page holds no media object of the query route's shape (today's page), it
// sends EDownEvent::RouteSwitched and collects the page in the browser instead (BrowserGetPics);
// with st.m_bBrowserRoute, and for an album of a page that is no profile, it does so at once,
// without the query route.
void InstagramGetPics(CWorkState& st, int nAlbum);
void InstagramGetPics(CWorkState& st, int nAlbum, CInstagramIo& io);

// The query body for owner id and cursor (both GBK bytes). False, and strBody untouched,
// when the filled body would not fit the 1024-byte body buffer with its terminating NUL.
bool InstagramQueryBody(const std::string& strOwnerId, const std::string& strCursor, std::string& strBody);
