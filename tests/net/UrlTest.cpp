/*
 * Checks, row by row, whether SplitUrl accepts an address and how it cuts it into scheme,
 * authority and tail, then that the same split works on UTF-16 text and that UrlWithoutQuery drops
 * everything from the first '?' or '#'.
 */
#include "net/Url.h"

#include <gtest/gtest.h>

#include <string>

// Odd addresses included: the first "://" counts, the authority ends at the first '/', '?' or
// '#', a user part and a port stay in it, and an address without "://" is not split at all.
TEST(Url, SplitsAtTheFirstSchemeMarkAndTheFirstPathQueryOrFragment)
{
    // For a rejected row all three parts are expected empty, so a failed split must leave the
    // fresh parts untouched.
    const struct {
        std::string_view url;
        bool ok;
        std::string_view scheme, authority, tail;
    } cases[] = {
        {"https://Host.test/a/b?q=1#f", true, "https", "Host.test", "/a/b?q=1#f"},
        {"http://u:p@h:8080", true, "http", "u:p@h:8080", ""},
        {"http://[::1]:9/x", true, "http", "[::1]:9", "/x"},
        {"http://h?x=/y", true, "http", "h", "?x=/y"},
        {"http://h#frag/y", true, "http", "h", "#frag/y"},
        {"http:///path", true, "http", "", "/path"},
        {"http://", true, "http", "", ""},
        {"://h/p", true, "", "h", "/p"},
        {"a b://h://x/y", true, "a b", "h:", "//x/y"},
        {"host.test/path", false, "", "", ""},
        {"http:/h/p", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        TUrlParts<char> parts;
        // An ASSERT ends the whole test at the first wrong verdict, skipping later rows and the
        // wide checks.
        ASSERT_EQ(SplitUrl(c.url, parts), c.ok);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.authority, c.authority);
        EXPECT_EQ(parts.tail, c.tail);
    }

    TUrlParts<char16_t> wide;
    // Non-ASCII host and path characters pass through unchanged, with the port left in the
    // authority.
    ASSERT_TRUE(SplitUrl(std::u16string_view(u"https://例え.test:1/路?q"), wide));
    EXPECT_EQ(wide.authority, u"例え.test:1");
    EXPECT_EQ(wide.tail, u"/路?q");

    EXPECT_EQ(UrlWithoutQuery(std::string_view("/a/b?c#d")), "/a/b");
    EXPECT_EQ(UrlWithoutQuery(std::string_view("/a#b?c")), "/a");
    // With neither '?' nor '#', the address comes back whole.
    EXPECT_EQ(UrlWithoutQuery(std::u16string_view(u"http://h/p")), u"http://h/p");
}
