// Media items out of the web app's JSON: both item shapes, the best image and video of each.

#include "sites/WebMedia.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "text/StringCtrl.h"

// Ordered: sibling keys keep the text's order, so items come out as the page lists them.
using json = nlohmann::ordered_json;

namespace {

// Real pages nest items a dozen levels deep; the bound keeps hostile nesting off the stack.
constexpr int kMaxDepth = 200;

const json* Member(const json& obj, const char* pszKey)
{
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(pszKey);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Ids come as numbers or strings depending on the endpoint; both become the same text.
std::string IdText(const json* p)
{
    if (!p)
        return {};
    if (p->is_string())
        return p->get<std::string>();
    if (p->is_number_unsigned())
        return std::to_string(p->get<uint64_t>());
    if (p->is_number_integer())
        return std::to_string(p->get<int64_t>());
    return {};
}

std::string TextOf(const json* p)
{
    return p && p->is_string() ? p->get<std::string>() : std::string();
}

int64_t NumberOf(const json* p)
{
    if (!p)
        return 0;
    if (p->is_number_integer())
        return p->get<int64_t>();
    if (p->is_number_float()) {
        // Remote numbers can be anything; only a value an int64 can hold is converted.
        const double d = p->get<double>();
        return d > -9.2e18 && d < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    if (p->is_string()) {
        const std::string s = p->get<std::string>();
        char* pEnd = nullptr;
        long long n = std::strtoll(s.c_str(), &pEnd, 10);
        return pEnd && *pEnd == '\0' ? n : 0;
    }
    return 0;
}

bool TruthOf(const json* p)
{
    return p && p->is_boolean() && p->get<bool>();
}

// The item id: "pk", else "id" cut before "_<owner>" so both forms of one item agree.
std::string ItemId(const json& obj)
{
    std::string str = IdText(Member(obj, "pk"));
    if (str.empty()) {
        str = IdText(Member(obj, "id"));
        size_t nUnderscore = str.find('_');
        if (nUnderscore != std::string::npos && nUnderscore > 0)
            str.resize(nUnderscore);
    }
    return str;
}

// An address the text damaged (U+FFFD put in for a bad escape or byte) names no real file.
bool UsableUrl(const std::string& str)
{
    return !str.empty() && str.find("\xEF\xBF\xBD") == std::string::npos;
}

// A size the remote text gives, or 0 when absent or absurd.
int SideOf(const json* p)
{
    const int64_t n = NumberOf(p);
    return n > 0 && n < (1 << 20) ? static_cast<int>(n) : 0;
}

struct Version {
    std::string strUrl;
    int nWidth = 0, nHeight = 0;
};

// The version with the largest width x height in a list of {url, width, height}. The list order
// means nothing: anonymous and stale sessions put cut-down sizes first.
Version LargestVersion(const json* pList)
{
    Version best;
    if (!pList || !pList->is_array())
        return best;
    int64_t nBestArea = -1;
    for (const json& c : *pList) {
        std::string strUrl = TextOf(Member(c, "url"));
        if (!UsableUrl(strUrl))
            continue;
        const int nWidth = SideOf(Member(c, "width")), nHeight = SideOf(Member(c, "height"));
        const int64_t nArea = nWidth && nHeight ? int64_t{nWidth} * nHeight : 0;
        if (nArea > nBestArea) {
            nBestArea = nArea;
            best = {std::move(strUrl), nArea ? nWidth : 0, nArea ? nHeight : 0};
        }
    }
    return best;
}

bool IsCurrentShape(const json& obj)
{
    return (Member(obj, "pk") || Member(obj, "id") || Member(obj, "code")) &&
           (Member(obj, "image_versions2") || Member(obj, "video_versions") || Member(obj, "carousel_media"));
}

bool IsGraphShape(const json& obj)
{
    return (Member(obj, "shortcode") || Member(obj, "id")) &&
           (Member(obj, "display_url") || Member(obj, "edge_sidecar_to_children"));
}

// Fills id and address of one current-shape item or carousel child; false when it has neither
// an image nor a video.
bool TakeCurrentMedia(const json& obj, ST_WEBMEDIA& rec)
{
    rec.strId = ItemId(obj);
    Version best;
    const json* pImages = Member(obj, "image_versions2");
    const bool bVideoType = NumberOf(Member(obj, "media_type")) == 2;
    if (bVideoType || Member(obj, "video_versions"))
        best = LargestVersion(Member(obj, "video_versions"));
    rec.bVideo = !best.strUrl.empty();
    // A video without a playable version still has its cover picture.
    if (best.strUrl.empty())
        best = LargestVersion(pImages ? Member(*pImages, "candidates") : nullptr);
    rec.strUrl = FromUtf8(best.strUrl);
    rec.nWidth = best.nWidth;
    rec.nHeight = best.nHeight;
    return !best.strUrl.empty();
}

bool TakeGraphMedia(const json& obj, ST_WEBMEDIA& rec)
{
    rec.strId = ItemId(obj);
    std::string strUrl;
    if (TruthOf(Member(obj, "is_video")))
        strUrl = TextOf(Member(obj, "video_url"));
    if (!UsableUrl(strUrl))
        strUrl.clear();
    rec.bVideo = !strUrl.empty();
    if (strUrl.empty())
        strUrl = TextOf(Member(obj, "display_url"));
    if (!UsableUrl(strUrl))
        return false;
    rec.strUrl = FromUtf8(strUrl);
    // The one size the graph shape gives is the post's; both its picture and its video have it.
    const json* pSize = Member(obj, "dimensions");
    rec.nWidth = pSize ? SideOf(Member(*pSize, "width")) : 0;
    rec.nHeight = pSize ? SideOf(Member(*pSize, "height")) : 0;
    if (!rec.nWidth || !rec.nHeight)
        rec.nWidth = rec.nHeight = 0;
    return true;
}

std::string GraphCaption(const json& obj)
{
    const json* pEdges = Member(obj, "edge_media_to_caption");
    pEdges = pEdges ? Member(*pEdges, "edges") : nullptr;
    if (!pEdges || !pEdges->is_array() || pEdges->empty())
        return {};
    const json* pNode = Member((*pEdges)[0], "node");
    return pNode ? TextOf(Member(*pNode, "text")) : std::string();
}

// A child without an id of its own is told apart by its place in the post.
void PushChild(ST_WEBMEDIA rec, const ST_WEBMEDIA& post, size_t nIndex, std::vector<ST_WEBMEDIA>& vecOut)
{
    if (rec.strId.empty())
        rec.strId = post.strId + "#" + std::to_string(nIndex);
    rec.strCode = post.strCode;
    rec.nTakenAt = post.nTakenAt;
    rec.strCaption = post.strCaption;
    rec.strUser = post.strUser;
    vecOut.push_back(std::move(rec));
}

// Every child of a carousel (taken by fnTake), or else the post itself: a carousel whose children
// were withheld still shows its cover.
template <class FTake>
void AddChildrenOrPost(const json* pChildren, FTake fnTake, ST_WEBMEDIA post, bool bHasOwn,
                       std::vector<ST_WEBMEDIA>& vecOut)
{
    const size_t nBefore = vecOut.size();
    if (pChildren && pChildren->is_array()) {
        size_t nIndex = 0;
        for (const json& child : *pChildren) {
            ST_WEBMEDIA rec;
            if (fnTake(child, rec))
                PushChild(std::move(rec), post, nIndex, vecOut);
            ++nIndex;
        }
    }
    if (vecOut.size() == nBefore && bHasOwn && !post.strId.empty())
        vecOut.push_back(std::move(post));
}

void AddCurrentItem(const json& obj, std::vector<ST_WEBMEDIA>& vecOut)
{
    ST_WEBMEDIA post;
    const bool bHasOwn = TakeCurrentMedia(obj, post);
    post.strCode = TextOf(Member(obj, "code"));
    post.nTakenAt = NumberOf(Member(obj, "taken_at"));
    const json* pCaption = Member(obj, "caption");
    post.strCaption = FromUtf8(pCaption ? TextOf(Member(*pCaption, "text")) : std::string());
    const json* pUser = Member(obj, "user");
    post.strUser = FromUtf8(pUser ? TextOf(Member(*pUser, "username")) : std::string());

    AddChildrenOrPost(
        Member(obj, "carousel_media"),
        [](const json& child, ST_WEBMEDIA& rec) { return child.is_object() && TakeCurrentMedia(child, rec); },
        std::move(post), bHasOwn, vecOut);
}

void AddGraphItem(const json& obj, std::vector<ST_WEBMEDIA>& vecOut)
{
    ST_WEBMEDIA post;
    const bool bHasOwn = TakeGraphMedia(obj, post);
    post.strCode = TextOf(Member(obj, "shortcode"));
    post.nTakenAt = NumberOf(Member(obj, "taken_at_timestamp"));
    post.strCaption = FromUtf8(GraphCaption(obj));
    const json* pOwner = Member(obj, "owner");
    post.strUser = FromUtf8(pOwner ? TextOf(Member(*pOwner, "username")) : std::string());

    const json* pEdges = Member(obj, "edge_sidecar_to_children");
    AddChildrenOrPost(
        pEdges ? Member(*pEdges, "edges") : nullptr,
        [](const json& edge, ST_WEBMEDIA& rec) {
            const json* pNode = Member(edge, "node");
            return pNode && pNode->is_object() && TakeGraphMedia(*pNode, rec);
        },
        std::move(post), bHasOwn, vecOut);
}

// What the items below a place of the document inherit from where they sit.
struct ST_PLACE {
    std::string strSource; // the "data" member they came under
    std::string strOwner;  // the story reel's owner
    std::string strTitle;  // the story reel's title
    std::string strReel;   // the story reel's id
};

bool IsItem(const json& node)
{
    return IsCurrentShape(node) || IsGraphShape(node);
}

void Walk(const json& node, int nDepth, const ST_PLACE& place, std::vector<ST_WEBMEDIA>& vecOut)
{
    if (nDepth > kMaxDepth)
        return;
    if (node.is_object()) {
        // An item is taken whole: its children are walked by the item, not found again here.
        if (IsItem(node)) {
            const size_t nBefore = vecOut.size();
            IsCurrentShape(node) ? AddCurrentItem(node, vecOut) : AddGraphItem(node, vecOut);
            for (size_t i = nBefore; i < vecOut.size(); ++i) {
                ST_WEBMEDIA& rec = vecOut[i];
                if (!place.strSource.empty())
                    rec.vecSources.push_back(place.strSource);
                if (rec.strUser.empty())
                    rec.strUser = FromUtf8(place.strOwner);
                rec.strTitle = FromUtf8(place.strTitle);
                rec.strReel = place.strReel;
            }
            return;
        }
        ST_PLACE inner = place;
        // A story reel: its items name neither their owner nor the highlight they belong to.
        const json* pUser = Member(node, "user");
        const json* pItems = Member(node, "items");
        if (pUser && pItems && pItems->is_array() && !TextOf(Member(*pUser, "username")).empty()) {
            inner.strOwner = TextOf(Member(*pUser, "username"));
            inner.strTitle = TextOf(Member(node, "title"));
            inner.strReel = TextOf(Member(node, "id"));
        }
        for (const auto& [strKey, value] : node.items()) {
            if (strKey == "data" && value.is_object() && !IsItem(value)) {
                // A query's answer: each member is one query's result, named after it.
                for (const auto& [strQuery, result] : value.items()) {
                    ST_PLACE named = inner;
                    named.strSource = strQuery;
                    Walk(result, nDepth + 2, named, vecOut);
                }
            } else {
                Walk(value, nDepth + 1, inner, vecOut);
            }
        }
    } else if (node.is_array()) {
        for (const json& value : node)
            Walk(value, nDepth + 1, place, vecOut);
    }
}

// Where the JSON value starting at nStart ends (one past its closing bracket), or npos when the
// text ends first. Only brackets outside strings count, so a broken escape inside a string (the
// backslash still takes the next byte) cannot shift the boundary.
size_t ValueEnd(std::string_view str, size_t nStart)
{
    size_t nDepth = 0;
    bool bInString = false;
    for (size_t i = nStart; i < str.size(); ++i) {
        const char c = str[i];
        if (bInString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                bInString = false;
        } else if (c == '"') {
            bInString = true;
        } else if (c == '{' || c == '[') {
            ++nDepth;
        } else if (c == '}' || c == ']') {
            if (nDepth == 0 || --nDepth == 0)
                return i + 1;
        }
    }
    return std::string_view::npos;
}

size_t SkipSpace(std::string_view str, size_t n)
{
    while (n < str.size() && (str[n] == ' ' || str[n] == '\t' || str[n] == '\r' || str[n] == '\n'))
        ++n;
    return n;
}

// Past the guard the service puts before some answers so that they cannot run as a script.
size_t SkipGuard(std::string_view str, size_t n)
{
    for (std::string_view guard : {std::string_view("for (;;);"), std::string_view("for(;;);")}) {
        if (str.substr(n, guard.size()) == guard)
            return SkipSpace(str, n + guard.size());
    }
    return n;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of "\uXXXX" at str[n] ('\\'), or -1 when no such escape is there.
long EscapedUnit(std::string_view str, size_t n)
{
    if (n + 6 > str.size() || str[n] != '\\' || str[n + 1] != 'u')
        return -1;
    for (size_t k = n + 2; k < n + 6; ++k)
        if (!IsHex(str[k]))
            return -1;
    return std::strtol(std::string(str.substr(n + 2, 4)).c_str(), nullptr, 16);
}

// Length of the well-formed UTF-8 sequence at str[n] (a byte of 0x80 or more), or 0.
size_t Utf8Length(std::string_view str, size_t n)
{
    const auto b = [&](size_t k) { return n + k < str.size() ? static_cast<unsigned char>(str[n + k]) : 0u; };
    const auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return b(k) >= lo && b(k) <= hi;
    };
    const unsigned c = b(0);
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// The document with what the strict parser refuses inside strings replaced: a bad escape or a
// lone surrogate by "\ufffd", a byte that is no UTF-8 by U+FFFD, a raw control character by its
// escape. Text outside strings is kept as it is, so a broken structure stays broken.
std::string Repaired(std::string_view str)
{
    std::string out;
    out.reserve(str.size() + 16);
    bool bInString = false;
    for (size_t i = 0; i < str.size();) {
        const char c = str[i];
        const auto u = static_cast<unsigned char>(c);
        if (!bInString) {
            bInString = c == '"';
            out += c;
            ++i;
        } else if (c == '"') {
            bInString = false;
            out += c;
            ++i;
        } else if (c == '\\') {
            const char e = i + 1 < str.size() ? str[i + 1] : '\0';
            const long nUnit = EscapedUnit(str, i);
            if (e && std::strchr("\"\\/bfnrt", e)) {
                out.append(str.substr(i, 2));
                i += 2;
            } else if (nUnit >= 0xD800 && nUnit <= 0xDBFF && EscapedUnit(str, i + 6) >= 0xDC00 &&
                       EscapedUnit(str, i + 6) <= 0xDFFF) {
                out.append(str.substr(i, 12));
                i += 12;
            } else if (nUnit >= 0xD800 && nUnit <= 0xDFFF) {
                out += "\\ufffd";
                i += 6;
            } else if (nUnit >= 0) {
                out.append(str.substr(i, 6));
                i += 6;
            } else {
                // Only the backslash goes: what follows it is read as plain text.
                out += "\\ufffd";
                ++i;
            }
        } else if (u < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
            ++i;
        } else if (u < 0x80) {
            out += c;
            ++i;
        } else if (const size_t nLen = Utf8Length(str, i)) {
            out.append(str.substr(i, nLen));
            i += nLen;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Calls fnDoc with each JSON document of the text in turn. A document the strict parser refuses
// is read once more repaired (see Repaired); one still refused is skipped.
template <class FDoc> void ForEachDocument(std::string_view str, FDoc fnDoc)
{
    size_t n = SkipGuard(str, SkipSpace(str, 0));
    while (n < str.size()) {
        size_t nEnd = str.size();
        if (str[n] == '{' || str[n] == '[') {
            nEnd = ValueEnd(str, n);
            if (nEnd == std::string_view::npos)
                return; // the text ends inside this document: nothing after it to find
        }
        // Anything else (a scalar, or no JSON at all) is read to the end: it holds no items.
        const std::string_view doc = str.substr(n, nEnd - n);
        json value = json::parse(doc.begin(), doc.end(), nullptr, false);
        if (value.is_discarded()) {
            const std::string strRepaired = Repaired(doc);
            value = json::parse(strRepaired, nullptr, false);
        }
        if (!value.is_discarded())
            fnDoc(value);
        n = SkipGuard(str, SkipSpace(str, nEnd));
    }
}

bool IsBetter(const ST_WEBMEDIA& candidate, const ST_WEBMEDIA& kept)
{
    if (candidate.bVideo != kept.bVideo)
        return candidate.bVideo;
    return int64_t{candidate.nWidth} * candidate.nHeight > int64_t{kept.nWidth} * kept.nHeight;
}

template <class T> void FillEmpty(T& kept, const T& other)
{
    if (kept == T{})
        kept = other;
}

} // namespace

int FindWebMedia(std::string_view strJson, std::vector<ST_WEBMEDIA>& vecOut)
{
    // Remote text: a parse error is "nothing here", never an exception out of this unit.
    const size_t nBefore = vecOut.size();
    ForEachDocument(strJson, [&](const json& doc) { Walk(doc, 0, ST_PLACE{}, vecOut); });
    return static_cast<int>(vecOut.size() - nBefore);
}

bool IsLoginWallJson(std::string_view strJson)
{
    return WallOfJson(strJson) == EJsonWall::Login || WallOfJson(strJson) == EJsonWall::Check;
}

EJsonWall WallOfJson(std::string_view strJson)
{
    EJsonWall eWall = EJsonWall::None;
    ForEachDocument(strJson, [&](const json& doc) {
        if (!doc.is_object() || eWall != EJsonWall::None)
            return;
        const std::string strMessage = TextOf(Member(doc, "message"));
        // A login first: the service words its login wall "Please wait a few minutes" too.
        if (TruthOf(Member(doc, "require_login")) || strMessage == "login_required")
            eWall = EJsonWall::Login;
        else if (Member(doc, "checkpoint_url") || strMessage == "checkpoint_required" ||
                 strMessage == "challenge_required")
            eWall = EJsonWall::Check;
        else if (strMessage == "feedback_required" || strMessage.find("Please wait a few minutes") != std::string::npos)
            eWall = EJsonWall::RateLimit;
    });
    return eWall;
}

namespace {

bool SameNameNoCase(const std::string& a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <class FNode> void WalkObjects(const json& node, int nDepth, FNode& fn)
{
    if (nDepth > kMaxDepth)
        return;
    if (node.is_object()) {
        fn(node);
        for (const auto& [key, value] : node.items())
            if (value.is_structured())
                WalkObjects(value, nDepth + 1, fn);
    } else if (node.is_array()) {
        for (const json& value : node)
            if (value.is_structured())
                WalkObjects(value, nDepth + 1, fn);
    }
}

} // namespace

int StatedPostCount(std::string_view strJson, std::string_view strProfile)
{
    int nStated = -1;
    auto fn = [&](const json& obj) {
        if (nStated >= 0 || !SameNameNoCase(TextOf(Member(obj, "username")), strProfile))
            return;
        const json* pCount = Member(obj, "media_count");
        if (const json* pEdge = Member(obj, "edge_owner_to_timeline_media"); !pCount && pEdge)
            pCount = Member(*pEdge, "count");
        if (pCount && pCount->is_number()) {
            const int64_t n = NumberOf(pCount);
            if (n >= 0 && n < (int64_t{1} << 30))
                nStated = static_cast<int>(n);
        }
    };
    ForEachDocument(strJson, [&](const json& doc) { WalkObjects(doc, 0, fn); });
    return nStated;
}

int CountMediaLikeRecords(std::string_view strJson)
{
    int n = 0;
    auto fn = [&](const json& obj) {
        const bool bCode = Member(obj, "code") || Member(obj, "shortcode");
        const bool bId = Member(obj, "pk") || Member(obj, "id");
        const bool bKind = Member(obj, "media_type") || Member(obj, "__typename") || Member(obj, "taken_at") ||
                           Member(obj, "taken_at_timestamp");
        n += bCode && bId && bKind ? 1 : 0;
    };
    ForEachDocument(strJson, [&](const json& doc) { WalkObjects(doc, 0, fn); });
    return n;
}

int CWebMediaSet::AddJson(std::string_view strJson)
{
    std::vector<ST_WEBMEDIA> vecFound;
    FindWebMedia(strJson, vecFound);
    int nNew = 0;
    for (const ST_WEBMEDIA& item : vecFound)
        nNew += Add(item) ? 1 : 0;
    return nNew;
}

bool CWebMediaSet::Add(const ST_WEBMEDIA& item)
{
    if (item.strId.empty() || item.strUrl.empty())
        return false;
    const auto [it, bNew] = m_mapIndex.try_emplace(item.strId, m_vecItems.size());
    if (bNew) {
        m_vecItems.push_back(item);
        return true;
    }
    ST_WEBMEDIA& kept = m_vecItems[it->second];
    if (IsBetter(item, kept)) {
        kept.strUrl = item.strUrl;
        kept.bVideo = item.bVideo;
        kept.nWidth = item.nWidth;
        kept.nHeight = item.nHeight;
    }
    FillEmpty(kept.strCode, item.strCode);
    FillEmpty(kept.nTakenAt, item.nTakenAt);
    FillEmpty(kept.strCaption, item.strCaption);
    FillEmpty(kept.strUser, item.strUser);
    FillEmpty(kept.strTitle, item.strTitle);
    FillEmpty(kept.strReel, item.strReel);
    for (const std::string& strSource : item.vecSources)
        if (std::find(kept.vecSources.begin(), kept.vecSources.end(), strSource) == kept.vecSources.end())
            kept.vecSources.push_back(strSource);
    return false;
}

bool CameFrom(const ST_WEBMEDIA& item, std::string_view strPart)
{
    return std::any_of(item.vecSources.begin(), item.vecSources.end(),
                       [&](const std::string& s) { return s.find(strPart) != std::string::npos; });
}

void CWebMediaSet::Clear()
{
    m_vecItems.clear();
    m_mapIndex.clear();
}
