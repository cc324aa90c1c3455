// The download record: what re-runs rely on to skip saved pictures and fetch the rest.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "download/DownRecord.h"
#include "text/StringCtrl.h"

namespace fs = std::filesystem;

namespace {

struct DownRecordTest : ::testing::Test {
    fs::path dir;
    std::u16string folder;
    void SetUp() override
    {
        char tmpl[] = "/tmp/albumora-record-XXXXXX";
        dir = ::mkdtemp(tmpl);
        folder = FromUtf8(dir.string() + "/");
    }
    void TearDown() override { fs::remove_all(dir); }
    void Put(const std::string& name, size_t size)
    {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
    }
};

} // namespace

TEST_F(DownRecordTest, ReRunFindsOnlyPicturesStillOnDiskAsRecorded)
{
    Put("a.jpg", 10);
    Put("b.jpg", 20);
    Put("c.jpg", 30);
    {
        CDownRecord rec;
        rec.Open(folder, true);
        EXPECT_TRUE(rec.Append(u"http://h/a.jpg\r\nhttp://alt/a.jpg", u"a.jpg", 10));
        EXPECT_TRUE(rec.Append(u"http://h/b.jpg", u"b.jpg", 20));
        EXPECT_TRUE(rec.Append(u"http://h/c.jpg", u"c.jpg", 99)); // size on disk differs
        EXPECT_TRUE(rec.Append(u"http://h/tab\there", u"名 字.png", 0));
        // A later line for the same address wins (a rename by the format fix).
        EXPECT_TRUE(rec.Append(u"http://h/b.jpg", u"b.png", 20));
    }
    fs::rename(dir / "b.jpg", dir / "b.png");
    CDownRecord rec;
    rec.Open(folder, true);
    EXPECT_EQ(rec.SavedName(u"http://h/a.jpg\r\nhttp://other/a.jpg"), u"a.jpg");
    EXPECT_EQ(rec.SavedName(u"http://h/b.jpg"), u"b.png");
    EXPECT_EQ(rec.SavedName(u"http://h/c.jpg"), u"");     // truncated or replaced: fetch again
    EXPECT_EQ(rec.SavedName(u"http://h/tab\there"), u""); // the file is gone
    EXPECT_EQ(rec.SavedName(u"http://h/new.jpg"), u"");
    // --redownload: the lines are ignored.
    rec.Open(folder, false);
    EXPECT_EQ(rec.SavedName(u"http://h/a.jpg"), u"");
}

TEST_F(DownRecordTest, TornAndHostileLinesAreSkipped)
{
    Put("ok.jpg", 5);
    Put("next.jpg", 7);
    fs::create_directory(dir / "sub");
    std::ofstream(dir / ".albumora-record", std::ios::binary) << "# header\n"
                                                              << "5\tok.jpg\thttp://h/ok.jpg\n"
                                                              << "x5\tok.jpg\thttp://h/bad-size\n"
                                                              << "5\t../ok.jpg\thttp://h/escape\n"
                                                              << "5\tsub/ok.jpg\thttp://h/slash\n"
                                                              << "7\tnext.j"; // torn by a crash
    {
        CDownRecord rec;
        rec.Open(folder, true);
        EXPECT_EQ(rec.SavedName(u"http://h/ok.jpg"), u"ok.jpg");
        EXPECT_EQ(rec.SavedName(u"http://h/bad-size"), u"");
        EXPECT_EQ(rec.SavedName(u"http://h/escape"), u"");
        EXPECT_EQ(rec.SavedName(u"http://h/slash"), u"");
        // The next line is appended after the torn one, not glued to it.
        EXPECT_TRUE(rec.Append(u"http://h/next.jpg", u"next.jpg", 7));
    }
    CDownRecord rec;
    rec.Open(folder, true);
    EXPECT_EQ(rec.SavedName(u"http://h/next.jpg"), u"next.jpg");
    EXPECT_EQ(CDownRecord::UnescapeField(CDownRecord::EscapeField("a\\b\tc\r\nd")), "a\\b\tc\r\nd");
}
