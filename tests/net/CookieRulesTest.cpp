// The one cookie matcher (RFC 6265 domain matching with libpsl's public suffixes) and the mode
// of the cookie file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "net/CookieStore.h"
#include "net/NetTestUtil.h"
#include "net/URLSource2.h"
#include "support/LoopbackServer.h"

namespace {

ST_COOKIE Cookie(const std::string& domain, bool bSubdomains, const std::string& name = "n")
{
    ST_COOKIE c;
    c.strDomain = domain;
    c.bSubdomains = bSubdomains;
    c.strName = name;
    c.strValue = "v";
    c.nExpires = 4102444800; // 2100
    return c;
}

unsigned ModeOf(const std::filesystem::path& p)
{
    struct stat sb{};
    ::stat(p.c_str(), &sb);
    return sb.st_mode & 07777;
}

} // namespace

TEST(CookieRules, DomainMatchKeepsAddressesExactAndPublicSuffixesOut)
{
    struct Case {
        const char* domain;
        bool bSubdomains;
        const char* host;
        bool bMatch;
    } cases[] = {
        {"example.com", true, "www.example.com", true},
        {"example.com", true, "example.com", true},
        {"example.com", false, "www.example.com", false},
        {"Example.COM", true, "WWW.example.com.", true},
        {"ample.com", true, "example.com", false}, // a label boundary, not a string tail
        {"com", true, "example.com", false},       // public suffix
        {"co.uk", true, "bbc.co.uk", false},
        {"github.io", true, "someone.github.io", false},
        {"0.0.1", true, "127.0.0.1", false}, // the tail of an address is no domain
        {"0.1", true, "10.0.0.1", false},
        {"127.0.0.1", true, "127.0.0.1", true},
        {"127.0.0.1", false, "127.0.0.1", true},
        {"::1", true, "::1", true},
        {"localhost", true, "a.localhost", true}, // unlisted single labels are no suffixes
        {"instagram.com", true, "www.instagram.com", true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CookieMatchesHost(Cookie(k.domain, k.bSubdomains), k.host), k.bMatch)
            << k.domain << (k.bSubdomains ? " (domain) " : " (host) ") << k.host;

    ST_COOKIE c = Cookie("com", true);
    EXPECT_FALSE(AdmitCookie(c));
    c = Cookie("0.0.1", true);
    EXPECT_TRUE(AdmitCookie(c));
    EXPECT_FALSE(c.bSubdomains);
    c = Cookie("example.com", true);
    EXPECT_TRUE(AdmitCookie(c));
    EXPECT_TRUE(c.bSubdomains);
}

// Cookies read from a file for ".0.0.1" or ".com" go out with no request, not even through
// libcurl's own jar; the file is rewritten 0600 although it was 0644.
TEST(CookieRules, FileCookiesForSuffixesNeverGoOutAndTheRewriteIs0600)
{
    ClearCookies();
    CTempDir dir;
    const std::filesystem::path file = dir.path / "cookies.txt";
    {
        std::ofstream out(file);
        out << "# Netscape HTTP Cookie File\n\n"
            << ".0.0.1\tTRUE\t/\tFALSE\t4102444800\ttail\tx\n"
            << ".com\tTRUE\t/\tFALSE\t4102444800\tsuffix\tx\n"
            << "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tmine\ty\n"
            << ".example.com\tTRUE\t/\tFALSE\t4102444800\tsite\tz\n";
    }
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(InitCookieStore(dir.Str16()));

    std::mutex mx;
    std::string seen;
    LoopbackServer srv([&](LoopbackConn& c) {
        for (std::string head; !(head = c.ReadRequest()).empty();) {
            {
                std::lock_guard<std::mutex> lk(mx);
                seen = head;
            }
            c.Send("HTTP/1.1 200 OK\r\nSet-Cookie: fresh=1; Max-Age=3600\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    EXPECT_EQ(CookieHeaderForUrl(srv.Url("/")), "mine=y");
    EXPECT_EQ(CookieHeaderForUrl("http://www.example.com/"), "site=z");
    EXPECT_EQ(CookieHeaderForUrl("http://shop.com/"), "");
    ST_URLREQUEST req = QuickRequest(srv.Url("/"));
    CURLSource2 src;
    ASSERT_TRUE(src.Request(req, 0));
    {
        std::lock_guard<std::mutex> lk(mx);
        EXPECT_NE(seen.find("Cookie: mine=y\r\n"), std::string::npos) << seen;
    }

    // The response's cookie rewrote the file: private now, and without the refused cookies.
    EXPECT_EQ(ModeOf(file), 0600u);
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("\tfresh\t1"), std::string::npos) << text;
    EXPECT_EQ(text.find("suffix"), std::string::npos) << text;

    // Handed to a browser engine: 0600 as well, whatever mode it had meanwhile.
    ::chmod(file.c_str(), 0755);
    ASSERT_TRUE(PrepareCookieFileForBrowser());
    EXPECT_EQ(ModeOf(file), 0600u);
    ClearCookies();
}
