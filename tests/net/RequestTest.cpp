// One HTTP attempt (CURLSource2::Request) against real loopback servers.
#include "NetTestUtil.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Builds a status line, a Content-Length, any extra lines and the blank line that ends the head.
// The caller appends the body, as in Head(2) + "ok".
std::string Head(size_t contentLength, const std::string& extra = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" + extra + "\r\n";
}

// A server that answers every request of a connection with the same canned bytes and remembers
// the last request it saw.
struct CCannedServer {
    // Guards lastHead and lastBody, which the server thread writes and the test thread reads.
    std::mutex mutex;
    std::string lastHead, lastBody;
    std::atomic<int> requests{0};
    // Sent verbatim: status line, head and body together.
    std::string reply;
    // Declared after reply and the recorded fields, so they exist before any connection is served.
    LoopbackServer srv{[this](LoopbackConn& c) {
        for (;;) {
            std::string head = c.ReadRequest();
            if (head.empty())
                return;
            {
                std::lock_guard<std::mutex> lk(mutex);
                lastHead = head;
                // Read under the same lock as the head, so both always come from the same request.
                lastBody = c.Body();
            }
            ++requests;
            // A reply carrying "Connection: close" ends the connection after one answer. Replies
            // without a Content-Length rely on this to mark the end of the body.
            if (!c.Send(reply) || reply.find("Connection: close") != std::string::npos)
                return;
        }
    }};
    explicit CCannedServer(std::string r) : reply(std::move(r)) {}
    std::string LastHead()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return lastHead;
    }
    std::string LastBody()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return lastBody;
    }
};

TEST(Request, EmptyBodySucceedsAndHeadIsKeptRaw)
{
    CCannedServer s(Head(0, "X-Test: 1\r\n"));
    ST_URLREQUEST req = QuickRequest(s.srv.Url("/empty"));
    CURLSource2 src;
    // A stale body must be cleared by an attempt that receives an empty one.
    src.strBody = "stale";
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(src.strBody, "");
    EXPECT_EQ(src.qwBodyLen, 0u);
    // The head is kept exactly as received, up to and including the blank line, widened to UTF-16.
    EXPECT_EQ(src.strHeaders, u"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Test: 1\r\n\r\n");
    EXPECT_FALSE(src.bGzip);
}

TEST(Request, SendsAgentsHeadersAndNeverAsksForCompression)
{
    CCannedServer s(Head(2) + "ok");
    ST_URLREQUEST req = QuickRequest(s.srv.Url("/a"));
    req.strHeaders = u"Referer: http://example.test/\r\nX-One: 1\r\nX-Two: 2";
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    std::string head = s.LastHead();
    EXPECT_EQ(head.rfind("GET /a HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: User-Agent:Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, "
                        "like Gecko) Chrome/31.0.1650.64 Safari/537.36\r\n"),
              std::string::npos)
        << head;
    // The caller's header lines keep their order, and each is sent ending in CRLF, even the last
    // one given without it.
    EXPECT_NE(head.find("\r\nReferer: http://example.test/\r\nX-One: 1\r\nX-Two: 2\r\n"), std::string::npos);
    // Without Accept-Encoding the server is never asked for a compressed body.
    EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos);
    EXPECT_EQ(head.find("Accept:"), std::string::npos);

    // FETCH_IE_AGENT swaps only the User-Agent value, on the same kept-alive connection.
    ASSERT_TRUE(src.Request(req, FETCH_IE_AGENT));
    EXPECT_NE(
        s.LastHead().find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; "
                          "SLCC2; .NET CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; .NET4.0C; "
                          ".NET4.0E)\r\n"),
        std::string::npos);
}

