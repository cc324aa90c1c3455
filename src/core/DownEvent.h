// Typed outcomes of listing and downloading, reported beside the status texts.
//
// The status texts are for people; these events are for front ends that must count and decide
// (the terminal's progress line, summary and exit status; the window's failure count). The core
// sends them through WindowHooks::OnDownEvent from whatever thread the outcome happens on
// (download thread, workers); an implementation copies what it needs and returns at once.
#pragma once

#include <cstdint>
#include <string>

enum class EDownEvent : uint8_t {
    AlbumStarted,  // nAlbum, strAlbum, strFolder (the album folder is known only at its first picture)
    PictureFound,  // nAlbum, nIndex (job entry), nCount (pictures found so far in this album), strUrl
    PictureSaved,  // nAlbum, nIndex, strUrl, strFile (the name on disk, after the extension fix),
                   // qwBytes; bAlready when it was on disk before (counted in nAlready, not nSaved)
    PictureFailed, // nAlbum, nIndex, strUrl, strFile, eReason, nHttpStatus
    ListingEnded,  // nAlbum, eListEnd, nHttpStatus; nCount = pictures found
    AlbumFinished, // nAlbum, strAlbum, strFolder, nCount = job size, nSaved, nAlready, nFailed,
                   // nSkipped, nNotTried, eReason (why the album stopped early: disk full,
                   // permission, stop; None when it ran out). Every job entry is in exactly one of
                   // nSaved, nAlready, nFailed, nSkipped, nNotTried, and each but nNotTried matches
                   // its picture events one for one; nFailed also holds the pictures dropped while
                   // listing (PictureFailed with nIndex UINT32_MAX), which are no job entries.
    RouteSwitched, // nAlbum, strUrl (the page): the profile page holds no item of the query route's
                   // shape, so the album is collected in a browser from here on
    Collected,     // nAlbum, nCount: items the browser has collected so far (sent as the count grows)
    // nAlbum, nIndex, strUrl, strFile, eReason SizeLimit: outside the size limits the user set.
    // The user's choice, not a failure: it gets no second try and is counted in nSkipped.
    PictureSkipped,
    // nAlbum, strFolder: another process is downloading into this album folder; this one waits
    // until it is done (or the user stops), then goes on with what that process left on disk.
    AlbumBusy,
};

// Why a picture (or the rest of an album) was not saved.
enum class EFailReason : uint8_t {
    None,
    HttpStatus,       // the server answered with an error status (nHttpStatus)
    Timeout,          // no progress within the wait limit
    ConnectionReset,  // the connection broke (reset, closed early, truncated body)
    Connect,          // no connection (refused, no such host, proxy)
    SizeLimit,        // smaller than the minimum or larger than the maximum size (PictureSkipped)
    DiskFull,         // no space left on the device
    PermissionDenied, // the album folder cannot be written
    WriteError,       // another file-system error
    Stopped,          // the user stopped the download before this picture ran
    Other,
    NotAPicture, // the answer was a page (text/html, text/plain or markup), not a picture
};

// How the enumeration of an album ended.
enum class EListEnd : uint8_t {
    Complete,        // the service said there is nothing more
    EarlyEnd,        // a page failed after its retries: what was found is only part of the album
    ProfileNotFound, // the profile page answered 404
    Unreachable,     // the service could not be reached at all
    NotAProfile,     // the address names no profile (nothing to enumerate)
    StoppedByMarker, // the do-not-download-again marker was reached (complete for this run)
    StoppedByUser,   // the user stopped the listing
    LoginWall,       // the service asked for a login (or a check) before it showed the profile
    NoBrowser,       // the profile can only be collected in a browser, and none is available
    PageNotFound,    // a page other than a profile (a post, a highlight...) answered 404
    SecurityCheck,   // the service asks to confirm the account before it shows the page
    RateLimited,     // the service limits requests; what was found before is kept (nWaitSec)
    PageChanged,     // the page answered but no item of a known shape came: it may have changed
};

struct ST_DOWNEVENT {
    EDownEvent eKind = EDownEvent::PictureFound;
    int32_t nAlbum = -1;     // position in the album list
    uint32_t nIndex = 0;     // job entry (picture nIndex + 1)
    uint32_t nCount = 0;     // see the kinds above
    uint32_t nSaved = 0;     // AlbumFinished: saved in this run
    uint32_t nAlready = 0;   // AlbumFinished: already on disk from an earlier run
    uint32_t nFailed = 0;    // AlbumFinished: tried and failed (or dropped while listing)
    uint32_t nSkipped = 0;   // AlbumFinished: outside the size limits (PictureSkipped)
    uint32_t nNotTried = 0;  // AlbumFinished: never tried (a stop, a full disk); no event of their own
    uint64_t qwBytes = 0;    // PictureSaved: size of the file
    int32_t nHttpStatus = 0; // last HTTP status seen, 0 = none
    EFailReason eReason = EFailReason::None;
    EListEnd eListEnd = EListEnd::Complete;
    uint32_t nWaitSec = 0;   // ListingEnded RateLimited: the wait the service asked for (0: not given)
    int32_t nStatedPosts = -1;   // ListingEnded: the posts the profile's page states (-1: not stated)
    uint32_t nCollectedPosts = 0; // ListingEnded: the posts (distinct codes) a browser collect found
    bool bAlready = false;    // PictureSaved: not fetched, the record and the file agree
    bool bListOnly = false;   // AlbumFinished: the album was written as a list file (strFile),
                              // not downloaded; eReason WriteError when the list failed
    std::u16string strAlbum;  // album name
    std::u16string strFolder; // album folder, ends in '/'
    std::u16string strUrl;    // picture address (primary address only)
    std::u16string strFile;   // file name in the album folder
};

class CURLSource2;

// Why the last attempt of a response failed, in these terms (an error status counts even when
// a page was returned).
EFailReason FailReasonOf(const CURLSource2& resp);
// Why a file could not be written, from its errno: a full disk, no permission, or other.
EFailReason WriteFailReason(int nErrno);

// Short English names, for logs, JSON and the terminal ("timeout", "http 503", ...).
const char* FailReasonName(EFailReason eReason);
const char* ListEndName(EListEnd eEnd);
// True for the outcomes a later try may cure (a busy or broken service, not a full disk).
bool IsTransient(EFailReason eReason, int nHttpStatus);
