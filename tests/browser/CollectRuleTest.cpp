// The shared collect rule without an engine: which page messages count, whose items are kept,
// when a collect ends, and that the web root cannot break out of the page script's literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "sites/CollectRule.h"
#include "text/StringCtrl.h"

namespace {

const std::u16string kRoot = u"http://127.0.0.1:8080";
const std::u16string kPage = u"http://127.0.0.1:8080/demo_user/";

// A page of the web app's items: one item per (id, owner).
std::string Items(std::initializer_list<std::pair<const char*, const char*>> items)
{
    std::string s = R"({"items":[)";
    bool bFirst = true;
    for (const auto& [id, user] : items) {
        if (!bFirst)
            s += ",";
        bFirst = false;
        s += R"({"pk":")" + std::string(id) + R"(","code":"C)" + id +
             R"(","media_type":1,"image_versions2":{"candidates":[{"url":"http://127.0.0.1:8080/v/)" + id +
             R"(.jpg","width":1080,"height":1350}]})";
        if (*user)
            s += R"(,"user":{"username":")" + std::string(user) + R"("})";
        s += "}";
    }
    return s + "]}";
}

std::vector<std::string> Ids(const std::vector<ST_WEBMEDIA>& vec)
{
    std::vector<std::string> out;
    for (const auto& m : vec)
        out.push_back(m.strId);
    return out;
}

} // namespace

// Only the web root's pages count; the profile's own items (any letter case) and items without
// an owner are kept, once each, in page order; another user's post is not.
TEST(CollectSession, KeepsTheProfilesItemsFromTheWebRootOnly)
{
    CCollectSession s(kRoot);
    using M = CCollectSession::EMessage;
    EXPECT_EQ(s.OnMessage(u"http://localhost:8080/demo_user/", "json:" + Items({{"1", "demo_user"}})),
              M::Ignored);
    EXPECT_EQ(s.OnMessage(kPage, "json:" + Items({{"2", "Demo_User"}, {"3", "someone_else"}, {"4", ""}})),
              M::Items);
    EXPECT_EQ(s.OnMessage(kPage, "json:" + Items({{"2", "demo_user"}, {"5", "demo_user"}})), M::Items);
    EXPECT_EQ(s.OnMessage(kPage, "json:" + Items({{"5", "demo_user"}})), M::Ignored); // nothing new
    EXPECT_EQ(s.OnMessage(kPage, "text:" + Items({{"6", "demo_user"}})), M::Ignored);
    EXPECT_EQ(s.OnMessage(kPage, "json:" + std::string(kMaxCollectMessageBytes, ' ')), M::Ignored);
    EXPECT_EQ(Ids(s.ItemsOf(u"DEMO_USER")), (std::vector<std::string>{"2", "4", "5"}));
    EXPECT_EQ(s.CountOf(u"demo_user"), 3);
}

// The stopping rule: the collect ends after four pauses in a row without a new item; a new item
// starts the count again. The items stay with the result after the page is gone.
TEST(CollectSession, EndsAfterFourIdleScrolls)
{
    CCollectSession s(kRoot);
    ASSERT_FALSE(s.Start(u"http://other.example/demo_user/"));
    ASSERT_TRUE(s.Start(kPage));
    EXPECT_EQ(s.Profile(), u"demo_user");
    s.OnMessage(kPage, "json:" + Items({{"1", "demo_user"}}));
    EXPECT_TRUE(s.OnPause());
    EXPECT_TRUE(s.OnPause());
    EXPECT_TRUE(s.OnPause());
    s.OnMessage(kPage, "json:" + Items({{"2", "demo_user"}}));
    for (int i = 0; i < kIdleScrollsToEnd; ++i) // the first sees the new item
        EXPECT_TRUE(s.OnPause()) << i;
    EXPECT_FALSE(s.OnPause());
    EXPECT_FALSE(s.IsCollecting());
    EXPECT_EQ(s.LastEnd(), ECollectEnd::Complete);
    s.OnNavigated(u"http://127.0.0.1:8080/explore/");
    EXPECT_EQ(Ids(s.Items()), (std::vector<std::string>{"1", "2"}));
}