TEST(Request, PostBodyArrivesWholeWithItsLength)
{
    CCannedServer s(Head(2) + "ok");
    std::string body;
    // The letters cycle a to z, so a lost or misplaced byte changes the received body.
    for (int i = 0; i < 2500; ++i)
        body += static_cast<char>('a' + i % 26);
    ST_URLREQUEST req = QuickRequest(s.srv.Url("/query/"));
    req.strVerb = u"POST";
    req.strHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n";
    req.SetPostData(body);
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(s.LastHead().rfind("POST /query/ HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(s.LastHead().find("Content-Length: 2500\r\n"), std::string::npos);
    // A 2500-byte body is sent without an Expect header, so the server gets it without a continue
    // handshake.
    EXPECT_EQ(s.LastHead().find("Expect:"), std::string::npos);
    EXPECT_EQ(s.LastBody(), body);

    // An empty text removes the body: the next request sends none.
    req.strVerb = u"GET";
    // An empty text clears pPostData rather than storing an empty body.
    req.SetPostData("");
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(s.LastHead().rfind("GET ", 0), 0u);
    EXPECT_EQ(s.LastHead().find("Content-Length"), std::string::npos);
    EXPECT_EQ(s.LastBody(), "");
}

TEST(Request, AddressIsCanonicalisedBeforeTheQueryOnly)
{
    CCannedServer s(Head(0));
    struct {
        std::string path;
        std::string sent;
    } cases[] = {
        {"/a b/c d.jpg", "/a%20b/c%20d.jpg"},
        {"/x/../y/./z", "/y/z"},
        {"/p?q=a|b&r=\xE4\xB8\xAD", "/p?q=a|b&r=\xE4\xB8\xAD"},
        {"/\xE4\xB8\xAD.jpg#frag", "/%E4%B8%AD.jpg"},
    };
    // Each good case checks only the request line that reached the server.
    for (const auto& c : cases) {
        ST_URLREQUEST req = QuickRequest(s.srv.Url(c.path));
        CURLSource2 src;
        ASSERT_TRUE(src.Request(req, 0)) << c.path;
        EXPECT_EQ(s.LastHead().rfind("GET " + c.sent + " HTTP/1.1\r\n", 0), 0u) << s.LastHead();
    }
    // These fail before any connection: wrong scheme, no scheme, no host, or no address at all.
    for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "http://", ""}) {
        ST_URLREQUEST req = QuickRequest(bad);
        CURLSource2 src;
        EXPECT_FALSE(src.Request(req, 0)) << bad;
    }
    // The four good cases shared one kept-alive connection, and the bad ones never opened another.
    EXPECT_EQ(s.srv.Connections(), 1);
}

TEST(Request, ConsecutiveAttemptsReuseTheKeptAliveConnection)
{
    CCannedServer s(Head(5) + "hello");
    for (int i = 0; i < 3; ++i) {
        ST_URLREQUEST req = QuickRequest(s.srv.Url("/k"));
        CURLSource2 src;
        ASSERT_TRUE(src.Request(req, 0));
        EXPECT_EQ(src.strBody, "hello");
    }
    // Three separate CURLSource2 objects still reach the server over a single connection.
    EXPECT_EQ(s.requests.load(), 3);
    EXPECT_EQ(s.srv.Connections(), 1);
}

TEST(Request, HttpsWithExplicitPortSpeaksTlsToThatPort)
{
    // Not a TLS server: it only records how the client opens, then hangs up.
    std::atomic<int> firstByte{-1};
    LoopbackServer raw([&](LoopbackConn& c) {
        // Records whatever the client sends first; the server never answers it.
        std::string got = c.ReadRaw(1500);
        if (!got.empty())
            firstByte = static_cast<unsigned char>(got[0]);
    });
    ST_URLREQUEST req = QuickRequest("https://127.0.0.1:" + std::to_string(raw.Port()) + "/secure");
    CURLSource2 src;
    // The attempt fails because no TLS reply ever comes.
    EXPECT_FALSE(src.Request(req, 0));
    EXPECT_EQ(raw.Connections(), 1);
    EXPECT_EQ(firstByte.load(), 0x16); // a TLS handshake record
}

