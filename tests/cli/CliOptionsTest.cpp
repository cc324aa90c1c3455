// The command line as getopt users expect it, addresses as given, and text made safe for a
// terminal.

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/CliOptions.h"
#include "cli/CliText.h"
#include "text/StringCtrl.h"

namespace {

struct ST_PARSED {
    CliParse eResult;
    ST_CLIOPTIONS opt;
    std::string strError;
};

ST_PARSED Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "albumora-cli");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    ST_PARSED r;
    r.eResult = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), r.opt, r.strError);
    return r;
}

} // namespace

// Bundled short options and attached values work as getopt's do; long names are matched whole.
TEST(CliOptions, ShortBundlesAttachedValuesAndWholeLongNames)
{
    ST_PARSED r = Parse({"-qofoo", "http://a/", "-ibar"});
    EXPECT_EQ(r.eResult, CliParse::Usage); // -i bar: the file does not exist
    EXPECT_NE(r.strError.find("bar"), std::string::npos) << r.strError;

    r = Parse({"-qo", "out dir", "http://a/"});
    ASSERT_EQ(r.eResult, CliParse::Ok) << r.strError;
    EXPECT_TRUE(r.opt.bQuiet);
    EXPECT_EQ(r.opt.strOutput, u"out dir");

    r = Parse({"-vofoo", "--threads=3", "--", "-q"});
    ASSERT_EQ(r.eResult, CliParse::Ok) << r.strError;
    EXPECT_TRUE(r.opt.bVerbose);
    EXPECT_FALSE(r.opt.bQuiet);
    EXPECT_EQ(r.opt.strOutput, u"foo");
    EXPECT_EQ(r.opt.nThreads, 3);
    EXPECT_EQ(r.opt.vecAddresses, std::vector<std::u16string>{u"-q"});

    EXPECT_EQ(Parse({"-qv", "http://a/"}).eResult, CliParse::Usage); // both, as -q -v
    EXPECT_EQ(Parse({"-Vq"}).eResult, CliParse::Version);

    const struct {
        std::vector<std::string> args;
        std::string strError;
    } bad[] = {
        {{"--out=x", "http://a/"}, "unknown option --out"},
        {{"--thread=3", "http://a/"}, "unknown option --thread"},
        {{"--thread", "3", "http://a/"}, "unknown option --thread"},
        {{"-qx", "http://a/"}, "unknown option -x"},
        {{"--list-only=yes", "http://a/"}, "takes no value"},
        {{"-o"}, "needs a value"},
        {{"--min-size", "500", "--max-size=100", "http://a/"},
         "--min-size 500 KB is larger than --max-size 100 KB"},
    };
    for (const auto& c : bad) {
        r = Parse(c.args);
        EXPECT_EQ(r.eResult, CliParse::Usage) << c.args[0];
        EXPECT_NE(r.strError.find(c.strError), std::string::npos) << c.args[0] << ": " << r.strError;
    }
    // A maximum of 0 is no maximum.
    EXPECT_EQ(Parse({"--min-size", "500", "--max-size", "0", "http://a/"}).eResult, CliParse::Ok);
}

// An -i file may start with a byte-order mark; an address must begin with the scheme.
TEST(CliOptions, AddressFileAndScheme)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("\xEF\xBB\xBFhttp://www.instagram.com/a/\r\n# comment\n\n  https://b/  \nc", f);
    std::rewind(f);
    EXPECT_EQ(ReadAddressLines(f),
              (std::vector<std::u16string>{u"http://www.instagram.com/a/", u"https://b/", u"c"}));
    std::fclose(f);

    EXPECT_TRUE(HasHttpScheme(u"http://www.instagram.com/a/"));
    EXPECT_TRUE(HasHttpScheme(u"https://www.instagram.com/a/"));
    EXPECT_TRUE(HasHttpScheme(u"HTTPS://WWW.INSTAGRAM.COM/A/"));
    for (const char16_t* s :
         {u"www.instagram.com/a?next=http://x", u"xhttp://a/", u"ftp://a/", u"\uFEFFhttp://a/"})
        EXPECT_FALSE(HasHttpScheme(s)) << ToUtf8(s);
}

// Control characters and bidirectional marks of remote text are shown, not obeyed.
TEST(CliText, RemoteTextIsEscapedForTheTerminal)
{
    EXPECT_EQ(TerminalText("风景 café 🌄 ok"), "风景 café 🌄 ok");
    EXPECT_EQ(TerminalText("a\x1B[2Jb\rc\x7F"
                           "d\xC2\x9B"
                           "e"),
              "a\\x1B[2Jb\\x0Dc\\x7Fd\\x9Be");
    EXPECT_EQ(TerminalText("x\xE2\x80\xAEgpj.exe\xE2\x81\xA6y"), "x\\u202Egpj.exe\\u2066y");
    EXPECT_EQ(TerminalText("bad \xFF\xC3"), "bad \\xFF\\xC3");
    // In a JSON line the same characters become \u escapes; the rest stays as written.
    EXPECT_EQ(JsonTerminalSafe("{\"a\":\"x\xE2\x80\xAEy\x7F\xC2\x85 风\"}"),
              "{\"a\":\"x\\u202Ey\\u007F\\u0085 风\"}");

    // Columns by display width: a Chinese label is as wide as its characters look.
    EXPECT_EQ(PadToWidth("失败:", 8), "失败:   ");
    EXPECT_EQ(PadToWidth("failed:", 8), "failed: ");
}
