// The Instagram adapter: the profile album, and the enumeration's paging and cursor rules,
// videos, rewriting, stops, retries and outcomes, run on canned pages without pauses; then a few
// runs over loopback HTTP against a stand-in and the substitute photo service.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "SitesTestSupport.h"
#include "controller/ChangeSource.h"
#include "net/URLSource2.h"
#include "sites/Instagram.h"

#define ALBUMORA_PYTHON "/usr/bin/python3"
#define ALBUMORA_SERVICE ALBUMORA_SOURCE_DIR "/tools/photo_service.py"
#define ALBUMORA_CLI "/bin/false" // no terminal front end here
#include "e2e/E2eSupport.h"

namespace {

// One canned answer: a page with its status, or a request that failed before any answer.
struct ST_CANNED {
    int nStatus = 200;
    std::string strBody;
    ENetFail eFail = ENetFail::None;
    int nRetryAfterSec = -1;
};
ST_CANNED Ok(std::string strBody)
{
    return {200, std::move(strBody)};
}
ST_CANNED Status(int nStatus, int nRetryAfterSec = -1)
{
    return {nStatus, "<html>error " + std::to_string(nStatus) + "</html>", ENetFail::None, nRetryAfterSec};
}
ST_CANNED Broken(ENetFail eFail)
{
    return {0, "", eFail};
}

// The service as a table of answers by path (the last answer of a path repeats), the cookie
// store as one fixed cookie, and a clock whose pauses are only recorded.
class CCannedIo : public CInstagramIo {
  public:
    struct Seen {
        std::string strPath, strVerb, strBody, strHeaders;
    };
    static constexpr char16_t kRoot[] = u"http://svc.test";

    void Answer(const std::string& strPath, std::vector<ST_CANNED> vecAnswers)
    {
        auto& q = m_Answers[strPath];
        q.insert(q.end(), vecAnswers.begin(), vecAnswers.end());
    }
    // Called in every pause, e.g. to press stop while a page waits for its next try.
    std::function<void()> m_fnInPause;

    bool Fetch(ST_URLREQUEST& req, CURLSource2& src) override
    {
        Seen seen{ToUtf8(req.strUrl.substr(std::u16string(kRoot).size())), ToUtf8(req.strVerb),
                  req.pPostData.value_or(""), ToUtf8(req.strHeaders)};
        m_Seen.push_back(seen);
        auto it = m_Answers.find(seen.strPath);
        ST_CANNED a = Broken(ENetFail::Connect);
        if (it == m_Answers.end() || it->second.empty())
            ADD_FAILURE() << "no answer for " << seen.strPath;
        else {
            a = it->second.front();
            if (it->second.size() > 1)
                it->second.pop_front();
        }
        src.nStatus = a.nStatus;
        src.eFail = a.eFail;
        src.nRetryAfterSec = a.nRetryAfterSec;
        src.strBody = a.strBody;
        src.strHeaders.clear();
        src.bGzip = false;
        return a.eFail == ENetFail::None; // like a page fetch: any status arrives as a page
    }
    std::u16string Cookie(const std::u16string& strUrl) override
    {
        EXPECT_EQ(strUrl, std::u16string(kRoot) + u"/");
        return u"mid=x; csrftoken=tok123; ds_user=y";
    }
    void Sleep(uint32_t dwMs) override
    {
        m_vecSleeps.push_back(dwMs);
        if (m_fnInPause)
            m_fnInPause();
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> v;
        for (const Seen& s : m_Seen)
            v.push_back(s.strPath);
        return v;
    }

    std::vector<Seen> m_Seen;
    std::vector<uint32_t> m_vecSleeps;

  private:
    std::map<std::string, std::deque<ST_CANNED>> m_Answers;
};

// A working state with the profile "alice" at the canned service, ready to enumerate.
struct CCannedRun {
    CSitesState s;
    CCannedIo io;
    int nAlbum = 0;
    CCannedRun()
    {
        CWorkState& st = s.St();
        st.m_ExtSet.strInstagramRoot = CCannedIo::kRoot;
        st.m_strProfile = u"alice";
        st.m_byDownState = 1;
        nAlbum = s.AddAlbum(u"alice", std::u16string(CCannedIo::kRoot) + u"/alice");
    }
    void Run() { InstagramGetPics(s.St(), nAlbum, io); }
    // The one listing end of the album.
    ST_DOWNEVENT End() const
    {
        auto v = s.Events(EDownEvent::ListingEnded);
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? ST_DOWNEVENT{} : v.back();
    }
};

std::vector<std::string> Utf8All(const std::vector<std::u16string>& v)
{
    std::vector<std::string> out;
    for (const auto& s : v)
        out.push_back(ToUtf8(s));
    return out;
}

} // namespace

