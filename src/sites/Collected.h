// Profiles collected in the login window's browser: the items found on the page, kept per album
// until the album is downloaded through the usual engine.
//
// Threads: the store belongs to the working state (CWorkState::m_pCollected) and is locked. The
// login window adds a profile on the UI thread while no list or download runs; the download
// thread reads it through IsCollectedAlbum and CollectedGetPics.
#pragma once

#include <string>
#include <vector>

#include "sites/WebMedia.h"

class CWorkState;

// Adds the album of a collected profile to the album list (name = the profile name, address =
// the page it was collected on, count = the items) and keeps the items for it, replacing an
// earlier collection under the same album name. Returns the album's position, or -1.
int CollectedAddProfile(CWorkState& st, const std::u16string& strProfile, const std::u16string& strPageUrl,
                        const std::vector<ST_WEBMEDIA>& vecItems);

// True when the album at nAlbum (same name and page address) was collected in the browser, so
// its pictures come from CollectedGetPics rather than from the query endpoint.
bool IsCollectedAlbum(CWorkState& st, int nAlbum);

// Feeds the album's collected items through AddPicToJob in page order, with the post's caption,
// stopping when m_byDownState becomes 2 or 3, and reports how the listing ended, except for
// state 2 (the do-not-download-again marker), which the caller reports.
void CollectedGetPics(CWorkState& st, int nAlbum);

// The browser route: collects the profile page strPageUrl of strProfile in st.m_pCollector, on
// the download thread, sending EDownEvent::Collected as the count grows, then feeds the items as
// CollectedGetPics does and sets the album's picture count. Reports how the listing ended (a
// login wall, an unknown profile, a stop, a failed load; EListEnd::NoBrowser without a collector
// that can run), except for state 2, which the caller reports. After a stop, everything collected
// so far is in the job, as after a stop during the query route's listing.
void BrowserGetPics(CWorkState& st, int nAlbum, const std::u16string& strPageUrl,
                    const std::u16string& strProfile);

// Forgets every profile collected for st.
void CollectedClear(CWorkState& st);
// Forgets the collection kept under this album name: an album listed anew under the name is not
// the one collected earlier.
void CollectedForget(CWorkState& st, const std::u16string& strAlbumName);

// "scheme://host[:port]" of an address in lower case, as a page's location.origin reads; "" when
// it has no scheme.
std::u16string WebOrigin(const std::u16string& strUrl);
// True when strUrl lies on the web root strRoot (same scheme, host and port).
bool IsOnWebHost(const std::u16string& strUrl, const std::u16string& strRoot);
// The profile name of a profile page on the web root (its first path component), or "" for a
// page of the service that is no profile (login, post, explore...) or of another host.
std::u16string ProfileFromPageUrl(const std::u16string& strUrl, const std::u16string& strRoot);
// The page address without query and fragment: the album address of a collected profile.
std::u16string PageWithoutQuery(const std::u16string& strUrl);

// True unless the album's page lists its items oldest first (stories, a highlight). The marker of
// the last download names an album's first item, where a later run with "skip downloaded" stops:
// only a newest-first album may get one, or the items added since would never be listed.
bool AlbumListsNewestFirst(const CWorkState& st, int nAlbum);
