// Cutting the service's texts without a network: pages, post views and picture addresses.

#include <gtest/gtest.h>

#include "SitesTestSupport.h"
#include "sites/InstagramPage.h"

namespace {

// One line per page and per post, so a table row shows everything the enumeration reads.
std::string Describe(const ST_IGPAGE& page)
{
    // The header line shows the syntax-error flag, cursor, owner id and bSplit flag, with nothing
    // after '=' for an empty field, so an empty cursor ("cursor=") and the literal null cursor
    // ("cursor=null") read differently in the table.
    std::string s = (page.bSyntaxError ? "syntax error" : "ok") + std::string(" cursor=") +
                    ToUtf8(page.strCursor) + " owner=" + ToUtf8(page.strOwnerId) +
                    (page.bSplit ? " split" : " unsplit");
    // Each post adds one line, id|code|caption|picture, with "|video" only when bVideo is set; a
    // post without a picture address therefore ends in a bare '|'.
    for (const ST_IGPOST& p : page.vecPosts)
        s += "\n" + ToUtf8(p.strId) + "|" + ToUtf8(p.strCode) + "|" + ToUtf8(p.strCaption) + "|" +
             ToUtf8(p.strPicture) + (p.bVideo ? "|video" : "");
    return s;
}

// Puts a media object inside a script assignment in an HTML page, so the parser is checked on page
// markup as well as on a bare JSON answer.
std::string ProfileHtml(const std::string& media)
{
    return "<!DOCTYPE html><html><head><title>alice</title></head><body><script>window._sharedData = "
           "{\"entry_data\": {\"ProfilePage\": [{\"user\": {\"username\": \"alice\", \"media\": " +
           media + "}}]}};</script></body></html>";
}

} // namespace

// Each row compares the whole Describe text, so any field read wrongly, or any post gained or
// lost, fails that row by name.
TEST(ParseInstagramPage, ReadsWhatTheEnumerationNeedsFromEveryKindOfPage)
{
    // The same media object feeds the profile page and the query answer, so those two rows must
    // give identical text.
    const std::string two = Page(
        "42", "AQ9",
        {Node("1", "A", "one", "http://cdn.test/1.jpg"), Node("2", "B", "two", "http://cdn.test/2.jpg")});
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"profile page", ProfileHtml(two),
         "ok cursor=AQ9 owner=42 split\n1|A|one|http://cdn.test/1.jpg\n2|B|two|http://cdn.test/2.jpg"},
        {"query answer", "{\"media\": " + two + ", \"status\": \"ok\"}",
         "ok cursor=AQ9 owner=42 split\n1|A|one|http://cdn.test/1.jpg\n2|B|two|http://cdn.test/2.jpg"},
        {"last page, empty cursor",
         Page("42", "", {Node("7", "G", "", "http://c/7.jpg"), Node("8", "H", "", "http://c/8.jpg")}),
         "ok cursor= owner=42 split\n7|G||http://c/7.jpg\n8|H||http://c/8.jpg"},
        {"last page, null cursor",
         "{\"media\": {\"page_info\": {\"end_cursor\": null, \"has_next_page\": false}, \"nodes\": []}}",
         "ok cursor=null owner= unsplit"},
        {"a single post is still a post", Page("42", "C", {Node("1", "A", "x", "http://c/1.jpg")}),
         "ok cursor=C owner=42 split\n1|A|x|http://c/1.jpg"},
        {"syntax error", "{\"message\": \"syntax error\", \"status\": \"fail\"}",
         "syntax error cursor= owner= unsplit"},
        {"the marker at the very start does not count", "\"syntax error\"", "ok cursor= owner= unsplit"},
        {"escaped captions: \\u decoded, cut at an escaped quote",
         Page("42", "C",
              {Node("1", "A", "caf\\u00e9 \\ud83c\\udf04", "http://c/1.jpg"),
               Node("2", "B", "She said \\\"hi\\\"", "http://c/2.jpg")}),
         "ok cursor=C owner=42 split\n1|A|café 🌄|http://c/1.jpg\n2|B|She said \\|http://c/2.jpg"},
        {"videos and pictures without an address",
         Page("42", "C",
              {Node("1", "V", "clip", "http:\\/\\/c\\/poster.jpg", true), Node("2", "N", "none", "")}),
         "ok cursor=C owner=42 split\n1|V|clip|http:\\/\\/c\\/poster.jpg|video\n2|N|none|"},
        {"empty text", "", "ok cursor= owner= unsplit"},
        {"no markers at all", "<html>Sorry, this page isn't available.</html>", "ok cursor= owner= unsplit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(ParseInstagramPage(FromUtf8(c.text))), c.want) << c.name;
}

TEST(InstagramVideoAddress, TakesOnlyAddressesLongerThanTenCharacters)
{
    // Only the first row yields an address; a short video_url, an empty one and a view without the
    // key all give an empty string.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"{\"media\": {\"video_url\": \"http://cdn.test/v1.mp4\"}}", u"http://cdn.test/v1.mp4"},
        {u"{\"media\": {\"video_url\": \"http://x/\"}}", u""}, // 10 characters: the poster stays
        {u"{\"media\": {\"video_url\": \"\"}}", u""},
        {u"{\"media\": {\"display_src\": \"http://cdn.test/p.jpg\"}}", u""},
    };
    for (const auto& [view, want] : cases)
        EXPECT_EQ(InstagramVideoAddress(view), want) << ToUtf8(view);
}

// With source 1, escaped slashes are undone and s640x640 becomes s1080x1080; a name ending in
// _n.jpg becomes .png, while a.jpg is kept. Text up to a leading ":" is dropped.
TEST(InstagramPictureAddress, RewritesSizeNameAndTheFormerHost)
{
    // Host that replaces scontent.cdninstagram.com under source 0, where the hphotos- folder also
    // gains "ak-"; other hosts such as other.test pass unchanged.
    const std::u16string former = u"http://photos-a.ak.instagram.com";
    const struct {
        const char16_t* in;
        uint8_t bySource;
        const char16_t* want;
    } cases[] = {
        {u"http:\\/\\/cdn.test\\/s640x640\\/a_n.jpg", 1, u"http://cdn.test/s1080x1080/a_n.png"},
        {u"http://cdn.test/a.jpg", 1, u"http://cdn.test/a.jpg"},
        {u"junk\":\"http://cdn.test/b_n.jpg", 1, u"http://cdn.test/b_n.png"},
        {u"https://scontent.cdninstagram.com/hphotos-xaf1/s640x640/x_n.jpg", 1,
         u"https://scontent.cdninstagram.com/hphotos-xaf1/s1080x1080/x_n.png"},
        {u"https://scontent.cdninstagram.com/hphotos-xaf1/s640x640/x_n.jpg", 0,
         u"http://photos-a.ak.instagram.com/hphotos-ak-xaf1/s1080x1080/x_n.png"},
        {u"http://other.test/y.jpg", 0, u"http://other.test/y.jpg"},
    };
    // The same input runs once with source 1 and once with source 0, so the expected host differs
    // only by bySource.
    for (const auto& c : cases)
        EXPECT_EQ(InstagramPictureAddress(c.in, former, c.bySource), c.want) << ToUtf8(c.in);
}
