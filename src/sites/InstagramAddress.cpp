// The kinds of Instagram address and the album each becomes.

#include "sites/InstagramAddress.h"

#include <vector>

#include "net/Url.h"
#include "sites/Instagram.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

namespace {

// Longer than any name, code or id the service gives: the rest is junk.
constexpr size_t kMaxPart = 64;

// Only ASCII letters and digits pass, so a part with any other letter makes the name, code or id
// fail.
bool IsAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// An empty part, or one longer than kMaxPart, fails before any character is tested, so no caller
// needs its own length check.
template <class FOk> bool AllOf(const std::u16string& s, FOk fnOk)
{
    if (s.empty() || s.size() > kMaxPart)
        return false;
    for (char16_t c : s)
        if (!fnOk(c))
            return false;
    return true;
}

// User names: letters, digits, "." and "_"; never one of the service's own paths.
bool IsName(const std::u16string& s)
{
    return AllOf(s, [](char16_t c) { return IsAsciiAlnum(c) || c == u'.' || c == u'_'; }) &&
           IsInstagramProfileName(s);
}

// Unlike a name, a shortcode may hold "-" but never ".".
bool IsCode(const std::u16string& s)
{
    return AllOf(s, [](char16_t c) { return IsAsciiAlnum(c) || c == u'_' || c == u'-'; });
}

bool IsId(const std::u16string& s)
{
    return AllOf(s, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The path's components: after scheme and host, before query and fragment, empty ones dropped.
std::vector<std::u16string> PathParts(const std::u16string& strUrl)
{
    // Dropping the query first keeps "?x=/a/b" from adding path parts.
    std::u16string str(UrlWithoutQuery(strUrl));
    Trim(str);
    size_t nStart = 0;
    if (TUrlParts<char16_t> url; SplitUrl(str, url))
        nStart = url.tail.empty() ? std::u16string::npos : str.size() - url.tail.size();
    else
        nStart = str.find(u'/'); // "www.instagram.com/NAME/" without scheme
    std::vector<std::u16string> parts;
    if (nStart == std::u16string::npos)
        return parts;
    for (size_t n = nStart; n < str.size();) {
        const size_t nSlash = str.find(u'/', n);
        const size_t nEnd = nSlash == std::u16string::npos ? str.size() : nSlash;
        if (nEnd > n)
            parts.push_back(str.substr(n, nEnd - n));
        n = nEnd + 1;
    }
    // A host written as the path's first folder ("http://127.0.0.1:PORT/www.instagram.com/NAME",
    // the stand-in's direct form) is no part of the page's path.
    if (parts.size() >= 2 && LowerAscii(parts[0]).ends_with(u".com"))
        parts.erase(parts.begin());
    return parts;
}

// The 16-byte buffer holds the ten characters of YYYY-MM-DD and the terminating NUL.
std::u16string LocalDate(std::time_t t)
{
    std::tm tmLocal{};
    localtime_r(&t, &tmLocal);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tmLocal);
    return AsciiToU16(buf);
}

} // namespace

// The tests run in this order and the first match wins, so a keyword in the first part is tried
// before that part is read as a profile name.
ST_IGADDRESS ClassifyInstagramAddress(const std::u16string& strUrl)
{
    ST_IGADDRESS addr;
    const std::vector<std::u16string> parts = PathParts(strUrl);
    if (parts.empty())
        return addr;
    const std::u16string strFirst = LowerAscii(parts[0]);
    const std::u16string strSecond = parts.size() > 1 ? LowerAscii(parts[1]) : std::u16string();
    if ((strFirst == u"p" || strFirst == u"reel") && parts.size() >= 2 && IsCode(parts[1])) {
        addr.eKind = strFirst == u"p" ? EIgKind::Post : EIgKind::Reel;
        addr.strCode = parts[1];
    } else if (strFirst == u"stories" && strSecond == u"highlights") {
        // A malformed highlight id leaves the address None; it never falls through to the
        // stories-by-name test.
        if (parts.size() >= 3 && IsId(parts[2])) {
            addr.eKind = EIgKind::Highlight;
            addr.strId = parts[2];
        }
    } else if (strFirst == u"stories" && parts.size() >= 2 && IsName(parts[1])) {
        // The viewer's own address names the item shown: /stories/NAME/ITEM/.
        addr.eKind = EIgKind::Stories;
        addr.strName = parts[1];
    } else if (IsName(parts[0]) && (strSecond == u"p" || strSecond == u"reel") && parts.size() >= 3 &&
               IsCode(parts[2])) {
        // The owner's own form of a post or reel address: /NAME/p/CODE/ names that one post.
        addr.eKind = strSecond == u"p" ? EIgKind::Post : EIgKind::Reel;
        addr.strCode = parts[2];
    } else if (IsName(parts[0])) {
        addr.strName = parts[0];
        // Keywords are compared in lower case, but the name keeps its case. Any other second part,
        // such as "/NAME/followers/", still gives Profile.
        addr.eKind = strSecond == u"reels"    ? EIgKind::ReelsTab
                     : strSecond == u"tagged" ? EIgKind::TaggedTab
                                              : EIgKind::Profile;
    }
    return addr;
}

// None never matches, not even None. A post and a reel compare alike. Names ignore ASCII case, but
// codes and ids must match exactly.
bool SameInstagramPage(const ST_IGADDRESS& a, const ST_IGADDRESS& b)
{
    const auto Family = [](EIgKind e) { return e == EIgKind::Reel ? EIgKind::Post : e; };
    return a.eKind != EIgKind::None && Family(a.eKind) == Family(b.eKind) &&
           EqualsNoCaseAscii(a.strName, b.strName) && a.strCode == b.strCode && a.strId == b.strId;
}

// Posts and reels always get the short form, so "/NAME/p/CODE/" opens as "<root>/p/CODE/".
std::u16string InstagramPageUrl(const std::u16string& strRoot, const ST_IGADDRESS& addr)
{
    switch (addr.eKind) {
    case EIgKind::None:
        return {};
    case EIgKind::Profile:
        return strRoot + u"/" + addr.strName + u"/";
    case EIgKind::Post:
        return strRoot + u"/p/" + addr.strCode + u"/";
    case EIgKind::Reel:
        return strRoot + u"/reel/" + addr.strCode + u"/";
    case EIgKind::ReelsTab:
        return strRoot + u"/" + addr.strName + u"/reels/";
    case EIgKind::TaggedTab:
        return strRoot + u"/" + addr.strName + u"/tagged/";
    case EIgKind::Stories:
        return strRoot + u"/stories/" + addr.strName + u"/";
    case EIgKind::Highlight:
        return strRoot + u"/stories/highlights/" + addr.strId + u"/";
    }
    // Reached only for a value outside the enum.
    return {};
}

std::u16string InstagramAlbumName(const ST_IGADDRESS& addr, const std::u16string& strOwner,
                                  const std::u16string& strTitle, std::time_t tRun)
{
    switch (addr.eKind) {
    case EIgKind::None:
        return {};
    case EIgKind::Profile:
        return addr.strName;
    case EIgKind::Post:
    case EIgKind::Reel:
        // Until the page names an owner, a post is named by its shortcode; once the owner is
        // known, every post of that owner gets the same album name.
        return strOwner.empty() ? addr.strCode : strOwner;
    case EIgKind::ReelsTab:
        return addr.strName + u" reels";
    case EIgKind::TaggedTab:
        return addr.strName + u" tagged";
    case EIgKind::Stories:
        return addr.strName + u" stories " + LocalDate(tRun);
    case EIgKind::Highlight:
        if (strOwner.empty())
            return u"highlight " + addr.strId;
        // An owner "ann" with no title and id "123" gives "ann highlight 123"; with no owner it
        // gives "highlight 123".
        return strOwner + u" highlight " + (strTitle.empty() ? addr.strId : strTitle);
    }
    return {};
}
