#include "net/URLSource2.h"

#include "net/CookieStore.h"
#include "net/CurlPool.h"
#include "net/CurlShare.h"
#include "net/Url.h"
#include "text/Ascii.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The agent strings are part of how servers see this program; the first one deliberately keeps
// its leading "User-Agent:" text.
constexpr char kAgent[] = "User-Agent:Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/31.0.1650.64 Safari/537.36";
constexpr char kIeAgent[] = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR "
                            "2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; .NET4.0C; .NET4.0E)";
constexpr long kReadSize = 102399; // one body read
constexpr size_t kPostChunk = 1024;
constexpr long kMaxRedirects = 10;
constexpr uint64_t kKiB = 1024;

// Browser-style canonical form: unsafe bytes before the first "?" or "#" are percent-encoded;
// the query keeps its bytes except blanks and controls, which no request line can carry; the
// fragment is never sent. Dot segments are resolved by libcurl. "" when the scheme is not http
// or https or there is no host.
std::string CanonicalUrl(const std::u16string& url16)
{
    std::string url = ToUtf8(url16);
    size_t b = 0;
    while (b < url.size() && static_cast<unsigned char>(url[b]) <= 0x20)
        ++b;
    url.erase(0, b);
    TUrlParts<char> parts;
    if (!SplitUrl(url, parts))
        return {};
    const std::string scheme = LowerAscii(parts.scheme);
    if (scheme != "http" && scheme != "https")
        return {};
    if (parts.authority.empty())
        return {};
    const size_t hostStart = parts.scheme.size() + 3;
    const size_t hostEnd = hostStart + parts.authority.size();
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = scheme + "://";
    bool inQuery = false;
    for (size_t i = hostStart; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == '#')
            break;
        if (c == '?')
            inQuery = true;
        bool unsafe = c <= 0x20 || c == 0x7f;
        if (!inQuery && i >= hostEnd)
            unsafe = unsafe || c >= 0x80 ||
                     std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
        if (unsafe) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Cuts through every start marker, then off from the first end marker. Only the part from
// `from` on is searched: what lies before was searched in an earlier read. True when the end
// marker was found.
bool TrimByMarkers(std::string& body, const std::string& start, const std::string& end, size_t from = 0)
{
    bool cut = false;
    if (!start.empty()) {
        size_t pos = from >= start.size() ? from - start.size() + 1 : 0;
        while ((pos = body.find(start, pos)) != std::string::npos) {
            body.erase(0, pos + start.size());
            pos = 0;
            cut = true;
        }
    }
    if (!end.empty()) {
        size_t pos = cut ? 0 : (from >= end.size() ? from - end.size() + 1 : 0);
        pos = body.find(end, pos);
        if (pos != std::string::npos) {
            body.erase(pos);
            return true;
        }
    }
    return false;
}

std::u16string HeadToText(const std::string& head)
{
    if (IsUtf8(head))
        return FromUtf8(head);
    return std::u16string(head.begin(), head.end()); // Latin-1: every byte kept
}

// State of one attempt, shared with libcurl's callbacks (all on the calling thread).
struct SAttempt {
    const ST_URLREQUEST& req;
    CURLSource2& src;
    std::string strPost;
    size_t nPostPos = 0;
    std::string strHead;    // head being received
    bool bHeadDone = false; // the final head arrived: body reads from here on
    bool bFailed = false;   // our own verdict (limits, file), beyond libcurl's result
    bool bSetCookie = false;
    bool bSaving = false;
    bool bKeepBody = true;           // hold the body in strBody
    bool bTrim = false;              // marker trimming while reading
    bool bNewData = false;           // body bytes since the last read was processed
    uint64_t qwReceived = 0;         // body bytes of every response of the attempt, before trimming
    uint64_t qwPauses = 0;           // read pauses made so far
    Clock::time_point tLast;         // last progress of the current step
    ENetFail eFail = ENetFail::None; // our own verdict's reason, with bFailed
    bool bRedirect = false;          // the current response is a redirect this attempt follows
    unsigned nRedirects = 0;
    std::string strOrigin;           // origin of the address asked for
    bool bForeign = false;           // a redirect left that origin: only generic headers go on
    bool bAsGet = false;             // a redirect turned the request into a GET
    CCurlSlistPtr foreignHeaders;    // with bForeign, the headers sent from then on
    uint64_t qwMoved = 0;            // head, body and request bytes so far (low-speed limit)
    uint64_t qwWindowMoved = 0;      // qwMoved when the current low-speed window began
    Clock::time_point tWindow;       // when it began
    std::string strSaveTarget;       // bSaving: the file the body is for
    CAtomicFile file;                // its temporary file, created by EnsureFile
    bool bFileTried = false;

    void Fail(ENetFail e)
    {
        bFailed = true;
        if (eFail == ENetFail::None)
            eFail = e;
    }

    SAttempt(const ST_URLREQUEST& r, CURLSource2& s) : req(r), src(s) {}

    // Creates the temporary file once. It is created while the server prepares its answer,
    // so that a slow file creation (a busy folder) does not add to the transfer.
    bool EnsureFile()
    {
        if (!bFileTried) {
            bFileTried = true;
            if (!file.Create(strSaveTarget))
                Fail(ENetFail::WriteError);
        }
        return file.IsOpen();
    }

    uint64_t MaxBytes() const { return req.dwMaxSizeKB * kKiB; }
    // The most a saved body may hold: the request's own limit and the save cap, whichever is less.
    bool OverSaveLimit(uint64_t n) const
    {
        return (req.dwMaxSizeKB != 0 && n > MaxBytes()) || (req.qwMaxSaveBytes != 0 && n > req.qwMaxSaveBytes);
    }
    uint64_t MinBytes() const { return req.dwMinSizeKB * kKiB; }
};

// Status code of a head ("HTTP/1.1 302 Found"), or 0.
int StatusOf(const std::string& head)
{
    size_t sp = head.find(' ');
    return sp == std::string::npos ? 0 : std::atoi(head.c_str() + sp + 1);
}

bool HasHeader(const std::string& head, const char* name)
{
    for (size_t pos = 0; (pos = head.find("\r\n", pos)) != std::string::npos;) {
        pos += 2;
        if (StartsWithNoCaseAscii(head.substr(pos, 64), name))
            return true;
    }
    return false;
}

// Seconds of a "Retry-After: N" header, -1 when there is none (a date form counts as none).
int RetryAfterOf(const std::string& head)
{
    std::string rest = head;
    if (CutAfter(rest, std::string("Retry-After:"), true) < 0)
        return -1;
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    if (i >= rest.size() || rest[i] < '0' || rest[i] > '9')
        return -1;
    long v = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && v < 1000000; ++i)
        v = v * 10 + (rest[i] - '0');
    return static_cast<int>(v);
}