TEST(Request, ContentLengthOutsideTheLimitsFailsBeforeTheBody)
{
    // 2047 bytes is one byte short of the 2 KiB minimum set below, which is 2048 bytes.
    std::string body(2047, 'x');
    CCannedServer announced(Head(2047) + body);
    ST_URLREQUEST req = QuickRequest(announced.srv.Url("/cl"));
    req.dwMinSizeKB = 2;
    CURLSource2 src;
    EXPECT_FALSE(src.Request(req, 0));
    // Rejected from the announced length alone, so no body bytes are counted.
    EXPECT_EQ(src.qwBodyLen, 0u); // the body was there on the wire but never read
    // The head is kept even though the attempt failed.
    EXPECT_NE(src.strHeaders.find(u"Content-Length: 2047"), std::u16string::npos);

    // Without a Content-Length the same body is read to its end and then rejected.
    CCannedServer unannounced("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    req.strUrl = unannounced.srv.Url16("/nocl");
    EXPECT_FALSE(src.Request(req, 0));
    // The whole body is kept after the rejection.
    EXPECT_EQ(src.strBody, body);

    // A 1 KiB minimum (1024) lets the same 2047 bytes pass.
    req.dwMinSizeKB = 1;
    EXPECT_TRUE(src.Request(req, 0));

    // An announced length above the maximum, or above what a page may hold in memory.
    req.strUrl = announced.srv.Url16("/cl");
    req.dwMinSizeKB = 0;
    // The announced 2047 bytes exceed 1024, so the attempt fails before reading the body.
    req.dwMaxSizeKB = 1;
    EXPECT_FALSE(src.Request(req, 0));
    EXPECT_EQ(src.qwBodyLen, 0u);
    // Only a head is sent. The announced length alone fails the attempt, with no maximum set,
    // because the body would be held in memory.
    CCannedServer huge(Head(URL_MEMORY_BODY_CAP + 1));
    req.strUrl = huge.srv.Url16("/huge");
    req.dwMaxSizeKB = 0;
    EXPECT_FALSE(src.Request(req, 0));
}

TEST(Request, MaximumFailsAsSoonAsTheBodyPassesIt)
{
    std::atomic<bool> sentAll{false};
    LoopbackServer srv([&](LoopbackConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(1500, 'x'));
        if (c.Sleep(5000)) // far beyond the attempt: it must not wait for the rest
            sentAll = true;
    });
    ST_URLREQUEST req = QuickRequest(srv.Url("/big"));
    // Ten seconds, so a quick failure can only come from the size limit, not the read timeout.
    req.dwReadTimeout = 10000;
    req.dwMaxSizeKB = 1;
    CURLSource2 src;
    EXPECT_FALSE(src.Request(req, 0));
    // sentAll becomes true only if the server's five-second pause runs out undisturbed.
    EXPECT_FALSE(sentAll.load());
    // The failure comes once the body passes 1024 bytes, and what was read up to then is kept.
    EXPECT_GT(src.strBody.size(), 1024u);
}

// A server that sends the given pieces with a pause between them.
struct CPiecesServer {
    std::vector<std::string> pieces;
    LoopbackServer srv{[this](LoopbackConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The 300 ms pause between pieces makes the client see them in separate reads.
            if (i > 0 && !c.Sleep(300))
                return;
            if (!c.Send(pieces[i]))
                return;
        }
    }};
    explicit CPiecesServer(std::vector<std::string> p) : pieces(std::move(p)) {}
};

TEST(Request, MarkersTrimTheBodyWhileReading)
{
    struct {
        const char* name;
        std::vector<std::string> pieces;
        const char* start;
        const char* end;
        const char* body;
    } cases[] = {
        {"both lists in one read",
         {"head[list]one[/list]mid[list]two[/list]tail"},
         "[list]",
         "[/list]",
         "two"},
        {"first list ends before the second starts",
         {"head[list]one[/list]mi", "d[list]two[/list]tail"},
         "[list]",
         "[/list]",
         "one"},
        {"end marker without start marker", {"before[/list]after"}, "[list]", "[/list]", "before"},
        {"start marker split across reads", {"xx[li", "st]kept"}, "[list]", "", "kept"},
        {"no markers", {"as is"}, "", "", "as is"},
    };
    for (const auto& c : cases) {
        CPiecesServer s(c.pieces);
        ST_URLREQUEST req = QuickRequest(s.srv.Url("/m"));
        req.strStartMark = c.start;
        req.strEndMark = c.end;
        CURLSource2 src;
        EXPECT_TRUE(src.Request(req, 0)) << c.name;
        EXPECT_EQ(src.strBody, c.body) << c.name;
        // The start mark is copied to the source so a later GetText can use it.
        EXPECT_EQ(src.strStartMark, c.start);
    }
}

