// Media items out of the web app's JSON (both item shapes, best image and video, carousels,
// duplicates, hostile text), and collected profiles fed into the picture job.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "net/URLSource2.h"

#define ALBUMORA_PYTHON "/usr/bin/python3"
#define ALBUMORA_SERVICE ALBUMORA_SOURCE_DIR "/tools/photo_service.py"
#define ALBUMORA_CLI "/bin/false" // no terminal front end here
#include "e2e/E2eSupport.h"

#include "SitesTestSupport.h"
#include "sites/Collected.h"
#include "sites/InstagramPage.h"
#include "sites/WebMedia.h"
#include "support/Bombs.h"

namespace {

std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(ALBUMORA_SOURCE_DIR) + "/tests/sites/fixtures/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ExpectedItem {
    std::string id, code, url;
    bool video;
    std::string caption;
};

struct FixtureCase {
    const char* file;
    std::vector<ExpectedItem> items;
};

std::string Describe(const ST_WEBMEDIA& m)
{
    return m.strId + " " + m.strCode + " " + ToUtf8(m.strUrl) + (m.bVideo ? " video " : " image ") +
           ToUtf8(m.strCaption);
}

std::string Describe(const ExpectedItem& e)
{
    return e.id + " " + e.code + " " + e.url + (e.video ? " video " : " image ") + e.caption;
}

} // namespace

// One table over the fixtures: a feed page (candidates out of order, a video with several
// versions and no caption, a carousel with a video child), the web app's timeline query, the
// older graph shape and a page without items.
TEST(FindWebMedia, FixturesGiveOnePicturePerItemOrChildWithTheLargestVersions)
{
    const std::vector<FixtureCase> cases = {
        {"feed_page.json",
         {{"9001", "AAACMp", "https://cdn.example/9001_big.jpg?oh=a&oe=b", false, "hi #cat 猫"},
          {"9002", "AAACMq", "https://cdn.example/9002_1080.mp4", true, ""},
          {"9004", "AAACMr", "https://cdn.example/9004.jpg", false, "set"},
          {"9005", "AAACMr", "https://cdn.example/9005.mp4", true, "set"}}},
        {"timeline_graphql.json",
         {{"9101", "AAACN1", "https://cdn.example/9101_1080.jpg", false, ""},
          {"9102", "AAACN2", "https://cdn.example/9102.jpg", false, ""}}},
        {"graph_page.json",
         {{"9004", "AAACMr", "https://cdn.example/9004_640.jpg", false, "set"},
          {"9005", "AAACMr", "https://cdn.example/9005_480.mp4", true, "set"},
          {"9006", "AAACMs", "https://cdn.example/9006.mp4", true, ""}}},
        {"no_items.json", {}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = Fixture(c.file);
        ASSERT_FALSE(text.empty());
        std::vector<ST_WEBMEDIA> found;
        EXPECT_EQ(FindWebMedia(text, found), static_cast<int>(c.items.size()));
        std::vector<std::string> got, want;
        for (const auto& m : found)
            got.push_back(Describe(m));
        for (const auto& e : c.items)
            want.push_back(Describe(e));
        EXPECT_EQ(got, want);
        for (const auto& m : found)
            EXPECT_EQ(m.strUser, u"demo.cat");
    }
}

TEST(FindWebMedia, PostFieldsReachEveryCarouselChild)
{
    std::vector<ST_WEBMEDIA> found;
    ASSERT_EQ(FindWebMedia(Fixture("feed_page.json"), found), 4);
    EXPECT_EQ(found[0].nTakenAt, 1760000000);
    EXPECT_EQ(found[2].nTakenAt, 1759980000);
    EXPECT_EQ(found[3].nTakenAt, 1759980000);
    EXPECT_EQ(found[3].strUser, u"demo.cat");

    // A time no int64 holds is no time, not a wrapped one.
    found.clear();
    ASSERT_EQ(
        FindWebMedia(R"({"pk":"1","taken_at":1e300,"image_versions2":{"candidates":[{"url":"u"}]}})", found),
        1);
    EXPECT_EQ(found[0].nTakenAt, 0);
}

// Items hidden in odd places and odd forms: numeric ids, an item inside a list inside a string
// key, a video without a playable version (its cover is taken), a carousel whose children were
// withheld (its cover), children without ids, candidates without sizes.
TEST(FindWebMedia, OddButValidShapes)
{
    struct Case {
        const char* json;
        std::vector<std::string> idsAndUrls;
    };
    const std::vector<Case> cases = {
        {R"({"a":[{"b":{"pk":77,"image_versions2":{"candidates":[{"url":"u77"}]}}}]})", {"77 u77"}},
        {R"({"id":"5_9","media_type":2,"video_versions":[],"image_versions2":{"candidates":[{"url":"cover"}]}})",
         {"5 cover"}},
        {R"({"pk":"6","media_type":8,"carousel_media":[],"image_versions2":{"candidates":[{"url":"c6"}]}})",
         {"6 c6"}},
        {R"({"pk":"7","media_type":8,"carousel_media":[{"image_versions2":{"candidates":[{"url":"x"}]}},
            {"media_type":1},{"image_versions2":{"candidates":[{"url":"y"}]}}]})",
         {"7#0 x", "7#2 y"}},
        {R"({"pk":"8","image_versions2":{"candidates":[{"url":"nosize"},{"url":"sized","width":2,"height":2},
            {"url":"huge","width":"9e99","height":-1}]}})",
         {"8 sized"}},
        {R"({"pk":"9","image_versions2":{"candidates":"not a list"}})", {}},
        {R"({"shortcode":"S","id":"10","display_url":"d10","is_video":true,"video_url":"v10"})", {"10 v10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<ST_WEBMEDIA> found;
        FindWebMedia(c.json, found);
        std::vector<std::string> got;
        for (const auto& m : found)
            got.push_back(m.strId + " " + ToUtf8(m.strUrl));
        EXPECT_EQ(got, c.idsAndUrls);
    }
}