// True when the head's Content-Encoding names gzip or deflate (the forms GzipInflate reads);
// a "gzip" elsewhere in the head (a cookie, a note) says nothing about the body.
bool EncodedBody(const std::string& head)
{
    for (size_t pos = 0; (pos = head.find("\r\n", pos)) != std::string::npos;) {
        pos += 2;
        const size_t end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!StartsWithNoCaseAscii(line, "content-encoding:"))
            continue;
        std::string value = LowerAscii(line.substr(sizeof "content-encoding:" - 1));
        for (size_t start = 0; start <= value.size();) {
            size_t comma = value.find(',', start);
            std::string token = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const size_t b = token.find_first_not_of(" \t"), e = token.find_last_not_of(" \t");
            token = b == std::string::npos ? std::string() : token.substr(b, e - b + 1);
            if (token == "gzip" || token == "x-gzip" || token == "deflate")
                return true;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    return false;
}

// The announced length must lie within the limits before any body byte is read: None when it
// does (or nothing is announced), else why not.
ENetFail ContentLengthVerdict(const SAttempt& a, const std::string& head)
{
    std::string rest = head;
    if (CutAfter(rest, std::string("Content-Length:"), true) < 0)
        return ENetFail::None;
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    uint64_t len = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
        len = len > UINT64_MAX / 10 - 10 ? UINT64_MAX : len * 10 + static_cast<uint64_t>(rest[i] - '0');
    if (len < a.MinBytes())
        return ENetFail::TooSmall;
    // A page held in memory could never grow this large anyway: no need to read it first.
    if (!a.bSaving && len > URL_MEMORY_BODY_CAP)
        return ENetFail::TooLarge;
    if (a.bSaving && a.req.qwMaxSaveBytes != 0 && len > a.req.qwMaxSaveBytes)
        return ENetFail::TooLarge;
    return a.req.dwMaxSizeKB == 0 || len <= a.MaxBytes() ? ENetFail::None : ENetFail::TooLarge;
}

size_t OnHeader(char* p, size_t size, size_t n, void* ud)
{
    SAttempt& a = *static_cast<SAttempt*>(ud);
    size_t total = size * n;
    std::string line(p, total);
    a.tLast = Clock::now();
    a.qwMoved += total;
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new response (after a redirect or an interim 1xx): only the last one counts.
        a.strHead.clear();
        a.bHeadDone = false;
        a.bRedirect = false;
        a.src.strBody.clear();
        a.src.qwBodyLen = 0;
        if (a.bSaving && a.file.IsOpen() && !a.file.Truncate()) {
            a.Fail(ENetFail::WriteError);
            return 0;
        }
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (StartsWithNoCaseAscii(line, "set-cookie:"))
        a.bSetCookie = true;
    a.strHead += line + "\r\n";
    if (!line.empty())
        return total;

    int status = StatusOf(a.strHead);
    if (status >= 100 && status < 200) {
        a.strHead.clear();
        return total;
    }
    a.src.strHeaders = HeadToText(a.strHead);
    a.src.nStatus = status;
    a.src.bGzip = EncodedBody(a.strHead);
    // A redirect is followed (RunTransfer); its head is not the one the limits apply to.
    if (status >= 300 && status < 400 && HasHeader(a.strHead, "location:")) {
        a.bRedirect = true;
        return total;
    }
    a.src.nRetryAfterSec = RetryAfterOf(a.strHead);
    // An error page is never written over a picture: the attempt fails before any body byte.
    if (a.bSaving && (status < 200 || status > 299)) {
        a.Fail(ENetFail::HttpError);
        return 0;
    }
    if (ENetFail e = ContentLengthVerdict(a, a.strHead); e != ENetFail::None) {
        a.Fail(e);
        return 0;
    }
    a.bHeadDone = true;
    a.bTrim = !a.src.bGzip && !a.bSaving && (!a.src.strStartMark.empty() || !a.src.strEndMark.empty());
    return total;
}

size_t OnBody(char* p, size_t size, size_t n, void* ud)
{
    SAttempt& a = *static_cast<SAttempt*>(ud);
    size_t total = size * n;
    a.tLast = Clock::now();
    a.qwMoved += total;
    if (a.bRedirect)
        return total; // the body of a redirect is nobody's page
    a.bNewData = true;
    a.qwReceived += total;
    if (a.bSaving) {
        a.src.qwBodyLen += total;
        if (!a.EnsureFile() || !a.file.Write(p, total)) {
            a.Fail(ENetFail::WriteError);
            return 0;
        }
        if (a.OverSaveLimit(a.src.qwBodyLen)) {
            a.Fail(ENetFail::TooLarge);
            return 0;
        }
        if (!a.bKeepBody)
            return total;
    }
    a.src.strBody.append(p, total);
    if (!a.bSaving)
        a.src.qwBodyLen = a.src.strBody.size();
    if (a.src.strBody.size() > URL_MEMORY_BODY_CAP) {
        a.Fail(ENetFail::TooLarge);
        return 0;
    }
    // With trimming the limit applies to what is left after each read (checked in the loop).
    if (!a.bTrim && a.req.dwMaxSizeKB != 0 && a.src.strBody.size() > a.MaxBytes()) {
        a.Fail(ENetFail::TooLarge);
        return 0;
    }
    return total;
}

// The request body leaves in pieces of 1024 bytes.
size_t OnUpload(char* buf, size_t size, size_t n, void* ud)
{
    SAttempt& a = *static_cast<SAttempt*>(ud);
    size_t take = std::min({size * n, kPostChunk, a.strPost.size() - a.nPostPos});
    std::copy_n(a.strPost.data() + a.nPostPos, take, buf);
    a.nPostPos += take;
    a.qwMoved += take;
    a.tLast = Clock::now();
    return take;
}

// libcurl rewinds the body when it must send it again (a 307 redirect, a dead kept-alive link).
int OnSeek(void* ud, curl_off_t offset, int origin)
{
    SAttempt& a = *static_cast<SAttempt*>(ud);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > a.strPost.size())
        return CURL_SEEKFUNC_FAIL;
    a.nPostPos = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Connected (or a kept-alive connection picked): sending starts a new step.
int OnConnected(void* ud, char*, char*, int, int)
{
    static_cast<SAttempt*>(ud)->tLast = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Header lines any site may see: what a browser also sends to the host a redirect names. The
// service's own lines (its token, its marks) stay with the service.
bool IsGenericHeader(const std::string& line)
{
    for (const char* name : {"user-agent:", "accept:", "accept-language:", "accept-encoding:", "referer:",
                             "content-type:", "user-agent;", "accept;", "referer;"})
        if (StartsWithNoCaseAscii(line, name))
            return true;
    return false;
}

// Splits the caller's header text into lines and leaves out what libcurl would add that the
// caller did not ask for; with bForeign only the generic lines.
CCurlSlistPtr BuildHeaders(const std::u16string& text, bool hasBody, bool bForeign = false)
{
    std::string all = ToUtf8(text);
    CCurlSlistPtr list;
    // curl_slist_append gives null when out of memory and leaves the list as it was.
    auto append = [&list](const char* line) {
        if (curl_slist* grown = curl_slist_append(list.get(), line)) {
            (void)list.release(); // the same list, one line longer (or the first line)
            list.reset(grown);
        }
    };
    bool hasAccept = false, hasExpect = false, hasType = false;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (bForeign && !IsGenericHeader(line))
            line.clear();
        if (!line.empty()) {
            hasAccept = hasAccept || StartsWithNoCaseAscii(line, "accept:");
            hasExpect = hasExpect || StartsWithNoCaseAscii(line, "expect:");
            hasType = hasType || StartsWithNoCaseAscii(line, "content-type:");
            // "Name:" tells libcurl to remove the header; "Name;" sends it with an empty value,
            // which is what the caller asked for.
            size_t last = line.find_last_not_of(" \t");
            if (last != std::string::npos && line[last] == ':' && line.find(':') == last)
                line = line.substr(0, last) + ";";
            append(line.c_str());
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!hasAccept)
        append("Accept:");
    if (!hasExpect) // no 100-continue round trip: the body follows the head at once
        append("Expect:");
    if (hasBody && !hasType)
        append("Content-Type:");
    return list;
}

void SetupHandle(CURL* h, SAttempt& a, const std::string& url, uint32_t dwFlags, curl_slist* headers)
{
    const ST_URLREQUEST& req = a.req;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // use the shared jar (attached by the pool), read no file
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by RunTransfer, so that the caller's headers can stay behind when
    // one leads to another host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_AUTOREFERER, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, (dwFlags & FETCH_IE_AGENT) ? kIeAgent : kAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadSize);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.dwTimeout));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &a);

    std::string verb = ToUtf8(req.strVerb.empty() ? std::u16string(u"GET") : req.strVerb);
    if (req.pPostData || verb == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(a.strPost.size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, OnUpload);
        curl_easy_setopt(h, CURLOPT_READDATA, &a);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, OnSeek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &a);
        if (verb != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
}

ENetFail FailOfCurl(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: // a server that cannot prove who it is is not reached
        return ENetFail::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return ENetFail::Timeout;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
        return ENetFail::Reset;
    case CURLE_WRITE_ERROR:
        return ENetFail::WriteError;
    default:
        return ENetFail::Other;
    }
}

// The pause after every read. A read takes at most kReadSize bytes, while libcurl may hand over
// many reads' worth at once: the bytes received so far tell how many reads there were, and each
// gets its pause. The pause is ours, not the server's: it does not count against the wait limit.
void PauseAfterReads(SAttempt& a, std::chrono::milliseconds pause)
{
    const uint64_t read = static_cast<uint64_t>(kReadSize);
    const uint64_t reads = (a.qwReceived + read - 1) / read;
    if (pause.count() == 0 || reads <= a.qwPauses)
        return;
    std::this_thread::sleep_for(pause * (reads - a.qwPauses));
    a.qwPauses = reads;
    a.tLast = Clock::now();
}

// Many servers write the head and the body separately with Nagle's algorithm on, so the body
// waits until the head is acknowledged; on a kept-alive connection Linux holds that ACK back (up
// to 40 ms) to send it with the next request. Asking for quick ACKs on the transfer's sockets
// before every wait takes that stall away. Quick-ACK mode does not last, hence every time.
void AskQuickAcks(CURLM* multi)
{
    fd_set r, w, e;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&e);
    int maxFd = -1;
    if (curl_multi_fdset(multi, &r, &w, &e, &maxFd) != CURLM_OK)
        return;
    const int one = 1;
    for (int fd = 0; fd <= maxFd && fd < FD_SETSIZE; ++fd)
        if (FD_ISSET(fd, &r))
            ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one); // not TCP: harmless failure
}

