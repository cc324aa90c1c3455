// Media items out of the JSON the service's own web app loads: a pure parser for the pages the
// login window collects, beside the query-endpoint adapter. It knows the item shape the web app
// has used for years (pk, code, image_versions2, video_versions, carousel_media) and the older
// graph shape (shortcode, display_url, edge_sidecar_to_children), wherever in the text they sit.
//
// No network, no window: any thread may call it; a CWebMediaSet is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One picture or video to download. A carousel gives one record per child.
struct ST_WEBMEDIA {
    std::string strId;         // the item's own id (a child's own id inside a carousel)
    std::string strCode;       // shortcode of the post it belongs to ("" when not given)
    std::u16string strUrl;     // largest image candidate, or the largest progressive video
    bool bVideo = false;       // strUrl is a video
    int64_t nTakenAt = 0;      // unix seconds of the post (0 when not given)
    std::u16string strCaption; // the post's caption ("" when none)
    std::u16string strUser;    // owner's user name ("" when not given)
    int nWidth = 0;            // size of the version strUrl names (0 when not given)
    int nHeight = 0;
    // Where the page listed it: the member names of the answers' "data" objects it came under
    // (a relay answer's connection, e.g. the reels tab's), each once, first sighting first.
    std::vector<std::string> vecSources{};
    std::u16string strTitle{}; // title of the story reel it came in (a highlight's), "" elsewhere
    std::string strReel{};     // id of the story reel it came in ("highlight:ID" for a highlight)
};

// True when the item came under a data member whose name contains strPart.
bool CameFrom(const ST_WEBMEDIA& item, std::string_view strPart);

// Appends every media item found anywhere in strJson to vecOut, in document order (the order the
// text lists them, keys included). strJson is one JSON document or several one after another
// (whitespace or nothing between them), each optionally after a "for (;;);" guard. An item
// inside a story reel ({"user": {...}, "items": [...]}) without an owner of its own takes the
// reel's, and the reel's title. A string with
// a bad escape, a lone surrogate or bytes that are no UTF-8 is read with U+FFFD in their place;
// an address so damaged is not used. A document whose structure is broken finds nothing; when
// its end cannot be told (or the text goes on with no object or array), the search ends there.
// Returns the number appended.
int FindWebMedia(std::string_view strJson, std::vector<ST_WEBMEDIA>& vecOut);

// True when a JSON answer says the visitor must log in or clear a checkpoint first (the service
// answers the web app's page requests so when the session is missing or flagged).
bool IsLoginWallJson(std::string_view strJson);

// What a JSON answer of the web app refuses with: a login, a check of the account (a checkpoint,
// a challenge), a limit on requests (feedback_required, "Please wait a few minutes"), or nothing.
enum class EJsonWall { None, Login, Check, RateLimit };
EJsonWall WallOfJson(std::string_view strJson);

// The post count the profile strProfile states in a page's JSON (its user record's media_count,
// or the older edge_owner_to_timeline_media.count); -1 when none is stated.
int StatedPostCount(std::string_view strJson, std::string_view strProfile);
// Records that look like posts (an id, a code and a kind or date), whatever their media keys:
// a page whose answers hold such records but no item of a known shape may have changed shape.
int CountMediaLikeRecords(std::string_view strJson);

// The items of one profile as its pages arrive: the same item seen twice (the web app reloads
// pages, and the document embeds what a fetch returns again) is kept once, where it was first
// seen. A later sighting with a larger version (or a playable video where only the cover was
// given) upgrades the kept item's address in place; empty fields are filled from it, and its
// sources are added.
class CWebMediaSet {
  public:
    // Parses one JSON text (as FindWebMedia) and keeps the items not seen before, upgrading those
    // seen; returns how many were new.
    int AddJson(std::string_view strJson);
    // Keeps one item unless its id was seen (then upgrades it, see above); true when it was new.
    bool Add(const ST_WEBMEDIA& item);
    const std::vector<ST_WEBMEDIA>& Items() const { return m_vecItems; }
    int Count() const { return static_cast<int>(m_vecItems.size()); }
    void Clear();

  private:
    std::vector<ST_WEBMEDIA> m_vecItems;
    std::unordered_map<std::string, size_t> m_mapIndex; // id -> place in m_vecItems
};