TEST(Request, EndMarkerStopsTheTransferAtOnce)
{
    std::atomic<bool> finished{false};
    LoopbackServer srv([&](LoopbackConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<ul>a</ul>");
        if (c.Sleep(5000))
            finished = c.Send("more");
    });
    ST_URLREQUEST req = QuickRequest(srv.Url("/stop"));
    req.dwReadTimeout = 10000;
    req.strStartMark = "<ul>";
    req.strEndMark = "</ul>";
    CURLSource2 src;
    EXPECT_TRUE(src.Request(req, 0));
    EXPECT_EQ(src.strBody, "a");
    // Request returns at the end mark, within the server's five-second pause, so "more" is never
    // sent.
    EXPECT_FALSE(finished.load());
}

TEST(Request, GzipBodyIsStoredCompressedAndNotTrimmed)
{
    std::string page = "x<b>&quot;hi&quot;</b>y";
    std::string gz = Deflate(page);
    // The header name is matched ignoring case, extra spaces are allowed, gzip may appear in a
    // list, and "deflate" also sets bGzip. The body is gzip-wrapped in every case.
    for (const char* header : {"Content-Encoding: gzip\r\n", "content-encoding:  br, GZIP\r\n",
                               "Content-Encoding: deflate\r\n"}) {
        SCOPED_TRACE(header);
        CCannedServer s(Head(gz.size(), header) + gz);
        ST_URLREQUEST req = QuickRequest(s.srv.Url("/gz"));
        req.strStartMark = "<b>";
        req.strEndMark = "</b>";
        CURLSource2 src;
        ASSERT_TRUE(src.Request(req, 0));
        EXPECT_TRUE(src.bGzip);
        // The markers are not applied to a compressed body; it is stored exactly as received.
        EXPECT_EQ(src.strBody, gz);
        std::u16string text;
        EXPECT_TRUE(src.GetText(text, TEXT_UNZIP | TEXT_UTF8));
        // GetText inflates, then trims to the <b> block, then decodes the entities.
        EXPECT_EQ(text, u"\"hi\"");
    }
}

// Only the Content-Encoding header says how the body is encoded: "gzip" in a cookie, a note or
// the content type leaves a plain body plain (it is trimmed and read as it came).
TEST(Request, GzipElsewhereInTheHeadLeavesThePlainBodyAlone)
{
    const std::string page = "x<b>gzip</b>y";
    for (const char* header : {"X-Note: we like gzip\r\n", "Set-Cookie: enc=gzip\r\n",
                               "Content-Type: application/x-gzip-note\r\n", "X-Content-Encoding: gzip\r\n"}) {
        SCOPED_TRACE(header);
        CCannedServer s(Head(page.size(), header) + page);
        ST_URLREQUEST req = QuickRequest(s.srv.Url("/plain"));
        req.strStartMark = "<b>";
        req.strEndMark = "</b>";
        CURLSource2 src;
        ASSERT_TRUE(src.Request(req, 0));
        EXPECT_FALSE(src.bGzip);
        // Trimmed by the markers, showing the body was treated as plain text.
        EXPECT_EQ(src.strBody, "gzip");
        std::u16string text;
        EXPECT_TRUE(src.GetText(text, TEXT_UNZIP | TEXT_UTF8));
        EXPECT_EQ(text, u"gzip");
    }
}