// Takes the transfer on to where the redirect it just ended with points, as a browser would: 303
// (and 301/302 after a POST) asks with GET, 307 and 308 repeat the request. False (the attempt
// failed) when the address is no http or https one or there were too many redirects.
bool FollowRedirect(CURLM* multi, CURL* h, SAttempt& a)
{
    char* pNext = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &pNext) != CURLE_OK || !pNext ||
        static_cast<long>(++a.nRedirects) > kMaxRedirects) {
        a.Fail(ENetFail::Other);
        return false;
    }
    const std::string strNext = pNext;
    const std::string strScheme = LowerAscii(std::string_view(strNext).substr(0, strNext.find(':')));
    if (strScheme != "http" && strScheme != "https") {
        a.Fail(ENetFail::Other);
        return false;
    }
    curl_multi_remove_handle(multi, h);
    curl_easy_setopt(h, CURLOPT_URL, strNext.c_str());
    const int nCode = a.src.nStatus;
    std::string strVerb = ToUtf8(a.req.strVerb.empty() ? std::u16string(u"GET") : a.req.strVerb);
    const bool bPost = a.req.pPostData.has_value() || strVerb == "POST";
    if (!a.bAsGet && strVerb != "GET" && strVerb != "HEAD" &&
        (nCode == 303 || ((nCode == 301 || nCode == 302) && bPost))) {
        a.bAsGet = true;
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (bPost && !a.bAsGet) {
        // 307 and 308 repeat the request as it was asked, body and all.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        if (strVerb != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, strVerb.c_str());
    }
    a.nPostPos = 0; // a repeated request sends its body again from the start
    if (!a.bForeign && OriginOf(strNext) != a.strOrigin) {
        a.bForeign = true;
        a.foreignHeaders = BuildHeaders(a.req.strHeaders, bPost && !a.bAsGet, true);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, a.foreignHeaders.get());
    }
    a.bRedirect = false;
    a.tLast = Clock::now();
    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        a.Fail(ENetFail::Other);
        return false;
    }
    return true;
}

