// Cutting the service's texts: profile pages, query answers and post views.

#include "sites/InstagramPage.h"

#include "text/StringCtrl.h"

namespace {

// A marker at position 0 does not count: the service's texts never start with one, and a text
// that does is not one of its pages.
bool FoundAfterFirst(const std::u16string& text, const std::u16string& mark)
{
    const size_t p = text.find(mark);
    return p != std::u16string::npos && p > 0;
}

ST_IGPOST ParsePost(std::u16string& strNode)
{
    ST_IGPOST post;
    post.strCaption = UnescapeUnicode(GetMidString(strNode, u"caption\": \"", u"\""));
    post.strPicture = GetMidString(strNode, u"display_src\": \"", u"\"");
    post.strId = GetMidString(strNode, u"\"id\": \"", u"\"");
    post.bVideo = FoundAfterFirst(strNode, u"is_video\": true");
    post.strCode = GetMidString(strNode, u"code\": \"", u"\"");
    // Digits only: a date that is no number is no date.
    const std::u16string strDate = GetMidString(strNode, u"\"date\": ", u",");
    for (char16_t c : strDate) {
        if (c < u'0' || c > u'9' || post.nTakenAt > 1000000000000LL) {
            post.nTakenAt = 0;
            break;
        }
        post.nTakenAt = post.nTakenAt * 10 + (c - u'0');
    }
    return post;
}

} // namespace

ST_IGPAGE ParseInstagramPage(std::u16string strPage)
{
    ST_IGPAGE page;
    if (FoundAfterFirst(strPage, u"\"syntax error\"")) {
        page.bSyntaxError = true;
        return page;
    }
    page.strCursor = GetMidString(strPage, u"end_cursor\":", u",");
    StrRemove(page.strCursor, u'"');
    StrRemove(page.strCursor, u'}');
    Trim(page.strCursor);
    page.strOwnerId = GetMidString(strPage, u"owner\": {\"id\": \"", u"\"");
    const bool bNodes = CutAfter(strPage, u"\"nodes\"", true) >= 0;
    std::vector<std::u16string> arrNodes;
    const int nSplit = SplitAll(strPage, u"}, {", arrNodes, kMaxIgPagePosts);
    if (nSplit < 0) {
        page = ST_IGPAGE{};
        page.bTooLarge = true;
        return page;
    }
    page.bSplit = nSplit > 0;
    // A page of exactly one post has no separator: it is still that post, not the end (the last
    // page of a profile often holds one).
    if (!page.bSplit && bNodes && strPage.find(u"display_src") != std::u16string::npos) {
        arrNodes.assign(1, strPage);
        page.bSplit = true;
    }
    if (page.bSplit) {
        page.vecPosts.reserve(arrNodes.size());
        for (std::u16string& strNode : arrNodes)
            page.vecPosts.push_back(ParsePost(strNode));
    }
    return page;
}

std::u16string InstagramVideoAddress(std::u16string strView)
{
    std::u16string strVideo = GetMidString(strView, u"video_url\": \"", u"\"");
    return strVideo.size() > 10 ? strVideo : std::u16string();
}

std::u16string InstagramPictureAddress(std::u16string strPic, const std::u16string& strFormerHost,
                                       uint8_t bySource)
{
    if (strPic.find(u"\":\"") != std::u16string::npos)
        CutAfter(strPic, u"\":\"", true);
    StrReplace(strPic, u"\\/", u"/");
    StrReplace(strPic, u"/s640x640/", u"/s1080x1080/");
    StrReplace(strPic, u"_n.jpg", u"_n.png");
    if (bySource == 0 && CutAfter(strPic, u"com/hphotos-", true) >= 0)
        strPic = strFormerHost + u"/hphotos-ak-" + strPic;
    return strPic;
}
