// URLSource2: every HTTP and HTTPS transfer of the program goes through here.
//
// A caller builds one ST_URLREQUEST and one CURLSource2, fills the request, calls FetchUrl and,
// on success, reads the page with CURLSource2::GetText (or relies on the file written to
// strSavePath). Each attempt leases an idle libcurl handle for itself, with the connections it
// keeps alive, and gives it back afterwards; DNS answers and TLS sessions are shared process-wide,
// and so is the cookie store (CookieStore.h).
//
// Threads: every function may be called from any thread at the same time, each thread with its
// own request and response records. A call blocks its thread for the whole fetch. Nothing here
// throws or shows anything: failures are false, "" or an empty body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/AtomicFile.h"

// Flags of CURLSource2::Request and FetchUrl.
constexpr uint32_t FETCH_CACHE_WRITE = 0x01; // FetchUrl: the validity test inflates a gzip body first
constexpr uint32_t FETCH_CACHE_READ = 0x02;  // no HTTP cache here: no effect
constexpr uint32_t FETCH_IE_AGENT = 0x40;    // send the second (old browser) agent string

// Flags of CURLSource2::GetText.
constexpr uint32_t TEXT_UNZIP = 0x01;  // inflate a compressed body first
constexpr uint32_t TEXT_UTF8 = 0x02;   // decode as UTF-8
constexpr uint32_t TEXT_EUCKR = 0x04;  // decode as EUC-KR
constexpr uint32_t TEXT_BIG5 = 0x08;   // decode as Big5
constexpr uint32_t TEXT_AUTO = 0x10;   // UTF-8 when the bytes look like it, else GBK
constexpr uint32_t TEXT_GBKNUL = 0x20; // on a GBK page drop zero bytes instead of stopping there

// The pause after every body read unless the request sets its own, in milliseconds. It keeps a
// download from taking all of a slow line.
constexpr uint32_t NET_DEFAULT_READ_PAUSE_MS = 10;

// The default cap on one saved file (ST_URLREQUEST::qwMaxSaveBytes).
constexpr uint64_t URL_DEFAULT_SAVE_CAP = uint64_t{4} << 30;
// The default low-speed limit: at least 1 KiB in every minute.
constexpr uint32_t URL_LOW_SPEED_BYTES = 1024;
constexpr uint32_t URL_LOW_SPEED_SEC = 60;

// The largest text GetText makes of a page or a query answer (bytes before decoding).
constexpr size_t URL_TEXT_CAP = 8u * 1024 * 1024;

// Bodies held in memory (page fetches) never grow past this, whatever dwMaxSizeKB says, so a
// hostile server cannot exhaust memory. Bodies saved to a file are streamed and not capped here.
constexpr size_t URL_MEMORY_BODY_CAP = 64u * 1024 * 1024;

// The request, filled by the caller.
struct ST_URLREQUEST {
    std::u16string strUrl;     // http:// or https:// address, optional port, path and query
    std::u16string strVerb;    // "GET" by default
    std::u16string strHeaders; // extra request header lines separated by CR LF, sent as given; after a
                               // redirect to another origin only the generic ones (agent, accept,
                               // languages, encodings, referer, content type) still go
    std::string strStartMark;  // body trimming markers in the body's own bytes; empty = none
    std::string strEndMark;
    std::string strFailMark;              // a body holding this fails the validity test of FetchUrl
    std::u16string strSavePath;           // absolute path; when set the body goes to this file
    std::optional<std::string> pPostData; // request body, none = no body
    uint32_t dwReadTimeout;               // ms, limit for each body read (0 = no limit)
    uint32_t dwTimeout;                   // ms, limit for connect, send and the response head (0 = no limit)
    uint32_t dwMinSizeKB = 0;             // smallest acceptable body, KiB; 0 = no lower limit
    uint32_t dwMaxSizeKB = 0;             // largest acceptable body, KiB; 0 = no upper limit
    uint32_t dwMinBodyLen = 0;            // validity test: the body must be longer than this
    uint8_t byTries = 1;                  // attempts made by FetchUrl
    uint8_t byRetryDelay = 1;             // seconds of pause after every failed attempt
    uint32_t dwReadPauseMs = NET_DEFAULT_READ_PAUSE_MS; // ms after every body read (0 = none)
    // Saving: never replace an existing file. The same bytes keep the file untouched; other bytes
    // go to the next free "name(n).ext" (CURLSource2::strSavedPath tells which).
    bool bKeepExisting = false;
    // With bKeepExisting: the written body is neither synced nor put in place but handed over in
    // CURLSource2::fileHeld, so that the caller's thread can go on while another one does that.
    bool bHoldFile = false;
    // A body saved to a file never grows past this, whatever dwMaxSizeKB says (an endless body
    // would fill the disk); 0 = no cap.
    uint64_t qwMaxSaveBytes = URL_DEFAULT_SAVE_CAP;
    // Low-speed limit: fewer than dwLowSpeedBytes in any dwLowSpeedSec seconds (head and body
    // together) ends the attempt as a time-out, so a server that trickles a byte just inside every
    // wait limit cannot hold a transfer for ever. 0 seconds = no limit.
    uint32_t dwLowSpeedBytes = URL_LOW_SPEED_BYTES;
    uint32_t dwLowSpeedSec = URL_LOW_SPEED_SEC;