// Drives the transfer read by read, with a wait limit on every step. Returns true on success.
bool RunTransfer(CURLM* multi, CURL* h, SAttempt& a)
{
    CCurlAttach attach(multi, h);
    if (!attach.IsAttached()) {
        a.Fail(ENetFail::Other);
        return false;
    }
    const ST_URLREQUEST& req = a.req;
    const auto pause = std::chrono::milliseconds(req.dwReadPauseMs);
    bool ok = false;
    a.tLast = a.tWindow = Clock::now();
    const auto lowSpeedWindow = std::chrono::seconds(req.dwLowSpeedSec);
    for (;;) {
        int running = 0;
        size_t before = a.src.strBody.size();
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            a.Fail(ENetFail::Other);
            break;
        }
        // The request is on its way: the save file is made while the answer is awaited.
        if (a.bSaving && !a.EnsureFile())
            break;
        if (a.bFailed)
            break;
        if (a.bNewData) {
            a.bNewData = false;
            if (a.bTrim) {
                // The end marker ends the transfer at once and counts as success.
                if (TrimByMarkers(a.src.strBody, a.src.strStartMark, a.src.strEndMark, before)) {
                    a.src.qwBodyLen = a.src.strBody.size();
                    ok = true;
                    break;
                }
                a.src.qwBodyLen = a.src.strBody.size();
                if (req.dwMaxSizeKB != 0 && a.src.strBody.size() > a.MaxBytes()) {
                    a.Fail(ENetFail::TooLarge);
                    break;
                }
            }
            PauseAfterReads(a, pause);
        }
        int queued = 0;
        if (CURLMsg* msg = curl_multi_info_read(multi, &queued); msg && msg->msg == CURLMSG_DONE) {
            if (msg->data.result == CURLE_OK && !a.bFailed && a.bRedirect) {
                if (!FollowRedirect(multi, h, a))
                    break;
                continue;
            }
            ok = msg->data.result == CURLE_OK && !a.bFailed;
            if (!ok && !a.bFailed)
                a.Fail(FailOfCurl(msg->data.result));
            break;
        }
        // Every step within its wait limit is not enough: the whole must also move.
        if (req.dwLowSpeedSec != 0 && Clock::now() - a.tWindow >= lowSpeedWindow) {
            if (a.qwMoved - a.qwWindowMoved < req.dwLowSpeedBytes) {
                a.Fail(ENetFail::Timeout);
                break;
            }
            a.tWindow = Clock::now();
            a.qwWindowMoved = a.qwMoved;
        }
        uint32_t limit = a.bHeadDone ? req.dwReadTimeout : req.dwTimeout;
        int waitMs = 1000;
        if (limit != 0) {
            auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - a.tLast).count();
            if (spent >= limit) {
                a.Fail(ENetFail::Timeout);
                break;
            }
            waitMs = static_cast<int>(std::min<int64_t>(waitMs, limit - spent));
        }
        AskQuickAcks(multi);
        curl_multi_poll(multi, nullptr, 0, std::max(waitMs, 1), nullptr);
    }
    return ok;
}

} // namespace