TEST(InstagramQueryBody, FillsTheFixedFormatAndRefusesWhatTheBufferCannotHold)
{
    std::string body;
    ASSERT_TRUE(InstagramQueryBody("", "", body));
    EXPECT_EQ(body.size(), 510u); // the fixed part of the 574-character format
    EXPECT_EQ(body.rfind("q=ig_user()+%7B+media.after(%2C+50)+%7B%0A++count%2C%0A++nodes+%7B", 0), 0u);
    EXPECT_NE(body.find("&ref=users%3A%3Ashow&query_id=17846611669135658"), std::string::npos);
    EXPECT_EQ(body.find("%%"), std::string::npos);

    ASSERT_TRUE(InstagramQueryBody("42", "AQ9", body));
    EXPECT_EQ(body.rfind("q=ig_user(42)+%7B+media.after(AQ9%2C+50)", 0), 0u);

    // 510 fixed bytes + 513 + the NUL fill the 1024-byte buffer exactly; one more is refused.
    const std::string owner(13, '1');
    ASSERT_TRUE(InstagramQueryBody(owner, std::string(500, 'c'), body));
    EXPECT_EQ(body.size(), 1023u);
    std::string kept = body;
    EXPECT_FALSE(InstagramQueryBody(owner, std::string(501, 'c'), body));
    EXPECT_EQ(body, kept);
}

TEST(InstagramWebRoot, DefaultsToTheServiceAndTakesTheIniOverride)
{
    CSitesState s;
    EXPECT_EQ(InstagramWebRoot(s.St()), u"https://www.instagram.com");
    s.St().m_ExtSet.strInstagramRoot = u" http://127.0.0.1:8080/ ";
    EXPECT_EQ(InstagramWebRoot(s.St()), u"http://127.0.0.1:8080");
}

TEST(InstagramAddProfile, OneAlbumFromTheProfileNameOnlyOnceReady)
{
    CSitesState s;
    CWorkState& st = s.St();
    st.m_strSiteBase = u"https://www.instagram";
    st.m_strSubDir1 = u"left over";
    InstagramAddProfile(st, u"a:b");
    ASSERT_EQ(st.m_pAlbumList->Count(), 1);
    const ST_PERLISTRECORD* p = st.m_pAlbumList->GetAlbum(0);
    EXPECT_EQ(p->strName, u"ab"); // cleaned by the album list
    EXPECT_EQ(p->strAlbumUrl, u"https://www.instagram.com/a:b/");
    EXPECT_TRUE(p->strCoverUrl.empty());
    EXPECT_EQ(p->nPicCount, -1);
    EXPECT_EQ(p->nAttrib, 0);
    EXPECT_EQ(st.m_strProfile, u"a:b");
    EXPECT_TRUE(st.m_strSubDir1.empty());
    ASSERT_EQ(s.Hooks().Count("AddAlbumRow"), 1);
    EXPECT_EQ(s.Hooks().CallsNamed("AddAlbumRow")[0].nId, 0);

    st.m_bReady = 0;
    InstagramAddProfile(st, u"bob");
    EXPECT_EQ(st.m_pAlbumList->Count(), 1);
    EXPECT_EQ(st.m_strProfile, u"bob");
    EXPECT_TRUE(s.Events(EDownEvent::ListingEnded).empty());
}

