#include "net/CookieStore.h"

#include "net/CurlShare.h"
#include "net/Url.h"
#include "text/Ascii.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

#include <fcntl.h>
#include <libpsl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>

namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";
constexpr size_t kMaxCookieFile = 16u * 1024 * 1024;

// The cookies live in libcurl's jar inside the process-wide share, so transfers (redirect hops
// included) send and store them with libcurl's own rules. This handle never transfers: it is
// the door through which we add, list and clear the jar.
struct Store {
    std::mutex mutex;
    CURL* handle = nullptr;
    std::string strPath; // UTF-8 path of cookies.txt; empty = memory only
    std::u16string strPath16;
    std::string strLastFile; // content last read or written
    // libcurl keeps no SameSite: we do, for the login window's file. Kept with the value and
    // expiry it came with; a cookie that a response has set anew since then has none.
    std::map<std::string, ST_COOKIE> sameSite;
};

Store& TheStore()
{
    static Store* store = new Store; // never destroyed: detached threads may outlive main()
    return *store;
}

CURL* StoreHandle(Store& s)
{
    if (!s.handle) {
        CURLSH* share = NetCurlShare();
        s.handle = curl_easy_init();
        curl_easy_setopt(s.handle, CURLOPT_SHARE, share);
        curl_easy_setopt(s.handle, CURLOPT_COOKIEFILE, "");
    }
    return s.handle;
}