ST_URLREQUEST::ST_URLREQUEST(std::u16string url, std::u16string savePath, uint32_t timeoutMs)
    : strUrl(std::move(url)), strVerb(u"GET"), strSavePath(std::move(savePath)), dwReadTimeout(timeoutMs),
      dwTimeout(timeoutMs)
{
}

void ST_URLREQUEST::SetPostData(std::string_view data)
{
    pPostData.reset();
    size_t zero = data.find('\0');
    if (zero != std::string_view::npos)
        data = data.substr(0, zero);
    if (!data.empty())
        pPostData.emplace(data);
}

void ST_URLREQUEST::Reset()
{
    strUrl.clear();
    strVerb = u"GET";
    strHeaders.clear();
    strStartMark.clear();
    strEndMark.clear();
    strSavePath.clear();
    pPostData.reset();
    dwReadTimeout = dwTimeout = 20000;
    dwMinSizeKB = dwMaxSizeKB = 0;
}

bool CURLSource2::Request(const ST_URLREQUEST& req, uint32_t dwFlags)
{
    strBody.clear();
    qwBodyLen = 0;
    bGzip = false;
    nStatus = 0;
    eFail = ENetFail::None;
    nErrno = 0;
    nRetryAfterSec = -1;
    strSavedPath.clear();
    bIdentical = false;
    fileHeld.Discard();
    strStartMark = req.strStartMark;
    strEndMark = req.strEndMark;
    bBodyOnDisk = !req.strSavePath.empty();

    std::string url = CanonicalUrl(req.strUrl);
    if (url.empty()) {
        eFail = ENetFail::BadAddress;
        return false;
    }
    SAttempt a(req, *this);
    a.strOrigin = OriginOf(url);
    a.bSaving = bBodyOnDisk;
    // The validity test of FetchUrl reads the body: keep it when the test needs more than a size.
    a.bKeepBody = !a.bSaving || !req.strFailMark.empty() || req.dwMinBodyLen != 0;
    std::string savePath = ToUtf8(req.strSavePath);
    a.strSaveTarget = savePath;
    if (req.pPostData)
        a.strPost = *req.pPostData;

    bool ok = false;
    {
        // The headers must outlive the transfer; the lease gives the handle back after it.
        CCurlSlistPtr headers = BuildHeaders(req.strHeaders, req.pPostData.has_value());
        CCurlLease lease(OriginOf(url));
        if (!lease) {
            eFail = ENetFail::Other;
            return false;
        }
        SetupHandle(lease.Easy(), a, url, dwFlags, headers.get());
        ok = RunTransfer(lease.Multi(), lease.Easy(), a);
    }
    if (a.bSetCookie)
        NetCookiesChanged();

    if (ok) {
        uint64_t got = a.bSaving ? qwBodyLen : strBody.size();
        // An empty file is no picture: nothing is put in place for it.
        if (got < a.MinBytes() || (a.bSaving && got == 0))
            a.Fail(ENetFail::TooSmall);
        else if (req.dwMaxSizeKB != 0 && got > a.MaxBytes())
            a.Fail(ENetFail::TooLarge);
        ok = !a.bFailed;
    }
    if (ok && a.bSaving) {
        if (req.bKeepExisting && req.bHoldFile) {
            fileHeld = std::move(a.file);
        } else if (req.bKeepExisting) {
            CAtomicFile::EKeep k = a.file.CommitKeepExisting(true, strSavedPath);
            ok = k != CAtomicFile::EKeep::Failed;
            bIdentical = k == CAtomicFile::EKeep::Identical;
        } else {
            ok = a.file.Commit(false);
            if (ok)
                strSavedPath = savePath;
        }
        if (!ok)
            a.Fail(ENetFail::WriteError);
    }
    if (!ok) {
        eFail = a.eFail == ENetFail::None ? ENetFail::Other : a.eFail;
        if (eFail == ENetFail::WriteError)
            nErrno = a.file.Errno();
    }
    return ok;
}

