// What a hostile or broken server cannot do to a transfer: blow a small compressed answer up
// into gigabytes of text, keep a transfer open by trickling, fill the disk with an endless body,
// or learn the service's own request headers through a redirect to its host.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "net/NetTestUtil.h"
#include "net/URLSource2.h"
#include "support/LoopbackServer.h"
#include "support/Bombs.h"

namespace {

// Records every request head a server saw.
struct CHeadLog {
    std::mutex mutex;
    std::vector<std::string> heads;
    void Add(const std::string& head)
    {
        std::lock_guard<std::mutex> lk(mutex);
        heads.push_back(head);
    }
    std::vector<std::string> All()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return heads;
    }
};

bool HasLine(const std::string& head, const std::string& line)
{
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

} // namespace

// A 512 MB gzip bomb of a few MB is not inflated past the text cap: GetText says no, with no text,
// and the peak memory stays a small multiple of the cap (it reached gigabytes).
TEST(TransferLimits, GzipBombGivesNoTextAndBoundedMemory)
{
    CURLSource2 src;
    src.strBody = GzipOfRepeated('\0', size_t{512} << 20);
    src.bGzip = true;
    const ST_PEAKRUN run = RunMeasured([&src] {
        std::u16string text;
        const bool bOk = src.GetText(text, TEXT_UNZIP | TEXT_UTF8);
        return bOk ? 1L : static_cast<long>(text.size()) == 0 ? 0L : 2L;
    });
    ASSERT_TRUE(run.bExited);
    EXPECT_EQ(run.nResult, 0); // refused, and nothing half-made handed out
    EXPECT_LT(run.nPeakKiB, 128 * 1024 * kPeakFactor) << "peak KiB";

    // The same bound for a caller's own smaller cap, and a text within it still comes whole.
    CURLSource2 small;
    small.strBody = Deflate(std::string(5000, 'a'));
    small.bGzip = true;
    std::u16string text;
    EXPECT_FALSE(small.GetText(text, TEXT_UNZIP | TEXT_UTF8, 4096));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(small.GetText(text, TEXT_UNZIP | TEXT_UTF8, 5000));
    EXPECT_EQ(text.size(), 5000u);
}