TEST(FindWebMedia, MalformedOrHostileTextFindsNothingAndDoesNotCrash)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepItem = std::string(5000, '[') +
                                 R"({"pk":"1","image_versions2":{"candidates":[{"url":"u"}]}})" +
                                 std::string(5000, ']');
    const std::vector<std::string> cases = {
        "",
        "<html><body>login</body></html>",
        R"({"items":[{"pk":"1","image_versions2":{"candidates":[{"url":"u")",
        "{\"pk\":\"1\",\"image_versions2\":{\"candidates\":[{\"url\":\"\xff\xfe\"}]}}",
        "null",
        "42",
        deep,
        deepItem, // valid, but nested past any real page: not searched that deep
    };
    for (const std::string& text : cases) {
        std::vector<ST_WEBMEDIA> found;
        EXPECT_EQ(FindWebMedia(text, found), 0) << text.substr(0, 60);
        EXPECT_TRUE(found.empty());
    }
}

namespace {

std::string Item(const std::string& pk, const std::string& caption = "c", const std::string& url = "")
{
    return R"({"pk":")" + pk + R"(","caption":{"text":")" + caption +
           R"("},"image_versions2":{"candidates":[{"url":")" + (url.empty() ? "u" + pk : url) +
           R"(","width":1080,"height":1080}]}})";
}

const std::string kFffd = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

} // namespace

