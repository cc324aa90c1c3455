// The Instagram adapter's reading of pages on arbitrary texts: the page cutter, the post view's
// video address and the picture address rewriting, called directly. Every post with a picture
// goes through the naming step into the job, so the target also checks that no page text can
// name a file outside the album folder. (The enumeration loop around them is tested with
// canned pages in the unit tests.)
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/WorkState.h"
#include "download/PicJob.h"
#include "sites/Instagram.h"
#include "sites/InstagramPage.h"
#include "text/StringCtrl.h"

namespace {

constexpr char16_t kRoot[] = u"http://svc.test";
constexpr size_t kOpened = 1; // the placeholder picture that keeps the album open

bool IsInsideFolder(const std::u16string& name)
{
    if (name.empty() || name.front() == u'/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find(u'/', start);
        std::u16string_view part(name.data() + start,
                                 (end == std::u16string::npos ? name.size() : end) - start);
        if (part.empty() || part == u"." || part == u"..")
            return false;
        if (end == std::u16string::npos)
            return true;
        start = end + 1;
    }
}

// A value cut at its closing quote; the next query and the post view are built from such values.
bool HasNoQuote(const std::u16string& value)
{
    return value.find(u'"') == std::u16string::npos;
}

// What the cutter promises whatever the text: a refused page carries nothing else, posts come
// only from a page whose posts were separated, and the values end where their quotes end (the
// cursor also without braces and outer spaces). Every post with a picture then goes through the
// naming step as the enumeration would hand it over.
void CheckPage(CWorkState& st, const std::string& strText, uint8_t bySource)
{
    const ST_IGPAGE page = ParseInstagramPage(FromUtf8(strText));
    if (page.bTooLarge)
        FUZZ_CHECK(!page.bSyntaxError && page.strCursor.empty() && page.strOwnerId.empty() && !page.bSplit);
    if (page.bSyntaxError)
        FUZZ_CHECK(page.strCursor.empty() && page.strOwnerId.empty() && !page.bSplit);
    if (!page.bSplit)
        FUZZ_CHECK(page.vecPosts.empty());
    else
        FUZZ_CHECK(!page.vecPosts.empty());
    FUZZ_CHECK(HasNoQuote(page.strCursor) && page.strCursor.find(u'}') == std::u16string::npos);
    if (!page.strCursor.empty())
        FUZZ_CHECK(!IsWhiteSpace(page.strCursor.front()) && !IsWhiteSpace(page.strCursor.back()));
    FUZZ_CHECK(HasNoQuote(page.strOwnerId));
    for (const ST_IGPOST& post : page.vecPosts) {
        FUZZ_CHECK(HasNoQuote(post.strId) && HasNoQuote(post.strCode) && HasNoQuote(post.strPicture));
        if (post.strPicture.empty())
            continue;
        AddPicToJob(st,
                    post.bVideo ? post.strPicture : InstagramPictureAddress(post.strPicture, kRoot, bySource),
                    post.strCaption, u"", 0);
    }
}

// One working state for the whole run with the profile album in it, as the download thread
// keeps one for all its albums. The album's first picture opens the album (folder, download
// record, scan for left-overs), which a download does once per album, not per page: one
// placeholder picture opens it for the whole run, and each input's pictures follow it.
CWorkState& FuzzState()
{
    static CWorkState* const pState = [] {
        auto* p = new CWorkState;
        p->m_nSiteType = SITE_INSTAGRAM;
        p->m_bReady = 1;
        p->m_strAppDir = FromUtf8(ScratchDir());
        p->m_SoftDat.SiteSet[SITE_INSTAGRAM].byAlbumDirType = ALBUMDIR_NONE;
        InstagramAddProfile(*p, u"alice");
        FUZZ_CHECK(p->m_pAlbumList->Count() == 1);
        p->g_pJob->Reset(p->m_strAppDir);
        AddPicToJob(*p, std::u16string(kRoot) + u"/hphotos-ak-xaf1/0_n.jpg", u"", u"", 0);
        FUZZ_CHECK(p->g_pJob->arrUrl.size() == kOpened);
        return p;
    }();
    return *pState;
}

// Back to the placeholder alone, names and counters included.
void DropInputPictures(ST_DOWNJOB& job)
{
    job.arrUrl.resize(kOpened);
    job.arrName.resize(kOpened);
    job.arrHeader.resize(kOpened);
    job.arrAlready.resize(kOpened);
    RebuildJobNameIndex(job);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const uint8_t bySource = fdp.ConsumeIntegralInRange<uint8_t>(0, 1);
    const uint8_t byNameType = fdp.ConsumeIntegralInRange<uint8_t>(0, 2);
    // Profile pages and query answers are cut alike, so one page per input covers both.
    const std::string strView = fdp.ConsumeRandomLengthString(512);
    const std::string strPage = fdp.ConsumeRemainingBytesAsString();

    const std::u16string strVideo = InstagramVideoAddress(FromUtf8(strView));
    FUZZ_CHECK(strVideo.empty() || strVideo.size() > 10);

    CWorkState& st = FuzzState();
    st.m_byDownState = STATE_BUSY;
    st.m_SoftDat.SiteSet[SITE_INSTAGRAM].byNameType = byNameType;
    st.TakeJobSettings(st.g_pJob->over);

    CheckPage(st, strPage, bySource);
    for (const std::u16string& name : st.g_pJob->arrName)
        FUZZ_CHECK(IsInsideFolder(name));
    FUZZ_CHECK(st.g_pJob->arrUrl.size() == st.g_pJob->arrName.size());
    DropInputPictures(*st.g_pJob);
    return 0;
}