// A redirect to another origin (here another port of the loopback host) takes only the generic
// headers along: the service's token and marks stay behind, the agent, languages and referer go.
// A redirect within the origin keeps them all; 303 turns a POST into a GET, 307 repeats it.
TEST(TransferLimits, ServiceHeadersNeverFollowARedirectToAnotherOrigin)
{
    CHeadLog other;
    LoopbackServer target([&other](LoopbackConn& c) {
        for (std::string head; !(head = c.ReadRequest()).empty();) {
            other.Add(head + c.Body());
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    CHeadLog own;
    const std::string strTarget = target.Url("/landing");
    LoopbackServer service([&own, &strTarget](LoopbackConn& c) {
        for (std::string head; !(head = c.ReadRequest()).empty();) {
            own.Add(head + c.Body());
            const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
            if (path == "/away303")
                c.Send("HTTP/1.1 303 See Other\r\nLocation: " + strTarget + "\r\nContent-Length: 3\r\n\r\nxyz");
            else if (path == "/away307")
                c.Send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + strTarget + "\r\nContent-Length: 0\r\n\r\n");
            else if (path == "/here")
                c.Send("HTTP/1.1 302 Found\r\nLocation: /there\r\nContent-Length: 0\r\n\r\n");
            else
                c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nmine");
        }
    });
    const std::u16string kHeaders =
        u"User-Agent: Test/1\r\nReferer: " + FromUtf8(service.Url("/")) +
        u"\r\nAccept-Language: zh-CN\r\nx-csrftoken: tok123\r\nx-instagram-ajax: 1\r\nX-Requested-With: XMLHttpRequest";

    struct Case {
        const char* path;
        bool bPost;
        const char* method; // what the target server sees
    } cases[] = {{"/away303", true, "GET /landing"}, {"/away307", true, "POST /landing"}, {"/away303", false, "GET /landing"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.path) + (k.bPost ? " POST" : " GET"));
        const size_t nBefore = other.All().size();
        ST_URLREQUEST req = QuickRequest(service.Url(k.path));
        req.strHeaders = kHeaders;
        if (k.bPost) {
            req.strVerb = u"POST";
            req.SetPostData("q=1");
        }
        CURLSource2 src;
        ASSERT_TRUE(src.Request(req, 0));
        EXPECT_EQ(src.strBody, "ok");
        const std::vector<std::string> seen = other.All();
        ASSERT_EQ(seen.size(), nBefore + 1);
        const std::string& head = seen.back();
        EXPECT_EQ(head.rfind(k.method, 0), 0u) << head;
        EXPECT_EQ(head.find("tok123"), std::string::npos) << head;
        EXPECT_EQ(head.find("x-instagram-ajax"), std::string::npos) << head;
        EXPECT_EQ(head.find("XMLHttpRequest"), std::string::npos) << head;
        EXPECT_TRUE(HasLine(head, "User-Agent: Test/1")) << head;
        EXPECT_TRUE(HasLine(head, "Accept-Language: zh-CN")) << head;
        EXPECT_TRUE(HasLine(head, "Referer: " + service.Url("/"))) << head;
        if (std::string(k.method).rfind("POST", 0) == 0) {
            EXPECT_EQ(head.substr(head.size() - 3), "q=1");
        }
    }

    // Within the origin everything goes on.
    ST_URLREQUEST req = QuickRequest(service.Url("/here"));
    req.strHeaders = kHeaders;
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(src.strBody, "mine");
    const std::string last = own.All().back();
    EXPECT_EQ(last.rfind("GET /there", 0), 0u) << last;
    EXPECT_TRUE(HasLine(last, "x-csrftoken: tok123")) << last;
}

// A server that sends one byte just inside every read limit never trips the per-read wait, but
// the low-speed limit ends the attempt as a time-out, which FetchUrl tries again; a file being
// saved is not put in place and an older one stays as it was.
TEST(TransferLimits, TrickleEndsAsATimeoutAndIsTriedAgain)
{
    std::atomic<int> nRequests{0};
    LoopbackServer srv([&nRequests](LoopbackConn& c) {
        if (c.ReadRequest().empty())
            return;
        ++nRequests;
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        for (int i = 0; i < 60 && c.Send("x"); ++i)
            if (!c.Sleep(250))
                return;
    });
    CTempDir dir;
    const std::filesystem::path file = dir.path / "pic.jpg";
    { std::ofstream(file) << "old picture"; }

    ST_URLREQUEST req = QuickRequest(srv.Url("/slow.jpg"));
    req.strSavePath = FromUtf8(file.string());
    req.dwReadTimeout = 1000; // every byte arrives well within it
    req.dwLowSpeedSec = 1;
    req.dwLowSpeedBytes = 64;
    req.byTries = 2;
    CURLSource2 src;
    EXPECT_FALSE(FetchUrl(req, src, 0));
    EXPECT_EQ(src.eFail, ENetFail::Timeout);
    EXPECT_EQ(nRequests.load(), 2);
    EXPECT_EQ(ReadFile(file), "old picture");
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"pic.jpg"}); // no temporary file left
}

// A saved file never grows past its cap: an announced length over it is refused before any
// byte, an endless body once it passes the cap. Nothing is put in place; without a cap of the
// caller's, the default one still holds.
TEST(TransferLimits, SaveCapEndsAnEndlessBody)
{
    LoopbackServer srv([](LoopbackConn& c) {
        const std::string head = c.ReadRequest();
        if (head.empty())
            return;
        if (head.find("GET /announced") == 0) {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            return;
        }
        c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
        for (int i = 0; i < 4000 && c.Send(chunk); ++i) {
        }
    });
    EXPECT_EQ(ST_URLREQUEST().qwMaxSaveBytes, URL_DEFAULT_SAVE_CAP);
    CTempDir dir;
    for (const char* path : {"/announced", "/endless"}) {
        SCOPED_TRACE(path);
        ST_URLREQUEST req = QuickRequest(srv.Url(path));
        req.strSavePath = dir.Str16("big.jpg");
        req.qwMaxSaveBytes = 64 * 1024;
        CURLSource2 src;
        EXPECT_FALSE(src.Request(req, 0));
        EXPECT_EQ(src.eFail, ENetFail::TooLarge);
        EXPECT_LE(src.qwBodyLen, 64u * 1024 + 0x8000);
        EXPECT_TRUE(dir.Files().empty());
    }
}