// A failed answer of an item query that no later page made good leaves the collect incomplete:
// it ends Failed with the items so far, not Complete. A failure elsewhere, or one the page got
// over (a later page brought new items), costs nothing.
TEST(CollectSession, LostPageOfItemsIsNotACompleteCollect)
{
    struct Case {
        const char* pszWhat;
        std::vector<std::string> vecMessages;
        ECollectEnd eEnd;
    };
    const Case cases[] = {
        {"query failed, nothing after", {"fail:500 /graphql/query"}, ECollectEnd::Failed},
        {"query unreachable", {"fail:0 /api/v1/feed/user/demo_user/"}, ECollectEnd::Failed},
        {"query failed, a later page came",
         {"fail:503 /graphql/query", "json:" + Items({{"2", "demo_user"}})},
         ECollectEnd::Complete},
        {"a picture failed", {"fail:404 /v/1.jpg"}, ECollectEnd::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CCollectSession s(kRoot);
        ASSERT_TRUE(s.Start(kPage));
        s.OnMessage(kPage, "json:" + Items({{"1", "demo_user"}}));
        for (const std::string& strMessage : c.vecMessages)
            s.OnMessage(kPage, strMessage);
        while (s.OnPause()) {
        }
        EXPECT_EQ(s.LastEnd(), c.eEnd);
        EXPECT_EQ(s.LastDetail().empty(), c.eEnd == ECollectEnd::Complete);
        EXPECT_FALSE(s.Items().empty());
    }
}

// How a collect ends other than by the rule: each way a page shows a login wall, and leaving the
// profile for another.
TEST(CollectSession, WallsAndLeavingEndTheCollect)
{
    struct Case {
        const char* pszWhat;
        std::function<void(CCollectSession&)> fn;
        ECollectEnd eEnd;
    };
    const Case cases[] = {
        {"scroll step saw a wall", [](CCollectSession& s) { s.OnMessage(kPage, "wall"); },
         ECollectEnd::LoginWall},
        {"login JSON",
         [](CCollectSession& s) {
             s.OnMessage(
                 kPage,
                 R"(json:{"message":"Please wait a few minutes before you try again.","require_login":true,"status":"fail"})");
         },
         ECollectEnd::LoginWall},
        {"redirect to the login page",
         [](CCollectSession& s) { s.OnNavigated(u"http://127.0.0.1:8080/accounts/login/?next=/demo_user/"); },
         ECollectEnd::LoginWall},
        {"another profile", [](CCollectSession& s) { s.OnNavigated(u"http://127.0.0.1:8080/other/"); },
         ECollectEnd::Stopped},
        {"same page again",
         [](CCollectSession& s) { s.OnNavigated(u"http://127.0.0.1:8080/demo_user/?hl=en"); },
         ECollectEnd::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CCollectSession s(kRoot);
        ASSERT_TRUE(s.Start(kPage));
        s.OnMessage(kPage, "json:" + Items({{"1", "demo_user"}}));
        c.fn(s);
        if (c.eEnd == ECollectEnd::Complete) {
            EXPECT_TRUE(s.IsCollecting());
            continue;
        }
        EXPECT_FALSE(s.IsCollecting());
        EXPECT_EQ(s.LastEnd(), c.eEnd);
        EXPECT_EQ(s.Items().empty(), c.eEnd == ECollectEnd::LoginWall);
    }
}

// A web root with quotes or script text in it cannot close the literal the origin goes into.
TEST(CollectSession, WebRootCannotBreakOutOfThePageScript)
{
    const std::string strScript = CollectCaptureScript(u"http://a\");alert(1);//.example");
    const std::string strCall = strScript.substr(strScript.rfind("})") + 2);
    EXPECT_EQ(strCall.find(';'), strCall.size() - 1) << strCall;
    EXPECT_EQ(std::count(strCall.begin(), strCall.end(), '"'), 2) << strCall;
    EXPECT_NE(CollectCaptureScript(kRoot).find(R"(("http://127.0.0.1:8080");)"), std::string::npos);
}

TEST(CollectSession, PauseRangeFromTheEnvironment)
{
    int nMin = 0, nMax = 0;
    ::setenv("ALBUMORA_COLLECT_PAUSE_MS", "200-300", 1);
    CollectPauseRange(nMin, nMax);
    EXPECT_EQ(std::make_pair(nMin, nMax), std::make_pair(200, 300));
    for (const char* psz : {"300-200", "0-10", "x", ""}) {
        ::setenv("ALBUMORA_COLLECT_PAUSE_MS", psz, 1);
        CollectPauseRange(nMin, nMax);
        EXPECT_EQ(std::make_pair(nMin, nMax), std::make_pair(3000, 6000)) << psz;
    }
    ::unsetenv("ALBUMORA_COLLECT_PAUSE_MS");
}

namespace {

// One item of the web app's shape: id, code, owner ("" for none), carousel children (ids).
std::string Item(const std::string& id, const std::string& code, const std::string& user,
                 std::initializer_list<const char*> children = {})
{
    auto Media = [](const std::string& strId) {
        return R"("pk":")" + strId +
               R"(","media_type":1,"image_versions2":{"candidates":[{"url":"http://127.0.0.1:8080/v/)" +
               strId + R"(.jpg","width":1080,"height":1350}]})";
    };
    std::string s = "{" + Media(id) + R"(,"code":")" + code + "\"";
    if (!user.empty())
        s += R"(,"user":{"username":")" + user + R"("})";
    if (children.size()) {
        s += R"(,"carousel_media":[)";
        bool bFirst = true;
        for (const char* c : children) {
            s += (bFirst ? "{" : ",{") + Media(c) + "}";
            bFirst = false;
        }
        s += "]";
    }
    return s + "}";
}

// A relay answer: each query's result under "data", named after the query.
std::string Relay(std::initializer_list<std::pair<const char*, std::string>> results)
{
    std::string s = R"({"data":{)";
    bool bFirst = true;
    for (const auto& [key, value] : results) {
        s += (bFirst ? "\"" : ",\"") + std::string(key) + "\":" + value;
        bFirst = false;
    }
    return s + "}}";
}

std::string Edges(std::initializer_list<std::string> items, bool bNodeIsMedia)
{
    std::string s = R"({"edges":[)";
    bool bFirst = true;
    for (const std::string& item : items) {
        s += (bFirst ? "" : ",") + std::string(bNodeIsMedia ? R"({"node":{"media":)" : R"({"node":)") + item +
             (bNodeIsMedia ? "}}" : "}");
        bFirst = false;
    }
    return s + R"(],"page_info":{"has_next_page":false}})";
}

// A story reel as the viewer loads it: owner and title on the reel, none on its items.
std::string Reel(const std::string& title, std::initializer_list<std::string> items)
{
    std::string s = R"({"reels_media":[{"id":"highlight:179","user":{"username":"demo_user"})";
    if (!title.empty())
        s += R"(,"title":")" + title + "\"";
    s += R"(,"items":[)";
    bool bFirst = true;
    for (const std::string& item : items) {
        s += (bFirst ? "" : ",") + item;
        bFirst = false;
    }
    return s + "]}]}";
}

// The viewer's answer with the reels it may show next, each {id, owner, items}.
struct ST_TRAYREEL {
    std::string strId, strUser;
    std::vector<std::string> vecItems;
};
std::string Tray(std::initializer_list<ST_TRAYREEL> reels)
{
    std::string s = R"({"reels_media":[)";
    bool bFirstReel = true;
    for (const ST_TRAYREEL& r : reels) {
        s += (bFirstReel ? "" : ",") + std::string(R"({"id":")") + r.strId + R"(","user":{"username":")" +
             r.strUser + R"("},"items":[)";
        for (size_t i = 0; i < r.vecItems.size(); ++i)
            s += (i ? "," : "") + r.vecItems[i];
        s += "]}";
        bFirstReel = false;
    }
    return s + "]}";
}

