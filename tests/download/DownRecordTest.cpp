// The download record: what re-runs rely on to skip saved pictures and fetch the rest.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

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

// Two downloads of one album folder at once (two processes, or two records with their own lock
// descriptors) take turns: the second reads what the first recorded, so each picture is fetched
// and recorded once.
TEST_F(DownRecordTest, WritersOfOneAlbumTakeTurnsAndRecordEachPictureOnce)
{
    constexpr int kPictures = 20;
    auto download = [this] {
        CDownRecord rec;
        ASSERT_TRUE(rec.Open(folder, true));
        for (int i = 0; i < kPictures; ++i) {
            const std::u16string url = u"https://h/" + FromUtf8(std::to_string(i));
            if (!rec.SavedName(url).empty())
                continue;
            Put(std::to_string(i) + ".jpg", 10);
            rec.Append(url, FromUtf8(std::to_string(i) + ".jpg"), 10);
        }
        rec.Close();
    };
    std::thread a(download), b(download), c(download);
    a.join();
    b.join();
    c.join();

    std::ifstream in(dir / ToUtf8(kDownRecordName));
    std::map<std::string, int> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            ++lines[line];
    EXPECT_EQ(lines.size(), static_cast<size_t>(kPictures));
    for (const auto& [line, n] : lines)
        EXPECT_EQ(n, 1) << line;
    EXPECT_FALSE(fs::exists(dir / ToUtf8(kAlbumLockName))); // the folder keeps no lock file
}

TEST_F(DownRecordTest, AnotherProcessOnTheAlbumIsWaitedForAndAStopEndsTheWait)
{
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: records a picture and keeps the album until told to let go.
        CDownRecord rec;
        rec.Open(folder, true);
        Put("theirs.jpg", 7);
        rec.Append(u"https://h/theirs", u"theirs.jpg", 7);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        rec.Close();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    // A stop ends the wait: nothing is opened.
    int nBusy = 0;
    CDownRecord rec;
    EXPECT_FALSE(rec.Open(
        folder, true, [] { return true; }, [&] { ++nBusy; }));
    EXPECT_EQ(nBusy, 1);
    EXPECT_FALSE(rec.Append(u"https://h/mine", u"mine.jpg", 1));

    // Without a stop it waits, told once, and then reads what the other process recorded.
    std::atomic<bool> bBusy{false}, bOpened{false};
    std::thread waiter([&] { bOpened = rec.Open(folder, true, {}, [&] { bBusy = true; }); });
    for (int i = 0; i < 500 && !bBusy; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(bBusy.load());
    EXPECT_FALSE(bOpened.load());
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    waiter.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(bOpened.load());
    EXPECT_EQ(rec.SavedName(u"https://h/theirs"), u"theirs.jpg");
    rec.Close();
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}