TEST(Request, StallFailsAfterTheReadLimitButATrickleIsReadToTheEnd)
{
    LoopbackServer stall([](LoopbackConn& c) {
        c.ReadRequest();
        // Sends 3 of the 10 announced bytes, then goes silent longer than the read limit.
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.Sleep(5000);
    });
    ST_URLREQUEST req = QuickRequest(stall.Url("/stall"));
    req.dwReadTimeout = 1000;
    CURLSource2 src;
    EXPECT_FALSE(src.Request(req, 0));
    // The partial body is kept after the timeout.
    EXPECT_EQ(src.strBody, "abc");

    // Six bytes 300 ms apart: longer than one read limit in all, but every read is in time.
    LoopbackServer trickle([](LoopbackConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
        for (char ch : std::string("abcdef"))
            if (!c.Sleep(300) || !c.Send(std::string(1, ch)))
                return;
    });
    req.strUrl = trickle.Url16("/trickle");
    req.dwReadTimeout = 1000;
    EXPECT_TRUE(src.Request(req, 0));
    EXPECT_EQ(src.strBody, "abcdef");

    // No head at all: the wait for it is limited by dwTimeout.
    LoopbackServer mute([](LoopbackConn& c) {
        c.ReadRequest();
        c.Sleep(5000);
    });
    req.strUrl = mute.Url16("/mute");
    // The wait for the head is bounded by dwTimeout, not the read limit.
    req.dwTimeout = 1000;
    req.strHeaders.clear();
    src.strHeaders = u"old";
    EXPECT_FALSE(src.Request(req, 0));
    // With no head received, the previous strHeaders stays untouched.
    EXPECT_EQ(src.strHeaders, u"old");
}

TEST(Request, SaveWritesTheFileOnlyOnSuccess)
{
    CTempDir dir;
    std::string picture(300 * 1024, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7 + i / 251);
    CCannedServer s(Head(picture.size()) + picture);

    ST_URLREQUEST req(s.srv.Url16("/p.jpg"), dir.Str16("p.jpg"), 2000);
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(ReadFile(dir.path / "p.jpg"), picture);
    // bBodyOnDisk marks that the body went to the file.
    EXPECT_TRUE(src.bBodyOnDisk);
    EXPECT_EQ(src.qwBodyLen, picture.size());
    EXPECT_EQ(src.strBody, ""); // streamed, not held
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"p.jpg"});

    // Too small: no file, and no temporary file left behind.
    req.strSavePath = dir.Str16("small.jpg");
    // 400 KiB is above the 300 KiB picture, so the attempt fails and writes nothing.
    req.dwMinSizeKB = 400;
    EXPECT_FALSE(src.Request(req, 0));
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"p.jpg"});

    // Into a folder that does not exist.
    req.dwMinSizeKB = 0;
    req.strSavePath = dir.Str16("missing/p.jpg");
    // The missing folder is not created.
    EXPECT_FALSE(src.Request(req, 0));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));

    // A transfer cut short leaves nothing, not even a torn file.
    LoopbackServer cut([](LoopbackConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 'z'));
    });
    req.strUrl = cut.Url16("/cut.jpg");
    req.strSavePath = dir.Str16("cut.jpg");
    EXPECT_FALSE(src.Request(req, 0));
    // The 3000 bytes received are counted even though the file is discarded.
    EXPECT_EQ(src.qwBodyLen, 3000u);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"p.jpg"});
}

TEST(Request, RedirectsFollowHttpOnly)
{
    LoopbackServer srv([](LoopbackConn& c) {
        for (;;) {
            std::string head = c.ReadRequest();
            if (head.empty())
                return;
            if (head.rfind("GET /from ", 0) == 0)
                c.SendResponse("moved", "Location: /to\r\n", 302);
            else if (head.rfind("GET /evil ", 0) == 0)
                c.SendResponse("", "Location: file:///etc/passwd\r\n", 302);
            else
                c.SendResponse("final", "X-Final: 1\r\n");
        }
    });
    ST_URLREQUEST req = QuickRequest(srv.Url("/from"));
    req.dwMinSizeKB = 0;
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    EXPECT_EQ(src.strBody, "final");
    // Only the last hop's head is kept, with its status text as the server sent it.
    EXPECT_EQ(src.strHeaders, u"HTTP/1.1 200 X\r\nContent-Length: 5\r\nX-Final: 1\r\n\r\n");

    req.strUrl = srv.Url16("/evil");
    EXPECT_FALSE(src.Request(req, 0));
    // The file: Location is refused, and the empty redirect body stays empty.
    EXPECT_EQ(src.strBody, "");
}