// An address naming the service itself, a service page or a post without its code adds no album
// and says so; the list then ends empty and no download starts.
TEST(InstagramAddProfile, AnAddressThatNamesNoProfileIsReportedAndAddsNothing)
{
    for (const char16_t* pszAddress :
         {u"https://www.instagram.com/", u"https://www.instagram.com/p/",
          u"https://www.instagram.com/Explore/tags/x", u"https://www.instagram.com/?hl=en"}) {
        CSitesState s;
        ST_RUNREQUEST req;
        req.strAddress = pszAddress;
        GetListFunc(s.St(), req);
        EXPECT_EQ(s.St().m_pAlbumList->Count(), 0) << ToUtf8(pszAddress);
        auto ends = s.Events(EDownEvent::ListingEnded);
        ASSERT_EQ(ends.size(), 1u) << ToUtf8(pszAddress);
        EXPECT_EQ(ends[0].eListEnd, EListEnd::NotAProfile);
        EXPECT_EQ(ends[0].nAlbum, -1);
        EXPECT_EQ(s.Hooks().Count("RunDownloadCommand"), 0);
    }
    EXPECT_TRUE(IsInstagramProfileName(u"pat"));
    EXPECT_TRUE(IsInstagramProfileName(u"explorer"));
}

// The main road: the profile page, two queries, videos through the post view. The first query
// continues after the last post with a picture (not the page's end cursor) and carries the
// cookie's token; a query answer repeating the cursor ends the enumeration as complete. The
// pauses are the described ones: 1 s after a video page, 4 s after odd pages, 3 s after even.
TEST(InstagramGetPics, WalksProfileAndQueriesWithTheCursorAndTokenRules)
{
    CCannedRun r;
    r.io.Answer(
        "/alice",
        {Ok(Page("42", "PAGECURSOR",
                 {Node("101", "P1", "Sunset \\u00e9", "http:\\/\\/cdn.test\\/s640x640\\/a_n.jpg"),
                  Node("102", "V1", "She said \\\"hi\\\"", "http://cdn.test/s640x640/poster1_n.jpg", true),
                  Node("103", "V2", "", "http://cdn.test/s640x640/poster2_n.jpg", true),
                  Node("104", "NOPIC", "no picture", "")}))});
    r.io.Answer("/p/V1/?taken-by=alice&__a=1",
                {Ok("{\"media\": {\"video_url\": \"http://cdn.test/v1.mp4\"}}")});
    r.io.Answer("/p/V2/?taken-by=alice&__a=1", {Ok("{\"media\": {\"video_url\": \"http://x/\"}}")});
    r.io.Answer("/query/", {Ok(Page("42", "C2",
                                    {Node("201", "Q1", "q one", "http://cdn.test/q1.jpg"),
                                     Node("202", "Q2", "q two", "http://cdn.test/q2_n.jpg")})),
                            Ok(Page("42", "C2",
                                    {Node("301", "R1", "r one", "http://cdn.test/r1.jpg"),
                                     Node("302", "R2", "r two", "http://cdn.test/r2.jpg")}))});
    r.Run();

    EXPECT_EQ(Utf8All(r.s.Job().arrUrl),
              (std::vector<std::string>{"http://cdn.test/s1080x1080/a_n.png", "http://cdn.test/v1.mp4",
                                        "http://cdn.test/s640x640/poster2_n.jpg", "http://cdn.test/q1.jpg",
                                        "http://cdn.test/q2_n.png", "http://cdn.test/r1.jpg",
                                        "http://cdn.test/r2.jpg"}));
    // First-run naming "?2) " + caption: the \u escape decoded, the escaped quote cut the caption.
    EXPECT_EQ(ToUtf8(r.s.Job().arrName[0]), "1) Sunset é.jpg");
    EXPECT_EQ(ToUtf8(r.s.Job().arrName[1]), "2) She said.jpg");
    EXPECT_EQ(ToUtf8(r.s.Job().arrName[2]), "3) alice.jpg"); // no caption: the album name

    EXPECT_EQ(r.io.Paths(), (std::vector<std::string>{"/alice", "/p/V1/?taken-by=alice&__a=1",
                                                      "/p/V2/?taken-by=alice&__a=1", "/query/", "/query/"}));
    const auto& q1 = r.io.m_Seen[3];
    EXPECT_EQ(q1.strVerb, "POST");
    EXPECT_EQ(q1.strBody.rfind("q=ig_user(42)+%7B+media.after(103%2C+50)", 0), 0u) << q1.strBody;
    EXPECT_NE(q1.strHeaders.find("\r\nx-csrftoken:tok123\r\n"), std::string::npos);
    EXPECT_NE(q1.strHeaders.find("\r\nreferer:http://svc.test/instagram/\r\n"), std::string::npos);
    EXPECT_EQ(r.io.m_Seen[4].strBody.rfind("q=ig_user(42)+%7B+media.after(C2%2C+50)", 0), 0u);
    EXPECT_EQ(r.io.m_Seen[1].strVerb, "GET");
    EXPECT_FALSE(r.io.m_Seen[1].strBody.size());
    EXPECT_EQ(r.io.m_vecSleeps, (std::vector<uint32_t>{1000, 1000, 4000, 3000, 4000}));

    EXPECT_EQ(r.End().eListEnd, EListEnd::Complete);
    EXPECT_EQ(r.End().nCount, 7u);
    EXPECT_EQ(r.s.St().m_byDownState.load(), 1);
}

