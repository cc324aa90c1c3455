// The album-list and download controller with recording hooks, on real folders and a loopback
// stand-in of the service.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "controller/ChangeSource.h"
#include "sites/SitesTestSupport.h"

namespace {

// A listing request that carries only the typed address.
ST_RUNREQUEST Listing(const std::u16string& strAddress)
{
    ST_RUNREQUEST req;
    req.strAddress = strAddress;
    return req;
}

// A download request with the save folder and the indices of the ticked albums; an empty list
// ticks none.
ST_RUNREQUEST Download(const std::u16string& strFolder, std::vector<int> vecAlbums = {})
{
    ST_RUNREQUEST req;
    req.strFolder = strFolder;
    req.vecAlbums = std::move(vecAlbums);
    return req;
}

} // namespace

TEST(ProfileFromAddress, FirstPathSegmentWithoutQueryOrFragment)
{
    // The profile is the text after "com/" up to the next "/", "?" or "#". Without "com/" it is
    // everything before the first "/", hence "https:".
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"https://www.instagram.com/alice", u"alice"},
        {u"https://www.instagram.com/alice/", u"alice"},
        {u"https://www.instagram.com/alice/p/xyz/", u"alice"},
        {u"https://www.instagram.com/alice?hl=en", u"alice"},
        {u"https://www.instagram.com/alice#top", u"alice"},
        {u"https://example.org/alice", u"https:"}, // no "com/": the text up to the first "/"
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(ProfileFromAddress(in), want) << ToUtf8(in);
}

TEST(GetListFunc, EmptyAddressOnlyShowsANotice)
{
    CSitesState s;
    // Setting the list state to busy first shows that the blank-address path puts it back to 0.
    s.St().m_byListState = 1;
    GetListFunc(s.St(), Listing(u"   "));
    ASSERT_EQ(s.Hooks().Count("MessageBox"), 1);
    EXPECT_FALSE(s.Hooks().CallsNamed("MessageBox")[0].strText.empty());
    EXPECT_EQ(s.St().m_byListState.load(), 0);
    EXPECT_EQ(s.Hooks().Count("BeginListUI"), 0);
}

TEST(GetListFunc, AddressWithoutSchemeAddsNoAlbumButEndsTheList)
{
    CSitesState s;
    GetListFunc(s.St(), Listing(u"www.instagram.com/alice"));
    ASSERT_EQ(s.Hooks().Count("MessageBox"), 1);
    std::u16string strNotice = s.Hooks().CallsNamed("MessageBox")[0].strText;
    EXPECT_NE(strNotice.find(u"http://"), std::u16string::npos) << ToUtf8(strNotice);
    EXPECT_EQ(s.St().m_pAlbumList->Count(), 0);
    EXPECT_EQ(s.Hooks().Text(IDC_ALBUM_GROUP), u"相册列表(共0个)");
    EXPECT_EQ(s.Hooks().Text(IDC_STATUS1), u"获取相册列表完成，共0个");
    EXPECT_EQ(s.Hooks().Count("EndListUI"), 1);
    EXPECT_EQ(s.Hooks().Count("RunDownloadCommand"), 0);
}

TEST(GetListFunc, ProfileBecomesOneAlbumEntersHistoryAndStartsTheDownload)
{
    CSitesState s;
    // soft.dat is removed first, so its existence afterwards shows this listing wrote it.
    std::filesystem::remove(s.Dir() / "soft.dat");
    // The surrounding spaces are trimmed. History and the URL box keep the query "?hl=en", while
    // the album's page URL drops it.
    const ST_RUNREQUEST req = Listing(u" https://www.instagram.com/alice/?hl=en ");
    GetListFunc(s.St(), req);
    CWorkState& st = s.St();
    ASSERT_EQ(st.m_pAlbumList->Count(), 1);
    EXPECT_EQ(st.m_pAlbumList->GetAlbum(0)->strAlbumUrl, u"https://www.instagram.com/alice/");
    EXPECT_EQ(st.m_strSiteBase, u"https://www.instagram");
    EXPECT_EQ(st.m_nSiteType.load(), 17);
    EXPECT_EQ(s.Hooks().Text(IDC_STATUS1), u"获取相册列表完成，共1个");
    EXPECT_EQ(s.Hooks().Entries(IDC_URL_BOX),
              std::vector<std::u16string>{u"https://www.instagram.com/alice/?hl=en"});
    EXPECT_EQ(SzGet(st.m_SoftDat.szUrlHistory[0]), u"https://www.instagram.com/alice/?hl=en");
    EXPECT_TRUE(std::filesystem::exists(s.Dir() / "soft.dat"));
    EXPECT_EQ(s.Hooks().Count("SelectEverything"), 1);
    EXPECT_EQ(s.Hooks().Count("RunDownloadCommand"), 1);

    // The same address again is not entered twice.
    st.m_pAlbumList->ClearAlbums();
    GetListFunc(st, req);
    EXPECT_EQ(s.Hooks().Entries(IDC_URL_BOX).size(), 1u);
}