// Callers decide on retries from the kind of failure and the status, never from the head text.
TEST(Request, FailureKindStatusAndRetryAfter)
{
    CTempDir dir;
    LoopbackServer srv([](LoopbackConn& c) {
        ServeRequests(c, [&c](const std::string& head) {
            const std::string path = RequestPath(head);
            if (path == "/missing")
                return c.SendResponse("not here", "", 404);
            if (path == "/busy")
                return c.SendResponse("busy", "Retry-After: 7\r\n", 503);
            if (path == "/big")
                return c.SendResponse(std::string(3000, 'b'));
            if (path == "/cut") { // a promise of 500 bytes, then the connection ends
                c.Send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nonly this");
                return false; // closes the connection
            }
            if (path == "/mute") {
                c.Sleep(2000);
                return false; // closes the connection
            }
            return c.SendResponse("fine");
        });
    });
    // A port nobody listens on: bound but never listening, so nothing else can take it meanwhile.
    int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address was zeroed, so bind picked a free port; that port is read back for the refused
    // address.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    struct SCase {
        std::string url;
        std::string save; // file name in dir, or "" to keep the body in memory
        uint32_t dwMaxSizeKB, dwMinSizeKB;
        bool ok;
        ENetFail eFail;
        // Status stays 0 when no status line was taken; nRetryAfterSec is -1 without a Retry-After
        // header.
        int nStatus, nRetryAfterSec;
    };
    // Limits are in KiB: "/big" sends 3000 bytes against a maximum of 2048, and "fine" has 4 bytes
    // against a minimum of 1024.
    const SCase cases[] = {
        {srv.Url("/fine"), "", 0, 0, true, ENetFail::None, 200, -1},
        {"ftp://127.0.0.1/x", "", 0, 0, false, ENetFail::BadAddress, 0, -1},
        {refused, "", 0, 0, false, ENetFail::Connect, 0, -1},
        {srv.Url("/mute"), "", 0, 0, false, ENetFail::Timeout, 0, -1},
        {srv.Url("/cut"), "", 0, 0, false, ENetFail::Reset, 200, -1},
        {srv.Url("/big"), "", 2, 0, false, ENetFail::TooLarge, 200, -1},
        {srv.Url("/fine"), "", 0, 1, false, ENetFail::TooSmall, 200, -1},
        // A page held in memory is returned whatever its status; a picture needs a 2xx one.
        {srv.Url("/missing"), "", 0, 0, true, ENetFail::None, 404, -1},
        {srv.Url("/missing"), "p.jpg", 0, 0, false, ENetFail::HttpError, 404, -1},
        {srv.Url("/busy"), "p.jpg", 0, 0, false, ENetFail::HttpError, 503, 7},
        {srv.Url("/fine"), "no/such/folder/p.jpg", 0, 0, false, ENetFail::WriteError, 0, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.url + " " + c.save);
        ST_URLREQUEST req = QuickRequest(c.url);
        // 500 ms, so the two-second silence of "/mute" times out quickly.
        req.dwTimeout = 500;
        req.dwMaxSizeKB = c.dwMaxSizeKB;
        req.dwMinSizeKB = c.dwMinSizeKB;
        if (!c.save.empty())
            req.strSavePath = dir.Str16(c.save);
        CURLSource2 src;
        EXPECT_EQ(src.Request(req, 0), c.ok);
        EXPECT_EQ(src.eFail, c.eFail);
        EXPECT_EQ(src.nStatus, c.nStatus);
        EXPECT_EQ(src.nRetryAfterSec, c.nRetryAfterSec);
        // nErrno is non-zero only for the write failure, where it is ENOENT for the missing
        // folder.
        EXPECT_EQ(src.nErrno, c.eFail == ENetFail::WriteError ? ENOENT : 0);
    }
    // No case leaves a file, whether the save failed or the status was not 2xx.
    EXPECT_TRUE(dir.Files().empty());
    ::close(closed);
}

} // namespace