// Control characters would let a cookie value inject header lines.
bool HasControl(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string SameSiteKey(const ST_COOKIE& c)
{
    return LowerAscii(c.strDomain) + '\t' + c.strPath + '\t' + c.strName;
}

bool Expired(const ST_COOKIE& c, int64_t now)
{
    return c.nExpires != 0 && c.nExpires <= now;
}

std::vector<ST_COOKIE> ListLocked(Store& s)
{
    std::vector<ST_COOKIE> out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(StoreHandle(s), CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return out;
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (curl_slist* p = list; p; p = p->next) {
        ST_COOKIE c;
        if (p->data && ParseCookieLine(p->data, c) && !Expired(c, now)) {
            auto it = s.sameSite.find(SameSiteKey(c));
            if (it != s.sameSite.end() && it->second.strValue == c.strValue &&
                it->second.nExpires == c.nExpires)
                c.strSameSite = it->second.strSameSite;
            out.push_back(std::move(c));
        }
    }
    curl_slist_free_all(list);
    return out;
}

void AddLocked(Store& s, const ST_COOKIE& cookie)
{
    // libcurl's jar does its own matching: a cookie no request may send never goes in.
    ST_COOKIE c = cookie;
    if (!AdmitCookie(c))
        return;
    std::string line = FormatCookieLine(c);
    curl_easy_setopt(StoreHandle(s), CURLOPT_COOKIELIST, line.c_str());
    if (c.strSameSite.empty())
        s.sameSite.erase(SameSiteKey(c));
    else
        s.sameSite[SameSiteKey(c)] = c;
}

// Session cookies end with the process, as in a browser; only persistent ones reach the file.
std::string SerializeLocked(Store& s)
{
    std::string out = "# Netscape HTTP Cookie File\n\n";
    for (const ST_COOKIE& c : ListLocked(s))
        if (c.nExpires != 0)
            out += FormatCookieLine(c, true) + '\n';
    return out;
}

void PersistLocked(Store& s)
{
    if (s.strPath.empty())
        return;
    std::string content = SerializeLocked(s);
    // Login cookies are the user's alone, whatever mode an older file (or another program) left.
    if (content != s.strLastFile && WritePrivateFileAtomic(s.strPath, content, true))
        s.strLastFile = std::move(content);
}

bool LoadLocked(Store& s)
{
    std::ifstream in(s.strPath, std::ios::binary);
    if (!in) {
        struct stat st;
        return ::stat(s.strPath.c_str(), &st) != 0 && errno == ENOENT;
    }
    // Read in pieces up to the cap, so a small file costs no large zero-filled buffer.
    std::string content;
    char buf[65536];
    while (content.size() < kMaxCookieFile && in) {
        size_t want = std::min(sizeof buf, static_cast<size_t>(kMaxCookieFile) - content.size());
        in.read(buf, static_cast<std::streamsize>(want));
        content.append(buf, static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
        return false;
    std::istringstream lines(content);
    std::string line;
    ST_COOKIE c;
    while (std::getline(lines, line))
        if (ParseCookieLine(line, c))
            AddLocked(s, c);
    // What the file holds is not a change worth writing back.
    s.strLastFile = SerializeLocked(s);
    return true;
}

struct UrlParts {
    bool bHttps = false;
    std::string strHost;
    std::string strPath;
};

bool SplitUrl(const std::string& url, UrlParts& parts)
{
    TUrlParts<char> split;
    if (!SplitUrl(url, split))
        return false;
    std::string scheme = LowerAscii(split.scheme);
    if (scheme != "http" && scheme != "https")
        return false;
    parts.bHttps = scheme == "https";
    std::string authority(split.authority);
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        authority = close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    } else {
        size_t colon = authority.find(':');
        if (colon != std::string::npos)
            authority.erase(colon);
    }
    while (!authority.empty() && authority.back() == '.')
        authority.pop_back();
    if (authority.empty())
        return false;
    parts.strHost = LowerAscii(authority);
    parts.strPath = "/";
    if (!split.tail.empty() && split.tail[0] == '/')
        parts.strPath = UrlWithoutQuery(split.tail);
    return true;
}


bool PathMatches(const std::string& cookiePath, const std::string& path)
{
    if (cookiePath.empty() || cookiePath == path)
        return true;
    if (path.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    return cookiePath.back() == '/' || (path.size() > cookiePath.size() && path[cookiePath.size()] == '/');
}

// The public suffixes: the system's newest list (Debian's publicsuffix) or libpsl's own.
const psl_ctx_t* PublicSuffixes()
{
    static const psl_ctx_t* const s_psl = [] {
        const psl_ctx_t* p = psl_latest(nullptr);
        return p ? p : psl_builtin();
    }();
    return s_psl;
}

// An address rather than a name: an IPv6 literal, or labels that are all digits (an IPv4
// address, or the tail of one such as "0.0.1"). A cookie for one is never sent to other hosts.
bool IsAddressLike(std::string_view host)
{
    if (host.find_first_of(":[]") != std::string_view::npos)
        return true;
    if (host.empty())
        return false;
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// A suffix under which anyone may register names ("com", "co.uk", "github.io"). Unlisted
// single labels ("localhost", a test host) are not taken as suffixes.
bool IsPublicSuffix(const std::string& domain)
{
    const psl_ctx_t* p = PublicSuffixes();
    return p && psl_is_public_suffix2(p, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) == 1;
}

// A host name or address as a cookie's domain can hold it: letters, digits, '-', '_', '.', and
// the brackets and colons of an IPv6 address, not starting with a dot. Anything else (a second
// leading dot, a '#', a space) would be saved as a line that reads back as a different cookie.
bool IsHostName(const std::string& strDomain)
{
    if (strDomain.empty() || strDomain[0] == '.')
        return false;
    for (char ch : strDomain) {
        const bool bAlnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!bAlnum && std::string_view("-_.[]:").find(ch) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

bool AdmitCookie(ST_COOKIE& cookie)
{
    if (!cookie.bSubdomains)
        return true;
    const std::string domain = LowerAscii(cookie.strDomain);
    if (IsAddressLike(domain)) {
        cookie.bSubdomains = false; // an address matches itself only
        return true;
    }
    return !IsPublicSuffix(domain);
}

bool CookieMatchesHost(const ST_COOKIE& c, std::string_view strHost)
{
    std::string host = LowerAscii(strHost);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    const std::string domain = LowerAscii(c.strDomain);
    if (host.empty() || domain.empty())
        return false;
    if (host == domain)
        return !c.bSubdomains || !IsPublicSuffix(domain);
    if (!c.bSubdomains || IsAddressLike(host) || IsAddressLike(domain) || IsPublicSuffix(domain))
        return false;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool ParseCookieLine(const std::string& strLine, ST_COOKIE& cookie)
{
    std::string line = strLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    bool httpOnly = false;
    if (line.compare(0, sizeof kHttpOnlyPrefix - 1, kHttpOnlyPrefix) == 0) {
        httpOnly = true;
        line.erase(0, sizeof kHttpOnlyPrefix - 1);
    } else if (line.empty() || line[0] == '#') {
        return false;
    }
    std::vector<std::string> cols;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // Seven columns is the common form; the login window's engine adds SameSite as an eighth.
    if (cols.size() != 7 && cols.size() != 8)
        return false;
    for (const std::string& col : cols)
        if (HasControl(col))
            return false;
    std::string domain = cols[0];
    if (!domain.empty() && domain[0] == '.')
        domain.erase(0, 1);
    const std::string& expires = cols[4];
    if (!IsHostName(domain) || expires.empty() || cols[5].find_first_of(";=") != std::string::npos ||
        cols[6].find(';') != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    long long exp = std::strtoll(expires.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || exp < 0)
        return false;
    ST_COOKIE c;
    c.strDomain = domain;
    c.bSubdomains = EqualsNoCaseAscii(cols[1], "TRUE");
    c.strPath = cols[2].empty() ? "/" : cols[2];
    c.bSecure = EqualsNoCaseAscii(cols[3], "TRUE");
    c.bHttpOnly = httpOnly;
    c.nExpires = exp;
    c.strName = cols[5];
    c.strValue = cols[6];
    if (cols.size() == 8)
        c.strSameSite = cols[7];
    cookie = std::move(c);
    return true;
}

std::string FormatCookieLine(const ST_COOKIE& c, bool bSameSite)
{
    std::string line = c.bHttpOnly ? kHttpOnlyPrefix : "";
    line += (c.bSubdomains ? "." : "") + c.strDomain + '\t' + (c.bSubdomains ? "TRUE" : "FALSE") + '\t' +
            (c.strPath.empty() ? "/" : c.strPath) + '\t' + (c.bSecure ? "TRUE" : "FALSE") + '\t' +
            std::to_string(c.nExpires) + '\t' + c.strName + '\t' + c.strValue;
    if (bSameSite && !c.strSameSite.empty())
        line += '\t' + c.strSameSite;
    return line;
}

bool InitCookieStore(const std::u16string& strFolder)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.strPath16 = strFolder;
    if (!s.strPath16.empty())
        EnsureTrailingSlash(s.strPath16);
    s.strPath16 += u"cookies.txt";
    s.strPath = ToUtf8(s.strPath16);
    // The file is replaced by a rename when written: a link is followed to the file it names, so
    // the link stays a link.
    std::error_code ec;
    for (int nHops = 0; nHops < 16 && std::filesystem::is_symlink(s.strPath, ec); ++nHops) {
        const std::filesystem::path link(s.strPath), target = std::filesystem::read_symlink(link, ec);
        if (ec)
            break;
        s.strPath = (link.parent_path() / target).lexically_normal().string();
    }
    return LoadLocked(s);
}

bool ReloadCookieFile()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.strPath.empty())
        return false;
    std::ifstream probe(s.strPath, std::ios::binary);
    if (!probe)
        return false;
    return LoadLocked(s);
}

bool PrepareCookieFileForBrowser()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.strPath.empty())
        return false;
    // Created here, exclusively and 0600, so the engine that appends to it never creates it with
    // its own (umask) mode; one that exists already is made 0600 too.
    const int fd = ::open(s.strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string strHead = SerializeLocked(s);
        const bool bOk = ::write(fd, strHead.data(), strHead.size()) == static_cast<ssize_t>(strHead.size());
        ::close(fd);
        if (bOk)
            s.strLastFile = strHead;
        return bOk;
    }
    struct stat st;
    if (errno != EEXIST || ::stat(s.strPath.c_str(), &st) != 0)
        return false;
    return (st.st_mode & 07777) == 0600 || ::chmod(s.strPath.c_str(), 0600) == 0;
}

void AddCookie(const ST_COOKIE& cookie)
{
    ST_COOKIE c = cookie;
    if (!c.strDomain.empty() && c.strDomain[0] == '.')
        c.strDomain.erase(0, 1);
    if (c.strDomain.empty() || HasControl(c.strDomain) || HasControl(c.strPath) || HasControl(c.strName) ||
        HasControl(c.strValue) || c.strName.find_first_of(";=") != std::string::npos ||
        c.strValue.find(';') != std::string::npos)
        return;
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    AddLocked(s, c);
    PersistLocked(s);
}

std::vector<ST_COOKIE> GetAllCookies()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    return ListLocked(s);
}

void ClearCookies()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    curl_easy_setopt(StoreHandle(s), CURLOPT_COOKIELIST, "ALL");
    s.sameSite.clear();
    PersistLocked(s);
}

std::u16string GetCookieFilePath()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.strPath16;
}

std::string CookieHeaderForUrl(const std::string& strUrl)
{
    UrlParts url;
    if (!SplitUrl(strUrl, url))
        return {};
    std::vector<ST_COOKIE> all = GetAllCookies();
    std::vector<const ST_COOKIE*> hits;
    for (const ST_COOKIE& c : all)
        if ((!c.bSecure || url.bHttps) && CookieMatchesHost(c, url.strHost) &&
            PathMatches(c.strPath, url.strPath))
            hits.push_back(&c);
    // The order libcurl sends them in: longer paths, then longer domains, then longer names first.
    std::stable_sort(hits.begin(), hits.end(), [](const ST_COOKIE* a, const ST_COOKIE* b) {
        if (a->strPath.size() != b->strPath.size())
            return a->strPath.size() > b->strPath.size();
        if (a->strDomain.size() != b->strDomain.size())
            return a->strDomain.size() > b->strDomain.size();
        return a->strName.size() > b->strName.size();
    });
    std::string out;
    for (const ST_COOKIE* c : hits) {
        if (!out.empty())
            out += "; ";
        out += c->strName + '=' + c->strValue;
    }
    return out;
}

void NetCookiesChanged()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> lk(s.mutex);
    PersistLocked(s);
}
