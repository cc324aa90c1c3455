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
