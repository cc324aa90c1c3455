// Media items out of the web app's JSON: both item shapes, the best image and video of each.

#include "sites/WebMedia.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "text/StringCtrl.h"

using nlohmann::json;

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

// The address with the largest width x height in a list of {url, width, height}. The list order
// means nothing: anonymous and stale sessions put cut-down sizes first.
std::string LargestUrl(const json* pList)
{
    if (!pList || !pList->is_array())
        return {};
    std::string strBest;
    int64_t nBestArea = -1;
    for (const json& c : *pList) {
        const std::string strUrl = TextOf(Member(c, "url"));
        if (strUrl.empty())
            continue;
        const int64_t nWidth = NumberOf(Member(c, "width")), nHeight = NumberOf(Member(c, "height"));
        const int64_t nArea =
            nWidth > 0 && nHeight > 0 && nWidth < (1 << 20) && nHeight < (1 << 20) ? nWidth * nHeight : 0;
        if (nArea > nBestArea) {
            nBestArea = nArea;
            strBest = strUrl;
        }
    }
    return strBest;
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
    std::string strUrl;
    const json* pImages = Member(obj, "image_versions2");
    const bool bVideoType = NumberOf(Member(obj, "media_type")) == 2;
    if (bVideoType || Member(obj, "video_versions"))
        strUrl = LargestUrl(Member(obj, "video_versions"));
    rec.bVideo = !strUrl.empty();
    // A video without a playable version still has its cover picture.
    if (strUrl.empty())
        strUrl = LargestUrl(pImages ? Member(*pImages, "candidates") : nullptr);
    rec.strUrl = FromUtf8(strUrl);
    return !strUrl.empty();
}

bool TakeGraphMedia(const json& obj, ST_WEBMEDIA& rec)
{
    rec.strId = ItemId(obj);
    std::string strUrl;
    if (TruthOf(Member(obj, "is_video")))
        strUrl = TextOf(Member(obj, "video_url"));
    rec.bVideo = !strUrl.empty();
    if (strUrl.empty())
        strUrl = TextOf(Member(obj, "display_url"));
    rec.strUrl = FromUtf8(strUrl);
    return !strUrl.empty();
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

void Walk(const json& node, int nDepth, std::vector<ST_WEBMEDIA>& vecOut)
{
    if (nDepth > kMaxDepth)
        return;
    if (node.is_object()) {
        // An item is taken whole: its children are walked by the item, not found again here.
        if (IsCurrentShape(node)) {
            AddCurrentItem(node, vecOut);
            return;
        }
        if (IsGraphShape(node)) {
            AddGraphItem(node, vecOut);
            return;
        }
        for (const auto& [strKey, value] : node.items())
            Walk(value, nDepth + 1, vecOut);
    } else if (node.is_array()) {
        for (const json& value : node)
            Walk(value, nDepth + 1, vecOut);
    }
}

} // namespace

int FindWebMedia(std::string_view strJson, std::vector<ST_WEBMEDIA>& vecOut)
{
    // Remote text: a parse error is "nothing here", never an exception out of this unit.
    json doc = json::parse(strJson.begin(), strJson.end(), nullptr, false);
    if (doc.is_discarded())
        return 0;
    const size_t nBefore = vecOut.size();
    Walk(doc, 0, vecOut);
    return static_cast<int>(vecOut.size() - nBefore);
}

bool IsLoginWallJson(std::string_view strJson)
{
    json doc = json::parse(strJson.begin(), strJson.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return false;
    if (TruthOf(Member(doc, "require_login")) || Member(doc, "checkpoint_url"))
        return true;
    const std::string strMessage = TextOf(Member(doc, "message"));
    return strMessage == "login_required" || strMessage == "checkpoint_required" ||
           strMessage == "challenge_required";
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
    if (item.strId.empty() || item.strUrl.empty() || !m_setIds.insert(item.strId).second)
        return false;
    m_vecItems.push_back(item);
    return true;
}

void CWebMediaSet::Clear()
{
    m_vecItems.clear();
    m_setIds.clear();
}