const std::string kSuggested = R"({"items":[)" + Item("90", "S90", "stranger") + "]}";

} // namespace

// What each kind of page keeps of everything it loads: a post only its own code (every child of
// a carousel), not the owner's other posts nor a suggestion; a tab the items of its connection,
// even one it lists after a suggestion showed it first; stories the reel's items in order, named
// after the reel's owner. The owner and title the album is named after come with the result.
TEST(CollectSession, EachKindKeepsOnlyItsOwnItems)
{
    struct Case {
        const char16_t* pszPath;
        std::vector<std::string> vecJson;
        std::vector<std::string> vecIds;
        const char16_t* pszOwner;
        const char16_t* pszTitle;
    };
    const std::string strPost =
        Relay({{"xdt_api__v1__media__shortcode__web_info",
                R"({"items":[)" + Item("1", "Cp1", "friend.one", {"11", "12"}) + "]}"},
               {"xdt_api__v1__discover__chaining", kSuggested}});
    const std::string strMore =
        Relay({{"xdt_api__v1__feed__user_timeline_graphql_connection",
                Edges({Item("2", "Cp2", "friend.one"), Item("3", "Cp3", "friend.one")}, false)}});
    const Case cases[] = {
        {u"/p/Cp1/", {strPost, strMore}, {"11", "12"}, u"friend.one", u""},
        {u"/reel/Cp1/", {strPost, strMore}, {"11", "12"}, u"friend.one", u""},
        {u"/p/Cp3/", {strPost, strMore}, {"3"}, u"friend.one", u""},
        {u"/demo_user/reels/",
         {Relay({{"xdt_api__v1__discover__chaining", R"({"items":[)" + Item("4", "R4", "demo_user") + "]}"}}),
          Relay({{"xdt_api__v1__clips__user__connection_v2",
                  Edges({Item("4", "R4", "demo_user"), Item("5", "R5", "demo_user")}, true)},
                 {"xdt_api__v1__discover__chaining", kSuggested}})},
         {"4", "5"},
         u"demo_user",
         u""},
        {u"/demo_user/tagged/",
         {Relay({{"xdt_api__v1__usertags__user_feed_connection",
                  Edges({Item("6", "T6", "friend.one", {"61", "62"}), Item("7", "T7", "friend.two")}, false)},
                 {"xdt_api__v1__discover__chaining", kSuggested}}),
          Relay({{"xdt_api__v1__feed__user_timeline_graphql_connection",
                  Edges({Item("8", "P8", "demo_user")}, false)}})},
         {"61", "62", "7"},
         u"demo_user",
         u""},
        {u"/stories/demo_user/",
         {Relay({{"xdt_api__v1__feed__reels_media", Reel("", {Item("21", "", ""), Item("22", "", "")})}}),
          Relay({{"xdt_api__v1__feed__reels_media", Reel("", {Item("23", "", "")})}})},
         {"21", "22", "23"},
         u"demo_user",
         u""},
        {u"/stories/highlights/179/",
         {Relay({{"xdt_api__v1__feed__reels_media",
                  Reel("Summer/Trip", {Item("31", "", ""), Item("32", "", "")})}})},
         {"31", "32"},
         u"demo_user",
         u"Summer/Trip"},
        // The same answer brings the reels the viewer may show next: not the asked one's.
        {u"/stories/demo_user/",
         {Relay({{"xdt_api__v1__feed__reels_media",
                  Tray({{"4242", "demo_user", {Item("21", "", ""), Item("22", "", "")}},
                        {"5550001", "someone.else", {Item("91", "", "")}}})}})},
         {"21", "22"},
         u"demo_user",
         u""},
        {u"/stories/highlights/179/",
         {Relay({{"xdt_api__v1__feed__reels_media",
                  Tray({{"highlight:180", "demo_user", {Item("41", "", "")}},
                        {"highlight:179", "demo_user", {Item("31", "", "")}}})}})},
         {"31"},
         u"demo_user",
         u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pszPath));
        const std::u16string strPage = kRoot + c.pszPath;
        CCollectSession s(kRoot);
        ASSERT_TRUE(s.Start(strPage));
        for (const std::string& strJson : c.vecJson)
            s.OnMessage(strPage, "json:" + strJson);
        EXPECT_EQ(Ids(s.Items()), c.vecIds);
        s.End(ECollectEnd::Complete);
        const ST_COLLECTRESULT r = s.Result();
        EXPECT_EQ(Ids(r.vecItems), c.vecIds);
        EXPECT_EQ(r.strOwner, c.pszOwner);
        EXPECT_EQ(r.strTitle, c.pszTitle);
    }
}