// What an address names decides its album on any host and in any letter case: a profile on
// the web root's own host is that profile (not an album "http"), an upper-case address is no
// address without a scheme, and the owner's form of a post address is the one post.
TEST(GetListFunc, AnAddressBecomesTheAlbumItsPathNames)
{
    // The typed host never reaches the album page, which is always on the default web root. An
    // upper-case scheme is accepted. A post or reel address names the post itself, without its
    // owner.
    const struct {
        const char16_t* pszTyped;
        const char16_t* pszAlbum;
        const char16_t* pszPage; // on the default web root
    } cases[] = {
        {u"http://127.0.0.1:8080/alice/", u"alice", u"https://www.instagram.com/alice/"},
        {u"HTTPS://WWW.INSTAGRAM.COM/alice/", u"alice", u"https://www.instagram.com/alice/"},
        {u"http://127.0.0.1:8080/www.instagram.com/alice", u"alice", u"https://www.instagram.com/alice/"},
        {u"https://www.instagram.com/alice/p/Cx12/", u"Cx12", u"https://www.instagram.com/p/Cx12/"},
        {u"https://www.instagram.com/alice/reel/Dq3/", u"Dq3", u"https://www.instagram.com/reel/Dq3/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pszTyped));
        CSitesState s;
        GetListFunc(s.St(), Listing(c.pszTyped));
        EXPECT_EQ(s.Hooks().Count("MessageBox"), 0);
        ASSERT_EQ(s.St().m_pAlbumList->Count(), 1);
        EXPECT_EQ(s.St().m_pAlbumList->GetAlbum(0)->strName, c.pszAlbum);
        EXPECT_EQ(s.St().m_pAlbumList->GetAlbum(0)->strAlbumUrl, c.pszPage);
    }
}

TEST(CreateSaveDir, CreatesEveryMissingFolderAndReportsTheOneThatFails)
{
    CSitesState s;
    // The path is trimmed of spaces and given a trailing "/", and each missing level of a/b/c is
    // created.
    std::u16string strPath = u"  " + s.Dir16("a/b/c") + u"  ";
    EXPECT_TRUE(CreateSaveDir(s.St(), strPath));
    EXPECT_EQ(strPath, s.Dir16("a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory(s.Dir() / "a/b/c"));

    // "file" is a regular file, so "file/sub" cannot be made. The message names that first failing
    // level, not the deeper "file/sub/deeper".
    std::ofstream(s.Dir() / "file") << "x";
    strPath = s.Dir16("file/sub/deeper");
    EXPECT_FALSE(CreateSaveDir(s.St(), strPath));
    ASSERT_EQ(s.Hooks().Count("MessageBox"), 1);
    EXPECT_EQ(s.Hooks().CallsNamed("MessageBox")[0].strText, s.Dir16("file/sub"));
}

TEST(DownAlbumFunc, BadSaveFoldersEndTheRunWithTheirMessages)
{
    CSitesState s;
    // The blocking file lives in s's folder. Each case's path points there while t supplies a
    // fresh state.
    std::ofstream(s.Dir() / "file") << "x";
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u" ", {u"请先设置保存路径"}},
        {s.Dir16("file/sub"), {s.Dir16("file/sub"), u"请检测设置的保存路径是否有误"}},
    };
    for (const auto& [folder, messages] : cases) {
        CSitesState t;
        // The caller marks the run busy, as a real start does. Both bad folders must return it to
        // 0 before any download UI begins.
        t.St().m_byDownState = 1;
        DownAlbumFunc(t.St(), Download(folder));
        std::vector<std::u16string> shown;
        for (const auto& c : t.Hooks().CallsNamed("MessageBox"))
            shown.push_back(c.strText);
        EXPECT_EQ(shown, messages);
        EXPECT_EQ(t.St().m_byDownState.load(), 0);
        EXPECT_EQ(t.Hooks().Count("BeginDownloadUI"), 0);
    }
}

// The album is listed but not ticked. The download UI still opens and closes once around the
// notice, and no folder is opened.
TEST(DownAlbumFunc, NoChosenAlbumShowsTheNoticeAndLeavesTheWindowIdle)
{
    CSitesState s;
    s.AddAlbum(u"alice", u"http://127.0.0.1:1/alice");
    DownAlbumFunc(s.St(), Download(s.Dir16("out"))); // the album is not ticked
    EXPECT_EQ(s.Hooks().Count("MessageBox"), 1);
    EXPECT_EQ(s.Hooks().Count("BeginDownloadUI"), 1);
    EXPECT_EQ(s.Hooks().Count("EndDownloadUI"), 1);
    EXPECT_EQ(s.Hooks().Count("OpenFolder"), 0);
    EXPECT_EQ(s.St().m_pAlbumList->nSelected, 0);
    EXPECT_EQ(s.St().m_byDownState.load(), 0);
}

// A stop during the enumeration with pictures found asks once; No leaves the album undownloaded,
// Yes downloads what was found (without a last-download marker, as the run was stopped).
class StopQuestion : public ::testing::TestWithParam<int> {};

TEST_P(StopQuestion, AnswerDecidesWhetherTheFoundPicturesAreDownloaded)
{
    const int nAnswer = GetParam();
    CFakeInstagram svc;
    svc.SetProfile(Page("42", "",
                        {Node("1", "A", "one", svc.Root() + "/pic/1.jpg"),
                         Node("2", "B", "two", svc.Root() + "/pic/2.jpg")}));
    // Hooks that simulate the user pressing "下载" again once a status starting with "已获取到"
    // (pictures found during enumeration) appears. The rfind at position 0 is a prefix test.
    struct StopHooks : RecordingHooks {
        using RecordingHooks::RecordingHooks;
        void ShowStatus(EStatus eWhere, const std::u16string& strText) override
        {
            RecordingHooks::ShowStatus(eWhere, strText);
            if (strText.rfind(u"已获取到", 0) == 0 && m_pSt) // the user presses "下载" again
                m_pSt->m_byDownState = 3;
        }
        CWorkState* m_pSt = nullptr;
    };
    CSitesState s;
    StopHooks hooks(&s.St());
    // m_pSt is set after construction, so the override checks it for null before writing through
    // it.
    hooks.m_pSt = &s.St();
    // The queued answer is consumed by the single Yes/No box the stop raises.
    hooks.QueueAnswer(nAnswer);
    s.St().m_pHooks = &hooks;
    // The job's notify target is the same recorder, so its calls are counted together with the
    // controller's.
    s.Job().hNotifyWnd = &hooks;
    s.St().m_ExtSet.strInstagramRoot = svc.Root16();
    s.St().m_strProfile = u"alice";
    s.AddAlbum(u"alice", svc.Root16() + u"/alice");
    s.St().m_byDownState = 1;
    DownAlbumFunc(s.St(), Download(s.Dir16("out"), {0}));

    auto boxes = hooks.CallsNamed("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    // The low four bits of the box type hold its button set, which must be Yes/No.
    EXPECT_EQ(boxes[0].nArg & 0x0F, MB_YESNO);
    EXPECT_EQ(svc.PictureHits(), nAnswer == IDYES ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(s.Dir() / "out/alice/1) one.jpg"), nAnswer == IDYES);
    // Whichever answer is given, a stopped run writes no last-download marker.
    EXPECT_FALSE(std::filesystem::exists(s.Dir() / "out/alice/pic.nvx"));
    EXPECT_EQ(hooks.Count("EndDownloadUI"), 1);
    EXPECT_EQ(hooks.Count("OpenFolder"), nAnswer == IDYES ? 1 : 0);
}

// Runs the test once with No and once with Yes.
INSTANTIATE_TEST_SUITE_P(YesNo, StopQuestion, ::testing::Values(IDNO, IDYES));

// Settings given for one run name its pictures, and are gone once it has ended: the stored
// settings, in memory and in soft.dat, stay as the user saved them, and the next run without
// them names by the stored rules.
TEST(DownAlbumFunc, OverridesApplyToTheirRunOnly)
{
    CFakeInstagram svc;
    svc.SetProfile(Page("42", "", {Node("1", "A", "one", svc.Root() + "/pic/1.jpg")}));
    CSitesState s;
    CWorkState& st = s.St();
    st.m_strProfile = u"alice";
    s.AddAlbum(u"alice", svc.Root16() + u"/alice");
    // The settings are saved first, so the file exists as a baseline to compare after the
    // overridden run.
    ASSERT_TRUE(st.SaveSoftDat());
    const ST_SOFTDAT stored = st.m_SoftDat;
    // Reads soft.dat's full bytes for an exact before-and-after comparison.
    const auto strStoredFile = [&] {
        std::ifstream in(s.Dir() / "soft.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string strBefore = strStoredFile();

    ST_RUNREQUEST req = Download(s.Dir16("out"), {0});
    // The "R-" prefix names the picture "R-one.jpg" instead of the stored rule's "1) one.jpg". One
    // thread with no read pause keeps the run simple.
    req.over.strPrefix = u"R-";
    req.over.wThreads = 1;
    req.over.dwReadPauseMs = 0;
    st.m_byDownState = 1;
    DownAlbumFunc(st, req);
    EXPECT_TRUE(std::filesystem::exists(s.Dir() / "out/alice/R-one.jpg"));
    // The in-memory settings must match the saved copy byte for byte, and the file on disk must be
    // unchanged.
    EXPECT_EQ(std::memcmp(&st.m_SoftDat, &stored, sizeof stored), 0);
    EXPECT_EQ(strStoredFile(), strBefore);

    // The busy state is set again as a caller would, because the first run leaves it idle.
    st.m_byDownState = 1;
    DownAlbumFunc(st, Download(s.Dir16("out2"), {0}));
    // Without overrides the stored naming applies again, and the prefix does not carry over into
    // out2.
    EXPECT_TRUE(std::filesystem::exists(s.Dir() / "out2/alice/1) one.jpg"));
    EXPECT_FALSE(std::filesystem::exists(s.Dir() / "out2/alice/R-one.jpg"));
}
