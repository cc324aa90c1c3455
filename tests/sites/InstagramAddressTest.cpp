// What an address names, the page each kind opens on the web root, and the album each becomes.

#include <gtest/gtest.h>

#include "sites/InstagramAddress.h"
#include "text/StringCtrl.h"

namespace {

const char* KindName(EIgKind e)
{
    switch (e) {
    case EIgKind::None:
        return "None";
    case EIgKind::Profile:
        return "Profile";
    case EIgKind::Post:
        return "Post";
    case EIgKind::Reel:
        return "Reel";
    case EIgKind::ReelsTab:
        return "ReelsTab";
    case EIgKind::TaggedTab:
        return "TaggedTab";
    case EIgKind::Stories:
        return "Stories";
    case EIgKind::Highlight:
        return "Highlight";
    }
    return "?";
}

} // namespace

TEST(ClassifyInstagramAddress, KindAndKeyFromATable)
{
    struct Case {
        const char16_t* pszUrl;
        EIgKind eKind;
        const char16_t* pszKey; // name, code or id
    };
    const Case cases[] = {
        // Profiles, with and without www, slash, query, fragment, scheme.
        {u"https://www.instagram.com/demo_user/", EIgKind::Profile, u"demo_user"},
        {u"https://instagram.com/demo.user", EIgKind::Profile, u"demo.user"},
        {u"http://127.0.0.1:8080/Demo_User/?hl=en#top", EIgKind::Profile, u"Demo_User"},
        {u"www.instagram.com/demo_user", EIgKind::Profile, u"demo_user"},
        {u"  https://www.instagram.com/demo_user/  ", EIgKind::Profile, u"demo_user"},
        // Posts and reels: the code keeps its case, the keyword has any.
        {u"https://www.instagram.com/p/CxYz-12_a/", EIgKind::Post, u"CxYz-12_a"},
        {u"https://www.instagram.com/P/CxYz/?img_index=2", EIgKind::Post, u"CxYz"},
        {u"https://www.instagram.com/reel/DaBc9/", EIgKind::Reel, u"DaBc9"},
        {u"https://www.instagram.com/reel/DaBc9", EIgKind::Reel, u"DaBc9"},
        // The owner's form names the one post or reel, not the profile.
        {u"https://www.instagram.com/demo_user/p/CxYz/", EIgKind::Post, u"CxYz"},
        {u"https://www.instagram.com/demo_user/reel/DaBc9/?igsh=x", EIgKind::Reel, u"DaBc9"},
        {u"https://www.instagram.com/demo_user/p/", EIgKind::Profile, u"demo_user"},
        // Scheme and host in any letter case; a profile on the web root's own host; the host
        // written as a folder (the stand-in's direct form).
        {u"HTTPS://WWW.INSTAGRAM.COM/Demo_User/", EIgKind::Profile, u"Demo_User"},
        {u"http://127.0.0.1:8080/demo_user/", EIgKind::Profile, u"demo_user"},
        {u"http://127.0.0.1:8080/www.instagram.com/demo_user", EIgKind::Profile, u"demo_user"},
        {u"https://www.instagram.com/shop.com/", EIgKind::Profile, u"shop.com"},
        // Tabs.
        {u"https://www.instagram.com/demo_user/reels/", EIgKind::ReelsTab, u"demo_user"},
        {u"https://www.instagram.com/demo_user/REELS", EIgKind::ReelsTab, u"demo_user"},
        {u"https://www.instagram.com/demo_user/tagged/?x=1", EIgKind::TaggedTab, u"demo_user"},
        // Stories, the viewer's own address, highlights.
        {u"https://www.instagram.com/stories/demo_user/", EIgKind::Stories, u"demo_user"},
        {u"https://www.instagram.com/stories/demo_user/3300000000000000001/", EIgKind::Stories, u"demo_user"},
        {u"https://www.instagram.com/stories/highlights/17900000000000001/", EIgKind::Highlight,
         u"17900000000000001"},
        {u"https://www.instagram.com/Stories/Highlights/17900000000000001", EIgKind::Highlight,
         u"17900000000000001"},
        // Reserved names, missing keys, junk.
        {u"https://www.instagram.com/", EIgKind::None, u""},
        {u"https://www.instagram.com/explore/", EIgKind::None, u""},
        {u"https://www.instagram.com/accounts/login/?next=/demo_user/", EIgKind::None, u""},
        {u"https://www.instagram.com/challenge/", EIgKind::None, u""},
        {u"https://www.instagram.com/reels/", EIgKind::None, u""},
        {u"https://www.instagram.com/p/", EIgKind::None, u""},
        {u"https://www.instagram.com/p/bad%20code/", EIgKind::None, u""},
        {u"https://www.instagram.com/stories/", EIgKind::None, u""},
        {u"https://www.instagram.com/stories/highlights/", EIgKind::None, u""},
        {u"https://www.instagram.com/stories/highlights/abc/", EIgKind::None, u""},
        {u"https://www.instagram.com/a:b/", EIgKind::None, u""},
        {u"https://www.instagram.com/名字/", EIgKind::None, u""},
        {u"not an address", EIgKind::None, u""},
        {u"", EIgKind::None, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pszUrl));
        const ST_IGADDRESS a = ClassifyInstagramAddress(c.pszUrl);
        EXPECT_STREQ(KindName(a.eKind), KindName(c.eKind));
        EXPECT_EQ(a.strName + a.strCode + a.strId, std::u16string(c.pszKey));
    }
}