// The forms today's pages and answers take: items in the order the text lists them (sibling keys
// included), the embedded first page inside its relay wrapper, several documents one after another
// (a streamed answer), the guard prefix, and strings the strict parser refuses, which cost only
// the string itself.
TEST(FindWebMedia, TodaysTextFormsKeepEveryItemInTextOrder)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> idsUrlsCaptions;
    };
    const std::vector<Case> cases = {
        {"sibling keys in text order",
         R"({"zeta":)" + Item("3") + R"(,"alpha":[)" + Item("1") + R"(],"mid":{"x":)" + Item("2") + "}}",
         {"3 u3 c", "1 u1 c", "2 u2 c"}},
        {"relay wrapper of the embedded page",
         Fixture("relay_prefetch.json"),
         {"9201 https://cdn.example/9201.jpg ", "9202 https://cdn.example/9202.jpg ",
          "9203 https://cdn.example/9203.mp4 "}},
        {"streamed answer: guard, bad escapes, a broken line between good ones",
         Fixture("streamed_answer.txt"),
         {"9301 https://cdn.example/9301.jpg bad " + kFffd + "x escape",
          "9302 https://cdn.example/9302.jpg lone " + kFffd + " surrogate",
          // the largest candidate's address is damaged: the next one is taken
          "9303 https://cdn.example/9303.jpg ok \xF0\x9F\x98\x80"}},
        {"documents without a line between them",
         Item("1") + Item("2") + "\n\n[" + Item("3") + "]",
         {"1 u1 c", "2 u2 c", "3 u3 c"}},
        {"guard without space, then whitespace", "for(;;);\r\n " + Item("1"), {"1 u1 c"}},
        {"bytes that are no UTF-8, raw control characters",
         "[" +
             Item("1", "a\xff"
                       "b\xC0\xAF") +
             "," + Item("2", "tab\there") + "]",
         {"1 u1 a" + kFffd + "b" + kFffd + kFffd, "2 u2 tab\there"}},
        {"lone low surrogate, high one before a plain letter",
         "[" + Item("1", R"(\udc00)") + "," + Item("2", R"(\ud800\u0041)") + "]",
         {"1 u1 " + kFffd, "2 u2 " + kFffd + "A"}},
        {"an address with a bad escape is not used, its siblings are",
         "[" + Item("1", "c", R"(http://h/\x.jpg)") + "," + Item("2") + "]",
         {"2 u2 c"}},
        {"a document cut short ends the text", Item("1") + "\n" + Item("2").substr(0, 40), {"1 u1 c"}},
        {"a scalar before a document is no JSON text", "42 " + Item("1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ST_WEBMEDIA> found;
        EXPECT_EQ(FindWebMedia(c.text, found), static_cast<int>(c.idsUrlsCaptions.size()));
        std::vector<std::string> got;
        for (const auto& m : found)
            got.push_back(m.strId + " " + ToUtf8(m.strUrl) + " " + ToUtf8(m.strCaption));
        EXPECT_EQ(got, c.idsUrlsCaptions);
    }
    // The guard and several documents reach the login-wall test too.
    EXPECT_TRUE(IsLoginWallJson("for (;;);" + Item("1") + "\n" + R"({"require_login":true})"));
}

// An item first seen with cut-down candidates (anonymous pages give 480 px) takes the larger
// address when the same id comes again, in its first place; a smaller or unsized sighting later
// changes nothing, and a playable video replaces a cover.
TEST(CWebMediaSet, UpgradesAnItemInPlaceWhenALargerVersionArrives)
{
    const auto sized = [](const char* pk, const char* url, int w, int h, const char* extra = "") {
        return std::string(R"({"pk":")") + pk + R"(",)" + extra +
               R"("image_versions2":{"candidates":[{"url":")" + url + R"(","width":)" + std::to_string(w) +
               R"(,"height":)" + std::to_string(h) + "}]}}";
    };
    CWebMediaSet set;
    EXPECT_EQ(set.AddJson(sized("1", "small1", 480, 600)), 1);
    EXPECT_EQ(set.AddJson(sized("2", "big2", 1080, 1350)), 1);
    EXPECT_EQ(set.AddJson(sized("1", "big1", 1080, 1350, R"("caption":{"text":"late"},)")), 0);
    EXPECT_EQ(set.AddJson(sized("1", "smaller1", 320, 400)), 0);
    EXPECT_EQ(set.AddJson(R"({"pk":"1","image_versions2":{"candidates":[{"url":"unsized1"}]}})"), 0);
    // The graph shape's size is its "dimensions".
    EXPECT_EQ(set.AddJson(R"({"id":"2","display_url":"graph2","dimensions":{"width":640,"height":800}})"), 0);
    // A video seen first as its cover only.
    EXPECT_EQ(set.AddJson(sized("3", "cover3", 1080, 1920, R"("media_type":2,)")), 1);
    EXPECT_EQ(
        set.AddJson(
            R"({"pk":"3","media_type":2,"image_versions2":{"candidates":[{"url":"c","width":1,"height":1}]},
        "video_versions":[{"url":"v3.mp4","width":480,"height":854}]})"),
        0);
    ASSERT_EQ(set.Count(), 3);
    std::vector<std::string> got;
    for (const auto& m : set.Items())
        got.push_back(m.strId + " " + ToUtf8(m.strUrl) + (m.bVideo ? " video " : " image ") +
                      std::to_string(m.nWidth) + "x" + std::to_string(m.nHeight) + " " +
                      ToUtf8(m.strCaption));
    EXPECT_EQ(got, (std::vector<std::string>{"1 big1 image 1080x1350 late", "2 big2 image 1080x1350 ",
                                             "3 v3.mp4 video 480x854 "}));
}

TEST(CWebMediaSet, KeepsEachItemOnceAcrossPagesAndIdForms)
{
    CWebMediaSet set;
    const std::string page = Fixture("feed_page.json");
    EXPECT_EQ(set.AddJson(page), 4);
    EXPECT_EQ(set.AddJson(page), 0);
    // The same post seen through the graph shape (ids 9004, 9005) adds only its new video 9006.
    EXPECT_EQ(set.AddJson(Fixture("graph_page.json")), 1);
    // "<pk>_<owner>" and a numeric pk name the same item.
    EXPECT_EQ(set.AddJson(R"({"id":"9001_4242","image_versions2":{"candidates":[{"url":"again"}]}})"), 0);
    EXPECT_EQ(set.AddJson(R"({"pk":9101,"image_versions2":{"candidates":[{"url":"n"}]}})"), 1);
    EXPECT_EQ(set.AddJson(R"({"pk":"9101","image_versions2":{"candidates":[{"url":"n"}]}})"), 0);
    EXPECT_EQ(set.Count(), 6);
    EXPECT_EQ(set.Items().front().strId, "9001");
    set.Clear();
    EXPECT_EQ(set.AddJson(page), 4);
}

namespace {

// One request to the service through the program's own fetcher; the body as text ("" on failure).
std::string Fetch(int nPort, const std::string& strPath, const std::string& strHeaders = "",
                  const std::string* pPost = nullptr)
{
    ST_URLREQUEST req(FromUtf8("http://127.0.0.1:" + std::to_string(nPort) + strPath), u"", 20000);
    req.strHeaders = FromUtf8(strHeaders);
    if (pPost) {
        req.strVerb = u"POST";
        req.SetPostData(*pPost);
    }
    CURLSource2 src;
    if (!FetchUrl(req, src, 0) || src.nStatus != 200)
        return {};
    std::u16string strText;
    src.GetText(strText, TEXT_UNZIP | TEXT_UTF8);
    return ToUtf8(strText);
}

const nlohmann::json* FindKey(const nlohmann::json& v, const std::string& strKey)
{
    if (v.is_object() && v.contains(strKey))
        return &v[strKey];
    if (v.is_structured())
        for (const auto& child : v)
            if (const nlohmann::json* p = FindKey(child, strKey))
                return p;
    return nullptr;
}

} // namespace

// The substitute's page in today's shape, taken as the browser route takes it (the embedded JSON
// scripts, then each same-origin answer as it comes, streamed as two documents a line each), gives
// the profile's own files in page order, the largest version of each; the post of another
// account in one page is told apart by its owner.
TEST(CWebMediaSet, TodaysSubstitutePageAndQueriesGiveTheProfilesFiles)
{
    e2e::Service svc({"--webapp", "--webapp-stream", "--profile", "demo_user", "--posts", "40", "--videos",
                      "5", "--webapp-page", "8", "--captions", "unicode", "--pic-min-kb", "1", "--pic-max-kb",
                      "2"});
    ASSERT_GT(svc.Port(), 0);
    const nlohmann::json session = nlohmann::json::parse(Fetch(svc.Port(), "/__admin/webapp-session"));
    const std::string strCookies = "Cookie: sessionid=" + session["sessionid"].get<std::string>() +
                                   "\r\nX-CSRFToken: " + session["csrftoken"].get<std::string>();
    const std::string strPage = Fetch(svc.Port(), "/demo_user/", strCookies);
    ASSERT_FALSE(strPage.empty());

    // The query the page's own script sends.
    const size_t nApp = strPage.find("var APP = ") + 10;
    const nlohmann::json app = nlohmann::json::parse(strPage.substr(nApp, strPage.find(';', nApp) - nApp));
    const std::string strDocId = app["docId"].get<std::string>();

    CWebMediaSet set;
    std::string strCursor;
    const std::string strOpen = "<script type=\"application/json\"";
    for (size_t p = strPage.find(strOpen); p != std::string::npos; p = strPage.find(strOpen, p + 1)) {
        const size_t nStart = strPage.find('>', p) + 1;
        const std::string strText = strPage.substr(nStart, strPage.find("</script>", nStart) - nStart);
        set.AddJson(strText);
        const nlohmann::json doc = nlohmann::json::parse(strText);
        if (const nlohmann::json* pInfo = FindKey(doc, "page_info"))
            strCursor = (*pInfo)["end_cursor"].get<std::string>();
    }
    int nPages = 1;
    while (!strCursor.empty()) {
        ASSERT_LT(nPages, 10);
        const nlohmann::json vars = {{"after", strCursor}, {"username", "demo_user"}};
        const std::string strForm = "variables=" + e2e::UrlEncode(vars.dump()) + "&doc_id=" + strDocId;
        const std::string strAnswer =
            Fetch(svc.Port(), "/graphql/query",
                  strCookies + "\r\nContent-Type: application/x-www-form-urlencoded", &strForm);
        ASSERT_NE(strAnswer.find('\n'), std::string::npos); // two documents
        EXPECT_GT(set.AddJson(strAnswer), 0);
        const nlohmann::json first = nlohmann::json::parse(strAnswer.substr(0, strAnswer.find('\n')));
        const nlohmann::json& next = (*FindKey(first, "page_info"))["end_cursor"];
        strCursor = next.is_string() ? next.get<std::string>() : std::string();
        ++nPages;
    }
    EXPECT_EQ(nPages, 5);

    std::vector<std::string> own, foreign, want, wantForeign;
    for (const ST_WEBMEDIA& m : set.Items())
        (m.strUser == u"demo_user" ? own : foreign).push_back(m.strId + " " + ToUtf8(m.strUrl));
    const nlohmann::json files = nlohmann::json::parse(Fetch(svc.Port(), "/__admin/webapp-files"));
    for (const auto& f : files["files"])
        want.push_back(f["id"].get<std::string>() + " " + f["url"].get<std::string>());
    for (const auto& f : files["foreign"])
        wantForeign.push_back(f["id"].get<std::string>() + " " + f["url"].get<std::string>());
    EXPECT_EQ(own, want);
    EXPECT_EQ(foreign, wantForeign);
    EXPECT_EQ(ToUtf8(set.Items().front().strCaption).find("风景"), 0u);
}

// A collected profile goes through the naming step like the query route's pictures, with the
// post's caption, and honours the stop states.
TEST(CollectedGetPics, FeedsTheStoredItemsAndStopsLikeTheAdapter)
{
    CSitesState s;
    CWorkState& st = s.St();
    std::vector<ST_WEBMEDIA> items;
    ASSERT_EQ(FindWebMedia(Fixture("feed_page.json"), items), 4);
    const int nAlbum = CollectedAddProfile(st, u"demo.cat", u"http://127.0.0.1:1/demo.cat/", items);
    ASSERT_GE(nAlbum, 0);
    const ST_PERLISTRECORD* pAlbum = st.m_pAlbumList->GetAlbum(nAlbum);
    EXPECT_EQ(pAlbum->strName, u"demo.cat");
    EXPECT_EQ(pAlbum->nPicCount, 4);
    ASSERT_TRUE(IsCollectedAlbum(st, nAlbum));

    CollectedGetPics(st, nAlbum);
    ASSERT_EQ(s.Job().Count(), 4);
    EXPECT_EQ(s.Job().arrUrl[0], u"https://cdn.example/9001_big.jpg?oh=a&oe=b");
    EXPECT_EQ(s.Job().arrUrl[3], u"https://cdn.example/9005.mp4");
    EXPECT_EQ(s.Job().eListEnd, EListEnd::Complete);

    // A stop seen after a picture ends the feeding at once.
    s.Job().Reset(s.Dir16("out2/"));
    st.m_byDownState = DOWN_STOP_ASKED;
    CollectedGetPics(st, nAlbum);
    EXPECT_EQ(s.Job().Count(), 1);
    EXPECT_EQ(s.Job().eListEnd, EListEnd::StoppedByUser);
    st.m_byDownState = STATE_IDLE;

    // The same name listed through the query route (another address) is not a collected album.
    const int nOther = s.AddAlbum(u"alice", u"https://www.instagram.com/alice");
    EXPECT_FALSE(IsCollectedAlbum(st, nOther));
    st.m_pAlbumList->ClearAlbums();
    const int nQuery = s.AddAlbum(u"demo.cat", u"https://www.instagram.com/demo.cat");
    EXPECT_FALSE(IsCollectedAlbum(st, nQuery));
    CollectedClear(st);
}

TEST(IsLoginWallJson, RecognisesTheServicesLoginAndCheckpointAnswers)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"message":"Please wait a few minutes before you try again.","require_login":true,"status":"fail"})",
         true},
        {R"({"message":"checkpoint_required","checkpoint_url":"https://x/challenge/XYZ/","status":"fail"})",
         true},
        {R"({"message":"challenge_required","status":"fail"})", true},
        {R"({"message":"feedback_required","spam":true,"status":"fail"})", false},
        {R"({"items":[],"require_login":false,"status":"ok"})", false},
        {R"([{"require_login":true}])", false},
        {"not json", false},
    };
    for (const auto& [text, bWall] : cases)
        EXPECT_EQ(IsLoginWallJson(text), bWall) << text;
}