bool GzipInflate(std::string& strOut, const char* pIn, size_t nLen, size_t nMaxOut)
{
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pIn));
    size_t left = nLen;
    size_t produced = 0;
    bool ok = false;
    unsigned char buf[8192];
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            zs.avail_in = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
            left -= zs.avail_in;
        }
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        int r = inflate(&zs, Z_NO_FLUSH);
        size_t got = sizeof buf - zs.avail_out;
        strOut.append(reinterpret_cast<char*>(buf), got);
        produced += got;
        if (r == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (r != Z_OK || produced > nMaxOut)
            break;
    }
    inflateEnd(&zs);
    return ok;
}

namespace {

bool PassesValidityTest(const ST_URLREQUEST& req, const CURLSource2& src, uint32_t dwFlags)
{
    if (req.dwMinBodyLen == 0 && req.strFailMark.empty())
        return src.qwBodyLen != 0;
    std::string inflated;
    const std::string* body = &src.strBody;
    if ((dwFlags & FETCH_CACHE_WRITE) && src.bGzip) {
        // A body that inflates past the text cap is no page anyone reads: it fails the test.
        GzipInflate(inflated, src.strBody.data(), src.strBody.size(), URL_TEXT_CAP);
        if (inflated.size() > URL_TEXT_CAP)
            return false;
        body = &inflated;
    }
    return body->size() > req.dwMinBodyLen &&
           (req.strFailMark.empty() || body->find(req.strFailMark) == std::string::npos);
}

} // namespace