// Former photo host rewriting with picture source 0, and an owner id too long for the body
// buffer: the enumeration ends without sending a cut query, and says the list is partial.
TEST(InstagramGetPics, PictureSourceZeroRewritesHostAndOversizedQueryIsNotSent)
{
    CCannedRun r;
    r.io.Answer(
        "/alice",
        {Ok(Page(std::string(600, '9'), "",
                 {Node("1", "A", "one", "https://scontent.cdninstagram.com/hphotos-xaf1/s640x640/x_n.jpg"),
                  Node("2", "B", "two", "http://other.test/y.jpg")}))});
    r.s.St().m_ExtSet.byInstagramPicSource = 0;
    r.Run();
    EXPECT_EQ(Utf8All(r.s.Job().arrUrl),
              (std::vector<std::string>{"http://svc.test/hphotos-ak-xaf1/s1080x1080/x_n.png",
                                        "http://other.test/y.jpg"}));
    EXPECT_EQ(r.io.Paths(), std::vector<std::string>{"/alice"});
    EXPECT_EQ(r.End().eListEnd, EListEnd::EarlyEnd);
}

// "syntax error" pages are waited out (5 s each) and asked again, three in a row at most. On a
// query the unchanged cursor ends the listing at the next pass: what follows was never seen.
TEST(InstagramGetPics, SyntaxErrorPagesAreWaitedOutAndAnEndAfterThemIsNotComplete)
{
    const std::string kSyntax = "{\"message\": \"syntax error\", \"status\": \"fail\"}";
    const std::string kTwo =
        Page("42", "", {Node("1", "A", "one", "http://c/1.jpg"), Node("2", "B", "two", "http://c/2.jpg")});
    {
        SCOPED_TRACE("one on the profile page");
        CCannedRun r;
        r.io.Answer("/alice",
                    {Ok(kSyntax), Ok(Page("42", "", {Node("1", "A", "only", "http://c/only.jpg")}))});
        r.io.Answer("/query/", {Ok(Page("42", "", {}))});
        r.Run();
        EXPECT_EQ(r.io.Paths(), (std::vector<std::string>{"/alice", "/alice", "/query/"}));
        EXPECT_EQ(r.s.Job().Count(), 1); // a page of a single post still gives that post
        EXPECT_EQ(r.io.m_vecSleeps, (std::vector<uint32_t>{5000, 4000}));
        EXPECT_EQ(r.End().eListEnd, EListEnd::Complete);
    }
    {
        SCOPED_TRACE("three on the profile page");
        CCannedRun r;
        r.io.Answer("/alice", {Ok(kSyntax)});
        r.Run();
        EXPECT_EQ(r.io.Paths().size(), 3u);
        EXPECT_EQ(r.io.m_vecSleeps, (std::vector<uint32_t>{5000, 5000, 5000}));
        EXPECT_EQ(r.End().eListEnd, EListEnd::EarlyEnd);
        EXPECT_EQ(r.End().nHttpStatus, 200);
    }
    {
        SCOPED_TRACE("one on a query");
        CCannedRun r;
        r.io.Answer("/alice", {Ok(kTwo)});
        r.io.Answer("/query/", {Ok(kSyntax)});
        r.Run();
        EXPECT_EQ(r.io.Paths(), (std::vector<std::string>{"/alice", "/query/"}));
        EXPECT_EQ(r.s.Job().Count(), 2);
        EXPECT_EQ(r.End().eListEnd, EListEnd::EarlyEnd);
    }
}