TEST(ProfileFromPageUrl, OnlyProfilePagesOfTheWebRoot)
{
    const std::u16string root = u"http://127.0.0.1:8080";
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"http://127.0.0.1:8080/demo_user/", u"demo_user"},
        {u"HTTP://127.0.0.1:8080/demo_user?hl=en#top", u"demo_user"},
        {u"http://127.0.0.1:8080/demo_user/tagged/", u"demo_user"},
        {u"http://127.0.0.1:8081/demo_user/", u""},
        {u"http://127.0.0.1:8080.evil.example/demo_user/", u""},
        {u"http://127.0.0.1:8080/accounts/login/?next=/demo_user/", u""},
        {u"http://127.0.0.1:8080/p/ABC/", u""},
        {u"http://127.0.0.1:8080/", u""},
        {u"about:blank", u""},
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(ProfileFromPageUrl(url, root), name) << ToUtf8(url);
    EXPECT_TRUE(IsOnWebHost(u"https://www.instagram.com/x/", u"https://WWW.instagram.com"));
    EXPECT_FALSE(IsOnWebHost(u"http://www.instagram.com/x/", u"https://www.instagram.com"));
    EXPECT_EQ(PageWithoutQuery(u"http://h/a/?b=1#c"), u"http://h/a/");
    EXPECT_EQ(WebOrigin(u"HTTP://Host:81/a?b"), u"http://host:81");
    EXPECT_EQ(WebOrigin(u"no scheme"), u"");
}

