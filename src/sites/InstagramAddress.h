// What an Instagram address names: a profile, one post or reel, a profile's reels or tagged tab,
// its current stories or one highlight. Pure functions of the text: no network, any thread.
//
// The host is not checked: the pages are opened on the web root whatever host the typed address
// named, so that a stand-in can take the service's place.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

enum class EIgKind : uint8_t {
    None,      // no page of items (the service's own pages, junk)
    Profile,   // /NAME/
    Post,      // /p/CODE/
    Reel,      // /reel/CODE/
    ReelsTab,  // /NAME/reels/
    TaggedTab, // /NAME/tagged/
    Stories,   // /stories/NAME/ (and the viewer's /stories/NAME/ITEM/)
    Highlight, // /stories/highlights/ID/
};

struct ST_IGADDRESS {
    EIgKind eKind = EIgKind::None;
    std::u16string strName; // profile name (Profile, ReelsTab, TaggedTab, Stories)
    std::u16string strCode; // shortcode (Post, Reel)
    std::u16string strId;   // highlight id (Highlight)
};

// The kind of page strUrl names, with its name, code or id. An address with or without scheme,
// query, fragment or trailing slash; the service's keywords (p, reel, stories, reels, tagged...)
// in any letter case. A name, code or id with characters the service never gives one is None.
ST_IGADDRESS ClassifyInstagramAddress(const std::u16string& strUrl);

// True for the kinds read only through the browser route (everything but a profile).
inline bool IsBrowserOnlyKind(EIgKind eKind)
{
    return eKind != EIgKind::None && eKind != EIgKind::Profile;
}
// Stories and highlights: a viewer that shows one item at a time and is advanced.
inline bool IsStoryKind(EIgKind eKind)
{
    return eKind == EIgKind::Stories || eKind == EIgKind::Highlight;
}

// Both addresses name the same page of items: same kind (a post and a reel count as one: the
// service opens either code under either path), same name (any letter case), code or id.
bool SameInstagramPage(const ST_IGADDRESS& a, const ST_IGADDRESS& b);

// The page of the address on the web root strRoot (scheme and host, no trailing "/"), in the
// service's own spelling; "" for None.
std::u16string InstagramPageUrl(const std::u16string& strRoot, const ST_IGADDRESS& addr);

// The album name of a page, before MakeValidName: NAME; for a post or reel its owner; "NAME
// reels"; "NAME tagged"; "NAME stories YYYY-MM-DD" (tRun's local date); "NAME highlight TITLE"
// with the highlight's owner. strOwner and strTitle come from the collected page ("" while not
// known: a post then goes by its code, a highlight by its id, until the collect names them).
std::u16string InstagramAlbumName(const ST_IGADDRESS& addr, const std::u16string& strOwner,
                                  const std::u16string& strTitle, std::time_t tRun);