// Each kind opens its own page on the web root, whatever host was typed, and the classifier reads
// that page back as the same page; a post and a reel of one code are one page.
TEST(InstagramPageUrl, EveryKindRoundTripsOnTheWebRoot)
{
    const std::u16string kRoot = u"http://127.0.0.1:9000";
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"https://www.instagram.com/demo_user", u"/demo_user/"},
        {u"https://www.instagram.com/p/Cx1/", u"/p/Cx1/"},
        {u"https://www.instagram.com/reel/Dr2", u"/reel/Dr2/"},
        {u"https://www.instagram.com/demo_user/reels", u"/demo_user/reels/"},
        {u"https://www.instagram.com/demo_user/tagged/", u"/demo_user/tagged/"},
        {u"https://www.instagram.com/stories/demo_user/123/", u"/stories/demo_user/"},
        {u"https://www.instagram.com/stories/highlights/17900000000000002/",
         u"/stories/highlights/17900000000000002/"},
    };
    for (const auto& [typed, path] : cases) {
        SCOPED_TRACE(ToUtf8(typed));
        const ST_IGADDRESS a = ClassifyInstagramAddress(typed);
        const std::u16string strPage = InstagramPageUrl(kRoot, a);
        EXPECT_EQ(strPage, kRoot + path);
        EXPECT_TRUE(SameInstagramPage(ClassifyInstagramAddress(strPage), a));
    }
    EXPECT_TRUE(
        SameInstagramPage(ClassifyInstagramAddress(u"/p/Cx1/"), ClassifyInstagramAddress(u"/reel/Cx1/")));
    EXPECT_FALSE(
        SameInstagramPage(ClassifyInstagramAddress(u"/p/Cx1/"), ClassifyInstagramAddress(u"/p/cx1/")));
    EXPECT_TRUE(SameInstagramPage(ClassifyInstagramAddress(u"/Demo_User/reels/"),
                                  ClassifyInstagramAddress(u"/demo_user/reels")));
    EXPECT_FALSE(SameInstagramPage(ClassifyInstagramAddress(u"/demo_user/reels/"),
                                   ClassifyInstagramAddress(u"/demo_user/")));
    EXPECT_FALSE(SameInstagramPage(ST_IGADDRESS{}, ST_IGADDRESS{}));
    EXPECT_EQ(InstagramPageUrl(kRoot, ST_IGADDRESS{}), u"");
}

// The album names: what the address gives at once, and what only the collected page can give (a
// post's owner, a highlight's owner and title), with stand-ins until then.
TEST(InstagramAlbumName, EachKindsName)
{
    std::tm tmDay{};
    tmDay.tm_year = 2026 - 1900;
    tmDay.tm_mon = 11;
    tmDay.tm_mday = 13;
    tmDay.tm_hour = 12;
    tmDay.tm_isdst = -1;
    const std::time_t tRun = std::mktime(&tmDay); // noon, local time
    struct Case {
        const char16_t *pszUrl, *pszOwner, *pszTitle, *pszName;
    };
    const Case cases[] = {
        {u"/demo_user/", u"", u"", u"demo_user"},
        {u"/p/Cx1/", u"friend.one", u"", u"friend.one"},
        {u"/reel/Dr2/", u"", u"", u"Dr2"},
        {u"/demo_user/reels/", u"", u"", u"demo_user reels"},
        {u"/demo_user/tagged/", u"someone", u"", u"demo_user tagged"},
        {u"/stories/demo_user/", u"", u"", u"demo_user stories 2026-12-13"},
        {u"/stories/highlights/179/", u"demo_user", u"Summer/Trip", u"demo_user highlight Summer/Trip"},
        {u"/stories/highlights/179/", u"demo_user", u"", u"demo_user highlight 179"},
        {u"/stories/highlights/179/", u"", u"", u"highlight 179"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pszUrl));
        EXPECT_EQ(InstagramAlbumName(ClassifyInstagramAddress(c.pszUrl), c.pszOwner, c.pszTitle, tRun),
                  std::u16string(c.pszName));
    }
}