// A post's items come with the page: its collect ends after fewer idle steps than a profile's.
TEST(CollectSession, APostEndsSoonerThanAProfile)
{
    CCollectSession s(kRoot);
    ASSERT_TRUE(s.Start(kRoot + u"/p/C5/"));
    EXPECT_STREQ(s.StepScript(), kCollectScrollScript);
    s.OnMessage(kRoot + u"/p/C5/", "json:" + Items({{"5", "demo_user"}}));
    int nSteps = 0;
    while (s.OnPause())
        ++nSteps;
    EXPECT_EQ(nSteps, kIdleStepsToEndPost);
    EXPECT_EQ(s.LastEnd(), ECollectEnd::Complete);
    EXPECT_EQ(Ids(s.Items()), (std::vector<std::string>{"5"}));
}

// The story viewer is stepped by its "next" and ends when it leaves: by loading another page or
// by its own history entry, Complete with what it showed; at a login page as a wall. While it
// moves from item to item, steps that bring nothing new do not end it; once it stands still it
// ends Failed with what it showed, since the rest is unknown. A document of the same viewer keeps
// what was collected.
TEST(CollectSession, StoriesEndWhenTheViewerLeaves)
{
    const std::u16string strPage = kRoot + u"/stories/demo_user/";
    const std::string strFirst =
        "json:" +
        Relay({{"xdt_api__v1__feed__reels_media", Reel("", {Item("21", "", ""), Item("22", "", "")})}});
    struct Case {
        const char* pszWhat;
        std::function<void(CCollectSession&)> fnLeave;
        ECollectEnd eEnd;
    };
    const Case cases[] = {
        {"to the home page", [&](CCollectSession& s) { s.OnNavigated(kRoot + u"/"); }, ECollectEnd::Complete},
        {"to the profile by history",
         [&](CCollectSession& s) {
             EXPECT_EQ(s.OnMessage(strPage, "at:/demo_user/"), CCollectSession::EMessage::Ended);
         },
         ECollectEnd::Complete},
        {"to a login page",
         [&](CCollectSession& s) { s.OnNavigated(kRoot + u"/accounts/login/?next=/stories/demo_user/"); },
         ECollectEnd::LoginWall},
        {"a lost page of items, then away",
         [&](CCollectSession& s) {
             s.OnMessage(strPage, "fail:500 /graphql/query");
             s.OnNavigated(kRoot + u"/");
         },
         ECollectEnd::Failed},
        {"stands still",
         [&](CCollectSession& s) {
             for (int i = 0; i < kIdleScrollsToEnd + 1 && s.IsCollecting(); ++i) {
                 s.OnMessage(strPage, "at:/stories/demo_user/3/");
                 s.OnPause();
             }
         },
         ECollectEnd::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CCollectSession s(kRoot);
        ASSERT_TRUE(s.Start(strPage));
        EXPECT_STREQ(s.StepScript(), kCollectStoryStepScript);
        s.OnMessage(strPage, strFirst);
        // Moving from item to item, more steps than an idle end takes, then a document of the same
        // viewer, then more items.
        for (int i = 0; i <= kIdleScrollsToEnd; ++i) {
            const std::string strAt = "at:/stories/demo_user/" + std::to_string(100 + i) + "/";
            EXPECT_EQ(s.OnMessage(strPage, strAt), CCollectSession::EMessage::Ignored);
            ASSERT_TRUE(s.OnPause()) << i;
        }
        EXPECT_FALSE(s.OnNavigated(strPage + u"22/").has_value());
        s.OnMessage(strPage,
                    "json:" + Relay({{"xdt_api__v1__feed__reels_media", Reel("", {Item("23", "", "")})}}));
        ASSERT_TRUE(s.IsCollecting());
        c.fnLeave(s);
        EXPECT_FALSE(s.IsCollecting());
        EXPECT_EQ(s.LastEnd(), c.eEnd);
        const std::vector<std::string> vecWant = c.eEnd == ECollectEnd::LoginWall
                                                     ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"21", "22", "23"};
        EXPECT_EQ(Ids(s.Items()), vecWant);
    }
}
