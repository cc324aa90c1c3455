#include "text/Ascii.h"

#include <gtest/gtest.h>

// Only A-Z fold: accented and full-width letters, and bytes of UTF-8 sequences, stay as they are
// whatever the locale, so a name never matches a different one.
TEST(Ascii, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(LowerAscii(std::string_view("Content-Type: IMAGE/JPEG")), "content-type: image/jpeg");
    EXPECT_EQ(LowerAscii(std::u16string_view(u"ÄBC@[`{Ｚ")), u"Äbc@[`{Ｚ");
    EXPECT_EQ(LowerAscii(std::string_view("\xC3\x84Z")), "\xC3\x84z");

    struct Case {
        std::u16string_view a, b;
        bool equal;
    } const cases[] = {
        {u"", u"", true},    {u"TRUE", u"true", true}, {u"Abc", u"abC", true}, {u"abc", u"abcd", false},
        {u"Ä", u"ä", false}, {u"@", u"`", false},      {u"[", u"{", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCaseAscii(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsNoCaseAscii(c.b, c.a), c.equal);
    }
    EXPECT_TRUE(StartsWithNoCaseAscii(std::string_view("Set-Cookie: a=b"), "set-cookie:"));
    EXPECT_FALSE(StartsWithNoCaseAscii(std::string_view("Set-Cook"), "set-cookie:"));
    EXPECT_TRUE(StartsWithNoCaseAscii(std::u16string_view(u"HTTPS://x"), u"https://"));
}