    explicit ST_URLREQUEST(std::u16string url = u"", std::u16string savePath = u"",
                           uint32_t timeoutMs = 20000);

    // Keeps a copy of the bytes up to the first zero byte; an empty text removes the body.
    void SetPostData(std::string_view data);
    // Back to the defaults; keeps strFailMark, dwMinBodyLen, byTries, byRetryDelay and the read
    // pause.
    void Reset();
};

// Why the last attempt failed.
enum class ENetFail : uint8_t {
    None,
    BadAddress, // not an http or https address
    Connect,    // no connection: refused, unknown host, proxy
    Timeout,    // a step made no progress within its wait limit, or the low-speed limit was hit
    Reset,      // the connection broke or ended before the whole answer
    TooSmall,   // below dwMinSizeKB
    TooLarge,   // above dwMaxSizeKB, qwMaxSaveBytes or the memory cap
    WriteError, // the save file could not be written (nErrno)
    HttpError,  // an error status (4xx, 5xx; for saves anything but 2xx): nothing was saved
    Invalid,    // FetchUrl: the body failed the validity test
    Other,
};

// The response of the last attempt; reused by every attempt of one fetch.
class CURLSource2 {
  public:
    int nStatus = 0;                 // HTTP status of the final response, 0 when no head arrived
    ENetFail eFail = ENetFail::None; // why the last attempt failed (None after success)
    int nErrno = 0;                  // file-system error behind WriteError
    int nRetryAfterSec = -1;         // Retry-After of the final response in seconds, -1 when none
    std::string strSavedPath;        // where the saved body now is (UTF-8); empty when nothing saved
    bool bIdentical = false;         // bKeepExisting: the file was already there with these bytes
    std::u16string strHeaders;       // raw head of the final response: status line, header lines each
                                     // ended by CR LF, then an empty line; kept from an earlier attempt
                                     // when no new head arrived
    std::string strBody;             // body as received (still compressed when bGzip), after trimming;
                                     // empty when it was streamed to strSavePath
    std::string strStartMark;        // the request's markers, copied at the start of each attempt
    std::string strEndMark;
    bool bGzip = false; // the final response's Content-Encoding names gzip or deflate
    // Body bytes of the last attempt: strBody's length, or, when the body was streamed to the
    // save file, the number of bytes received (also when the attempt failed part-way).
    uint64_t qwBodyLen = 0;
    // True when the last attempt streamed its body to the save file instead of strBody.
    bool bBodyOnDisk = false;
    // bHoldFile: the whole body in its temporary file, not yet synced or in place; strSavedPath
    // stays empty. Dropped (the temporary file removed) by the next attempt or with this object.
    CAtomicFile fileHeld;

    // One attempt. True when the whole exchange completed within the limits and, when a save
    // path was given, the file is in place. A page held in memory is returned whatever its status
    // (nStatus tells); a body to be saved must come with a 2xx status, otherwise nothing is written
    // and an existing file stays as it was.
    bool Request(const ST_URLREQUEST& req, uint32_t dwFlags);

    // The body as text: inflated (TEXT_UNZIP), trimmed by the markers when it was compressed,
    // decoded by the flags (GBK when the head says "charset=GBK"), ended at the first zero byte,
    // entities decoded. False, with an empty text, when the body (inflated or as received) holds
    // more than nMaxBytes: a small compressed answer must not become gigabytes of text.
    bool GetText(std::u16string& strText, uint32_t dwFlags, size_t nMaxBytes = URL_TEXT_CAP) const;
};

// Inflating stops (and fails) once it has produced more than this, so a small compressed body
// cannot blow up into gigabytes.
constexpr size_t URL_INFLATE_CAP = 256u * 1024 * 1024;

// Appends the inflated form of a gzip or zlib stream to strOut. True only when the stream ended
// properly; after a truncated or corrupt stream, or past nMaxOut bytes of output, strOut holds
// what was produced so far and the result is false.
bool GzipInflate(std::string& strOut, const char* pIn, size_t nLen, size_t nMaxOut = URL_INFLATE_CAP);

// Up to byTries attempts with a pause of byRetryDelay seconds after each failed one (the last
// included); true when an attempt succeeded and its body passed the validity test.
bool FetchUrl(ST_URLREQUEST& req, CURLSource2& src, uint32_t dwFlags);

// "name1=value1; name2=value2" of the stored cookies that a request to the URL would send
// (domain, path, secure and expiry matching), or "".
std::u16string GetUrlCookie(const std::u16string& strUrl);