namespace {

std::string ItemJson(int n)
{
    return R"({"pk":")" + std::to_string(n) + R"(","image_versions2":{"candidates":[{"url":"http://c/)" +
           std::to_string(n) + R"(.jpg","width":9,"height":9}]}})";
}

} // namespace

// Texts of a size no page sends: their values are counted before anything is parsed, so a 30 MB
// message costs little more than itself (it took 672 MB), and no text gives more than 10000
// items. Each says it was cut, so the caller can tell the user; what was found before is kept.
TEST(HostileTexts, WebMediaBoundsValuesDepthAndItemsInBoundedMemory)
{
    std::string strZeros = "[0";
    while (strZeros.size() < (30u << 20))
        strZeros += ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    strZeros += "]";
    std::string strItems = "[";
    while (strItems.size() < (30u << 20))
        strItems += ItemJson(static_cast<int>(strItems.size())) + ",";
    strItems.back() = ']';
    for (const std::string* pText : {&strZeros, &strItems}) {
        const ST_PEAKRUN run = RunMeasured([pText] {
            std::vector<ST_WEBMEDIA> found;
            bool bCut = false;
            const int n = FindWebMedia(*pText, found, &bCut);
            return bCut ? static_cast<long>(n) : -1L;
        });
        ASSERT_TRUE(run.bExited);
        EXPECT_EQ(run.nResult, 0); // cut, nothing of it parsed
        EXPECT_LT(run.nPeakKiB, 160 * 1024 * kPeakFactor) << "peak KiB";
    }

    // Within the value bound but past the item bound: the first 10000 in text order.
    std::string strMany = "[";
    for (int i = 0; i < 12000; ++i)
        strMany += ItemJson(i) + ",";
    strMany.back() = ']';
    std::vector<ST_WEBMEDIA> found;
    bool bCut = false;
    EXPECT_EQ(FindWebMedia(strMany, found, &bCut), 10000);
    EXPECT_TRUE(bCut);
    EXPECT_EQ(found.back().strId, "9999");

    // A deep document is skipped, the normal one beside it still read; the set remembers the cut.
    CWebMediaSet set;
    EXPECT_EQ(set.AddJson(ItemJson(1)), 1);
    EXPECT_FALSE(set.WasCut());
    EXPECT_EQ(set.AddJson(std::string(300, '[') + std::string(300, ']') + ItemJson(2)), 1);
    EXPECT_TRUE(set.WasCut());
    EXPECT_EQ(set.Count(), 2);
    set.Clear();
    EXPECT_FALSE(set.WasCut());
}