// A stop seen after a picture ends the enumeration at once (no pause, no query). The user's
// stop (state 3) is reported as such; the marker's (state 2) is the caller's to report.
TEST(InstagramGetPics, StopAfterAPictureReturnsAtOnce)
{
    for (uint8_t byState : {DOWN_STOP_ASKED, DOWN_ALBUM_DONE}) {
        SCOPED_TRACE(int{byState});
        CCannedRun r;
        r.io.Answer(
            "/alice",
            {Ok(Page("42", "",
                     {Node("1", "A", "one", "http://c/1.jpg"), Node("2", "B", "two", "http://c/2.jpg")}))});
        r.s.St().m_byDownState = byState;
        r.Run();
        EXPECT_EQ(r.s.Job().Count(), 1);
        EXPECT_EQ(r.io.Paths(), std::vector<std::string>{"/alice"});
        EXPECT_TRUE(r.io.m_vecSleeps.empty());
        auto ends = r.s.Events(EDownEvent::ListingEnded);
        if (byState == DOWN_STOP_ASKED) {
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_EQ(ends[0].eListEnd, EListEnd::StoppedByUser);
        } else {
            EXPECT_TRUE(ends.empty());
        }
    }
}

// Failed pages: what is retried (with which pauses), and how the listing ends. The page pauses
// (4 s after the profile page) show between the retry waits.
TEST(InstagramGetPics, FailedPagesAreRetriedWhenTransientAndEndTheListingWithTheirOutcome)
{
    const std::string kTwo =
        Page("42", "CUR", {Node("1", "A", "one", "http://c/1.jpg"), Node("2", "B", "two", "http://c/2.jpg")});
    const std::string kLast =
        Page("42", "", {Node("3", "C", "three", "http://c/3.jpg"), Node("4", "D", "four", "http://c/4.jpg")});
    const std::string kNoPosts = "{\"media\": {\"nodes\": []}}";
    const struct {
        const char* name;
        std::vector<ST_CANNED> profile, query;
        EListEnd eEnd;
        int nStatus;
        int nPictures;
        std::vector<uint32_t> vecSleeps;
    } cases[] = {
        {"profile 404: not found, no retry", {Status(404)}, {}, EListEnd::ProfileNotFound, 404, 0, {}},
        {"no connection at all: unreachable after three more tries",
         {Broken(ENetFail::Connect)},
         {},
         EListEnd::Unreachable,
         0,
         0,
         {1000, 2000, 4000}},
        {"profile time-out: an early end",
         {Broken(ENetFail::Timeout)},
         {},
         EListEnd::EarlyEnd,
         0,
         0,
         {1000, 2000, 4000}},
        {"profile 502 then good",
         {Status(502), Ok(kTwo)},
         {Ok(kNoPosts)},
         EListEnd::Complete,
         0,
         2,
         {1000, 4000}},
        {"query 429 honours Retry-After, up to 60 s",
         {Ok(kTwo)},
         {Status(429, 7), Status(429, 600), Ok(kLast)},
         EListEnd::Complete,
         0,
         4,
         {4000, 7000, 60000, 3000}},
        {"query 429 without Retry-After doubles the wait",
         {Ok(kTwo)},
         {Status(429), Status(429), Ok(kLast)},
         EListEnd::Complete,
         0,
         4,
         {4000, 1000, 2000, 3000}},
        {"query reset, then good",
         {Ok(kTwo)},
         {Broken(ENetFail::Reset), Ok(kLast)},
         EListEnd::Complete,
         0,
         4,
         {4000, 1000, 3000}},
        {"query 502 every time: early end with the status",
         {Ok(kTwo)},
         {Status(502)},
         EListEnd::EarlyEnd,
         502,
         2,
         {4000, 1000, 2000, 4000}},
        {"query 403 is not retried", {Ok(kTwo)}, {Status(403)}, EListEnd::EarlyEnd, 403, 2, {4000}},
        {"query answers an empty page", {Ok(kTwo)}, {Ok("")}, EListEnd::EarlyEnd, 200, 2, {4000}},
        {"query answers no posts: complete",
         {Ok(kTwo)},
         {Ok("{\"media\": {\"nodes\": []}}")},
         EListEnd::Complete,
         0,
         2,
         {4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedRun r;
        r.io.Answer("/alice", c.profile);
        if (!c.query.empty())
            r.io.Answer("/query/", c.query);
        r.Run();
        EXPECT_EQ(r.End().eListEnd, c.eEnd) << ListEndName(r.End().eListEnd);
        EXPECT_EQ(r.End().nHttpStatus, c.nStatus);
        EXPECT_EQ(r.s.Job().Count(), c.nPictures);
        EXPECT_EQ(r.io.m_vecSleeps, c.vecSleeps);
    }
}

// The INI's retry count and first wait are the ones used.
TEST(InstagramGetPics, RetryCountAndWaitComeFromTheIniSettings)
{
    CCannedRun r;
    r.s.St().m_ExtSet.nRetries = 1;
    r.s.St().m_ExtSet.nRetryWaitMs = 250;
    r.io.Answer("/alice", {Status(503)});
    r.Run();
    EXPECT_EQ(r.io.Paths().size(), 2u);
    EXPECT_EQ(r.io.m_vecSleeps, std::vector<uint32_t>{250});
    EXPECT_EQ(r.End().eListEnd, EListEnd::EarlyEnd);
    EXPECT_EQ(r.End().nHttpStatus, 503);
}

// A stop pressed while a page waits for its next try ends the listing as the user's, without
// more tries.
TEST(InstagramGetPics, StopDuringRetriesEndsAsStoppedByUser)
{
    CCannedRun r;
    r.io.Answer("/alice", {Status(502)});
    r.io.m_fnInPause = [&] { r.s.St().m_byDownState = 3; };
    r.Run();
    EXPECT_EQ(r.io.Paths().size(), 1u);
    EXPECT_EQ(r.io.m_vecSleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(r.End().eListEnd, EListEnd::StoppedByUser);
}

// A video whose post view fails is not replaced by its poster: it is reported as a failed
// picture of the album (so the marker does not move past it) and the listing goes on.
TEST(InstagramGetPics, AVideoWhosePostViewFailsIsAFailedPictureNotItsPoster)
{
    CCannedRun r;
    r.io.Answer("/alice", {Ok(Page("42", "",
                                   {Node("1", "V1", "clip", "http://c/poster1.jpg", true),
                                    Node("2", "V2", "clip two", "http://c/poster2.jpg", true),
                                    Node("3", "P", "pic", "http://c/3.jpg")}))});
    r.io.Answer("/p/V1/?taken-by=alice&__a=1", {Status(404)});
    r.io.Answer("/query/", {Ok("{\"media\": {\"nodes\": []}}")});
    r.io.Answer("/p/V2/?taken-by=alice&__a=1",
                {Broken(ENetFail::Reset), Ok("{\"video_url\": \"http://c/v2_n.mp4\"}")});
    r.io.Answer("/query/", {Ok("{\"media\": {\"nodes\": []}}")});
    r.Run();
    EXPECT_EQ(Utf8All(r.s.Job().arrUrl), (std::vector<std::string>{"http://c/v2_n.mp4", "http://c/3.jpg"}));
    EXPECT_EQ(r.s.Job().nFailed.load(), 1u);
    auto failed = r.s.Events(EDownEvent::PictureFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(ToUtf8(failed[0].strUrl), "http://svc.test/p/V1/?taken-by=alice&__a=1");
    EXPECT_EQ(failed[0].eReason, EFailReason::HttpStatus);
    EXPECT_EQ(failed[0].nHttpStatus, 404);
    EXPECT_EQ(r.End().eListEnd, EListEnd::Complete);
    EXPECT_FALSE(r.s.Job().Complete());
}

// ---- over loopback HTTP ----

// A loopback port nobody listens on (taken from the system, then given back).
int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// An admin answer of the photo service, read with the program's own HTTP client (the test
// server library's client is built with other options than its header here).
std::string AdminGet(const std::string& root, const std::string& pathAndQuery)
{
    ST_URLREQUEST req(FromUtf8(root + "/__admin/" + pathAndQuery));
    CURLSource2 src;
    return FetchUrl(req, src, 0) ? src.strBody : std::string();
}

// Real requests, real cookie store; only the pauses are skipped.
class CNoPauseIo : public CInstagramIo {
  public:
    void Sleep(uint32_t dwMs) override { m_vecSleeps.push_back(dwMs); }
    std::vector<uint32_t> m_vecSleeps;
};

// On the wire: the token of the profile page's cookie goes out as x-csrftoken with the referer,
// and the first query's cursor is the last post's id.
TEST(InstagramGetPicsLoopback, TokenAndCursorGoOutOnTheWire)
{
    CFakeInstagram svc;
    svc.SetProfile(Page("42", "PAGECURSOR",
                        {Node("101", "A", "one", "http://cdn.test/1.jpg"),
                         Node("102", "B", "two", "http://cdn.test/2.jpg")}));
    svc.AddQueryAnswer(Page("42", "",
                            {Node("201", "C", "three", "http://cdn.test/3.jpg"),
                             Node("202", "D", "four", "http://cdn.test/4.jpg")}));
    CSitesState s;
    CWorkState& st = s.St();
    st.m_ExtSet.strInstagramRoot = svc.Root16();
    st.m_strProfile = u"alice";
    st.m_byDownState = 1;
    CNoPauseIo io;
    InstagramGetPics(st, s.AddAlbum(u"alice", svc.Root16() + u"/alice"), io);

    auto q = svc.Queries();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].strBody.rfind("q=ig_user(42)+%7B+media.after(102%2C+50)", 0), 0u) << q[0].strBody;
    EXPECT_EQ(q[0].strToken, "tok123");
    EXPECT_EQ(q[0].strReferer, svc.Root() + "/instagram/");
    EXPECT_EQ(s.Job().Count(), 4);
    EXPECT_EQ(s.Events(EDownEvent::ListingEnded).at(0).eListEnd, EListEnd::Complete);
}

// Against the substitute service: query pages that answer 429 (with Retry-After) are waited
// out and the listing completes; an unknown profile and a closed port end as they should.
TEST(InstagramGetPicsLoopback, PhotoServiceOutcomes)
{
    auto list = [](const std::string& root, const std::string& profile, CNoPauseIo& io) {
        auto s = std::make_unique<CSitesState>();
        CWorkState& st = s->St();
        st.m_ExtSet.strInstagramRoot = FromUtf8(root);
        st.m_ExtSet.nRetryWaitMs = 10;
        st.m_strProfile = FromUtf8(profile);
        st.m_byDownState = 1;
        InstagramGetPics(st, s->AddAlbum(FromUtf8(profile), FromUtf8(root + "/www.instagram.com/" + profile)),
                         io);
        return s;
    };
    e2e::Service svc({"--profile", "sample_user", "--posts", "120", "--videos", "0", "--fault-scope", "pages",
                      "--error-rate", "50", "--error-status", "429", "--seed", "3"});
    ASSERT_GT(svc.Port(), 0);
    const std::string root = "http://127.0.0.1:" + std::to_string(svc.Port());
    {
        CNoPauseIo io;
        auto s = list(root, "sample_user", io);
        const std::string log = AdminGet(root, "requests?kind=query");
        const auto faults = e2e::JsonValues(log, "fault"); // "error": answered with the 429 page
        ASSERT_NE(std::find(faults.begin(), faults.end(), "error"), faults.end())
            << "the seed must put a 429 on a query page: " << log;
        // Each 429 asked for one second.
        EXPECT_NE(std::find(io.m_vecSleeps.begin(), io.m_vecSleeps.end(), 1000u), io.m_vecSleeps.end());
        EXPECT_EQ(s->Job().Count(), 120);
        auto ends = s->Events(EDownEvent::ListingEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].eListEnd, EListEnd::Complete);
    }
    {
        CNoPauseIo io;
        auto s = list(root, "nobody_here", io);
        auto ends = s->Events(EDownEvent::ListingEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].eListEnd, EListEnd::ProfileNotFound);
        EXPECT_EQ(ends[0].nHttpStatus, 404);
    }
    {
        // A port that was just free: nothing listens there.
        const int nPort = FreeLoopbackPort();
        CNoPauseIo io;
        auto s = list("http://127.0.0.1:" + std::to_string(nPort), "sample_user", io);
        auto ends = s->Events(EDownEvent::ListingEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].eListEnd, EListEnd::Unreachable);
        EXPECT_EQ(s->Job().Count(), 0);
    }
}