bool FetchUrl(ST_URLREQUEST& req, CURLSource2& src, uint32_t dwFlags)
{
    for (unsigned n = 1; n <= req.byTries; ++n) {
        if (src.Request(req, dwFlags)) {
            if (PassesValidityTest(req, src, dwFlags))
                return true;
            src.eFail = ENetFail::Invalid;
        }
        std::this_thread::sleep_for(std::chrono::seconds(req.byRetryDelay));
    }
    return false;
}

bool CURLSource2::GetText(std::u16string& strText, uint32_t dwFlags, size_t nMaxBytes) const
{
    strText.clear();
    std::string body;
    if ((dwFlags & TEXT_UNZIP) && bGzip) {
        GzipInflate(body, strBody.data(), strBody.size(), nMaxBytes);
        if (body.size() > nMaxBytes)
            return false;
    } else if (strBody.size() > nMaxBytes) {
        return false;
    } else {
        body = strBody;
    }
    if (bGzip)
        TrimByMarkers(body, strStartMark, strEndMark);

    if (strHeaders.find(u"charset=GBK") != std::u16string::npos) {
        if (dwFlags & TEXT_GBKNUL) {
            std::replace(body.begin(), body.end(), '\0', '\x7f');
            strText = DecodeBytes(body, CP_GBK);
            StrRemove(strText, u'\x7f');
        } else {
            strText = DecodeBytes(body.substr(0, body.find('\0')), CP_GBK);
        }
    } else {
        int cp = CP_GBK;
        if (dwFlags & TEXT_UTF8)
            cp = CP_UTF8;
        else if (dwFlags & TEXT_EUCKR)
            cp = CP_EUCKR;
        else if (dwFlags & TEXT_BIG5)
            cp = CP_BIG5;
        else if ((dwFlags & TEXT_AUTO) && IsUtf8(body))
            cp = CP_UTF8;
        strText = DecodeBytes(body.substr(0, body.find('\0')), cp);
    }
    HtmlDecode(strText);
    return true;
}

std::u16string GetUrlCookie(const std::u16string& strUrl)
{
    return FromUtf8(CookieHeaderForUrl(ToUtf8(strUrl)));
}
