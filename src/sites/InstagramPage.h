// What the Instagram enumeration reads from the service's texts, without any network: a page
// (profile page or query answer) cut into its cursor, owner id and posts, the video address of a
// post view, and the rewriting of a picture address. All of it is plain string cutting on the
// markers the service's pages carry; nothing here parses JSON, so a page only has to carry the
// markers, whatever else it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One post fragment of a page.
struct ST_IGPOST {
    std::u16string strId;      // first "id" of the fragment: the post's own id
    std::u16string strCode;    // short code, names the post view
    std::u16string strCaption; // \u escapes decoded; cut at the first quote, escaped or not
    std::u16string strPicture; // display address as written on the page; empty: no picture
    bool bVideo = false;       // "is_video": true
    int64_t nTakenAt = 0;      // "date": unix seconds of the post, 0 when not given
};

struct ST_IGPAGE {
    bool bSyntaxError = false;       // the service refused the request; nothing else was read
    bool bTooLarge = false;          // more post fragments than any page holds; nothing else was read
    std::u16string strCursor;        // end cursor without quotes and braces; "" when none
    std::u16string strOwnerId;       // numeric id of the profile owner; "" when none
    bool bSplit = false;             // the posts were separated; false ends the enumeration
    std::vector<ST_IGPOST> vecPosts; // in page order, only when bSplit
};

// A page of the service lists 12 to 50 posts; a text cut into more fragments than this is refused.
inline constexpr size_t kMaxIgPagePosts = 1000;

// Cuts one page text. An empty text gives an empty result (no posts, not split).
ST_IGPAGE ParseInstagramPage(std::u16string strPage);

// The video address of a post view text, or "" when it has none or one too short to be real
// (10 characters or fewer), in which case the poster picture stands for the video.
std::u16string InstagramVideoAddress(std::u16string strView);

// A picture's address as it is downloaded: unescaped slashes, the large size, the original PNG
// name, and, with picture source 0, the former photo host (strFormerHost, scheme and host).
std::u16string InstagramPictureAddress(std::u16string strPic, const std::u16string& strFormerHost,
                                       uint8_t bySource);
