// Pooled transfer handles: connections are reused across attempts and threads, a handle never
// carries anything of one request into the next, and cookies reach every handle.
#include "NetTestUtil.h"
#include "net/CookieStore.h"
#include "net/CurlPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// "/echo..." answers with the request head and body it received; "/stall" never answers;
// "/marked" sends a marked part at once and the rest of a long body only later; "/set" sets a
// cookie.
class CEchoServer {
  public:
    LoopbackServer srv{[](LoopbackConn& c) {
        ServeRequests(c, [&c](const std::string& head) {
            const std::string path = RequestPath(head);
            if (path == "/stall") {
                c.Sleep(3000);
                return false; // closes the connection
            }
            if (path == "/marked")
                return c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100010\r\n\r\n<b>one</b>") &&
                       c.Sleep(300) && c.Send(std::string(100000, 'x'));
            if (head.rfind("HEAD ", 0) == 0)
                return c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"); // a head has no body
            if (path == "/set")
                return c.SendResponse("set", "Set-Cookie: pooled=yes; Path=/\r\n");
            return c.SendResponse(head + "|" + c.Body());
        });
    }};
};

TEST(Pool, ParallelAttemptsEachGetTheirOwnAnswerOverReusedConnections)
{
    CEchoServer s;
    constexpr int kThreads = 6, kEach = 15;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string path = "/echo/" + std::to_string(t) + "/" + std::to_string(i);
                ST_URLREQUEST req = QuickRequest(s.srv.Url(path));
                CURLSource2 src;
                if (src.Request(req, 0) && src.strBody.rfind("GET " + path + " HTTP/1.1\r\n", 0) == 0)
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    // A connection per thread at most: every later attempt found one kept alive.
    EXPECT_LE(s.srv.Connections(), kThreads);
}

// Each step is one attempt on the pooled handle; the GET that follows it must look like a first one.
TEST(Pool, NothingOfOneRequestCarriesIntoTheNext)
{
    CEchoServer s;
    CTempDir dir;
    struct SStep {
        const char* name;
        std::function<void(ST_URLREQUEST&)> setup;
    };
    const SStep steps[] = {
        {"post with headers",
         [](ST_URLREQUEST& r) {
             r.strHeaders = u"X-Custom: a\r\nContent-Type: text/plain";
             r.SetPostData("x=1");
         }},
        {"put", [](ST_URLREQUEST& r) { r.strVerb = u"PUT", r.SetPostData("body"); }},
        {"head", [](ST_URLREQUEST& r) { r.strVerb = u"HEAD"; }},
        {"saved to a file", [&](ST_URLREQUEST& r) { r.strSavePath = dir.Str16("saved.bin"); }},
        {"stopped at an end marker",
         [&](ST_URLREQUEST& r) {
             r.strUrl = s.srv.Url16("/marked");
             r.strStartMark = "<b>";
             r.strEndMark = "</b>";
         }},
        {"timed out",
         [&](ST_URLREQUEST& r) {
             r.strUrl = s.srv.Url16("/stall");
             r.dwTimeout = 200;
         }},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.name);
        ST_URLREQUEST first = QuickRequest(s.srv.Url("/echo/first"));
        step.setup(first);
        CURLSource2 src;
        src.Request(first, FETCH_IE_AGENT);

        ST_URLREQUEST plain = QuickRequest(s.srv.Url("/echo/plain"));
        ASSERT_TRUE(src.Request(plain, 0));
        const std::string& echo = src.strBody;
        EXPECT_EQ(echo.rfind("GET /echo/plain HTTP/1.1\r\n", 0), 0u) << echo;
        for (const char* leftover : {"X-Custom", "Content-Type", "Content-Length", "MSIE"})
            EXPECT_EQ(echo.find(leftover), std::string::npos) << leftover << " in\n" << echo;
        EXPECT_EQ(echo.substr(echo.size() - 5), "\r\n\r\n|");
        EXPECT_EQ(dir.Files().size(), step.name == std::string("saved to a file") ? 1u : 0u);
        std::filesystem::remove(dir.path / "saved.bin");
    }
}

TEST(Pool, CookiesSetThroughOneHandleAreSentThroughAnother)
{
    ClearCookies();
    CTempDir dir;
    ASSERT_TRUE(InitCookieStore(dir.Str16()));
    CEchoServer s;
    const std::string origin = OriginOf(s.srv.Url());
    {
        CCurlLease a(origin), b(origin); // two idle handles for this server afterwards
    }
    ST_URLREQUEST set = QuickRequest(s.srv.Url("/set"));
    CURLSource2 src;
    ASSERT_TRUE(src.Request(set, 0));
    // The handle that carried the cookie is held here, so the next attempt must use the other.
    CCurlLease held(origin);
    ST_URLREQUEST echo = QuickRequest(s.srv.Url("/echo"));
    ASSERT_TRUE(src.Request(echo, 0));
    EXPECT_NE(src.strBody.find("\r\nCookie: pooled=yes\r\n"), std::string::npos) << src.strBody;
    ClearCookies();
}

TEST(Pool, OriginOfAddresses)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://Example.COM/a?b", "http://example.com:80"},
        {"https://example.com", "https://example.com:443"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"http://user:pw@example.com/", "http://example.com:80"},
        {"http://[::1]/", "http://[::1]:80"},
        {"http://[::1]:81/", "http://[::1]:81"},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(OriginOf(url), origin) << url;
}

} // namespace