// The query route's page cutter: a page cut into more post fragments than any page holds is
// refused whole (one string per fragment of a bomb took gigabytes), a normal page is cut as ever.
TEST(HostileTexts, QueryRoutePageOfCountlessFragmentsIsRefused)
{
    std::u16string strBomb = u"{\"owner\": {\"id\": \"42\"}, \"nodes\": [{";
    while (strBomb.size() < (4u << 20))
        strBomb += u"}, {}, {}, {}, {}, {}, {}, {";
    const ST_PEAKRUN run = RunMeasured([&strBomb] {
        const ST_IGPAGE page = ParseInstagramPage(strBomb);
        return page.bTooLarge && page.vecPosts.empty() && !page.bSplit ? 0L : 1L;
    });
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nResult, 0);
    EXPECT_LT(run.nPeakKiB, 96 * 1024 * kPeakFactor) << "peak KiB";

    std::u16string strPage = u"{\"owner\": {\"id\": \"42\"}, \"nodes\": [{\"id\": \"1\", \"display_src\": \"a\"}";
    for (size_t i = 2; i <= kMaxIgPagePosts; ++i)
        strPage += u", {\"id\": \"" + FromUtf8(std::to_string(i)) + u"\", \"display_src\": \"a\"}";
    const ST_IGPAGE page = ParseInstagramPage(strPage);
    EXPECT_FALSE(page.bTooLarge);
    EXPECT_EQ(page.vecPosts.size(), kMaxIgPagePosts);
}
