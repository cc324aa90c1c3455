// Running albumora-cli again over the same folder, through outages and failures: nothing saved
// before is lost or changed, and the exit status tells what is on disk.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <map>

#include "E2eSupport.h"

using namespace e2e;

namespace {

// Every file of a folder by name with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

int PictureRequests(const Service& svc)
{
    const std::string log = svc.Admin("requests?kind=picture");
    int n = 0;
    for (size_t p = log.find("\"kind\": \"picture\""); p != std::string::npos;
         p = log.find("\"kind\": \"picture\"", p + 1))
        ++n;
    return n;
}

// A settings folder whose retries wait only a moment, so an outage test does not take minutes.
void ShortRetryWaits(const Cli& cli)
{
    std::ofstream(cli.Settings() / "下载器扩展设置.ini")
        << "[Instagram]\n站点根地址=http://www.instagram.com\n[下载]\n重试等待毫秒=20\n";
}

bool Config(const Service& svc, const std::string& query)
{
    return !svc.Admin("config?" + query).empty() && !svc.Admin("reset").empty();
}

} // namespace

// An outage on a re-run (every picture answers 503) never touches what an earlier run saved: not
// the pictures, not the marker. A folder from before the record existed is re-fetched, and fails.
TEST(Rerun, OutageLeavesEveryEarlierFileByteIdentical)
{
    Service svc({"--posts", "10", "--first-page", "10", "--videos", "1"});
    Cli cli(svc);
    ShortRetryWaits(cli);
    ASSERT_EQ(cli.Run({"--no-fix-format"}).nExit, 0);
    const fs::path album = cli.Out() / "sample_user";
    fs::remove(album / ".albumora-record");
    const auto before = Snapshot(album);
    ASSERT_EQ(before.size(), 11u); // 10 pictures and the marker

    ASSERT_TRUE(Config(svc, "error_rate=100&error_status=503"));
    CliRun r = cli.Run({"--no-fix-format"});
    EXPECT_NE(r.nExit, 0) << r.strOut << r.strErr;
    auto after = Snapshot(album);
    after.erase(".albumora-record");
    EXPECT_EQ(after, before);
    EXPECT_GE(PictureRequests(svc), 9 * 4); // every picture (nine and a video) had its retries
}

// After a complete run a re-run fetches no picture again, even during an outage.
TEST(Rerun, CompleteAlbumIsNotFetchedAgain)
{
    Service svc({"--posts", "8", "--first-page", "8"});
    Cli cli(svc);
    ShortRetryWaits(cli);
    ASSERT_EQ(cli.Run({}).nExit, 0);
    const auto before = Snapshot(cli.Out() / "sample_user");

    ASSERT_TRUE(Config(svc, "error_rate=100&error_status=503"));
    CliRun r = cli.Run({});
    EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(PictureRequests(svc), 0);
    EXPECT_EQ(Snapshot(cli.Out() / "sample_user"), before);
}

// New posts without captions get the numbered names older posts already have: the older pictures
// stay, the new ones take free names.
TEST(Rerun, NewPostsWithEmptyCaptionsKeepOlderPictures)
{
    Service svc({"--posts", "6", "--first-page", "6", "--captions", "empty"});
    Cli cli(svc);
    ASSERT_EQ(cli.Run({}).nExit, 0);
    const fs::path album = cli.Out() / "sample_user";
    const auto before = Snapshot(album);

    ASSERT_FALSE(svc.Admin("add-posts?n=3").empty());
    ASSERT_FALSE(svc.Admin("reset").empty());
    CliRun r = cli.Run({"--skip-downloaded"});
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(PictureRequests(svc), 3);
    const auto after = Snapshot(album);
    for (const auto& [name, bytes] : before) {
        if (name == ".albumora-record" || name == "pic.nvx")
            continue;
        EXPECT_EQ(after.count(name) ? after.at(name) : "(missing)", bytes) << name;
    }
    EXPECT_EQ(after.size(), before.size() + 3);
}

// A run in which pictures failed leaves the marker where it was, so the next run that stops at the
// marker fetches them; once they are saved the marker moves.
TEST(Rerun, FailedPicturesDoNotMoveTheMarker)
{
    Service svc({"--posts", "5", "--first-page", "5"});
    Cli cli(svc);
    ShortRetryWaits(cli);
    ASSERT_EQ(cli.Run({}).nExit, 0);
    const fs::path album = cli.Out() / "sample_user";
    const std::string mark = ReadFile(album / "pic.nvx");

    ASSERT_FALSE(svc.Admin("add-posts?n=3").empty());
    ASSERT_TRUE(Config(svc, "error_rate=100&error_status=502"));
    CliRun r = cli.Run({"--skip-downloaded"});
    EXPECT_NE(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(ReadFile(album / "pic.nvx"), mark);

    ASSERT_TRUE(Config(svc, "error_rate=0"));
    r = cli.Run({"--skip-downloaded"});
    EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    EXPECT_EQ(PictureRequests(svc), 3);
    EXPECT_NE(ReadFile(album / "pic.nvx"), mark);
    auto files = Snapshot(album);
    EXPECT_EQ(files.size(), 8u + 2u); // 8 pictures, the record and the marker
}

// A full disk ends the album at once with a clear message; what is on disk is whole.
TEST(Rerun, FullDiskStopsTheAlbumAtOnce)
{
    TempDir mnt;
    if (::mount("tmpfs", mnt.path.c_str(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    Service svc({"--posts", "30", "--first-page", "30", "--pic-min-kb", "40", "--pic-max-kb", "60"});
    Cli cli(svc);
    ShortRetryWaits(cli);
    CliRun r = cli.Run({"-o", mnt.path.string(), "--threads", "2"});
    const fs::path album = mnt.path / "sample_user";
    std::map<std::string, std::string> files;
    if (fs::exists(album))
        files = Snapshot(album);
    ::umount2(mnt.path.c_str(), MNT_DETACH);
    EXPECT_EQ(r.nExit, 3) << r.strOut << r.strErr;
    EXPECT_NE(r.strErr.find("saving stopped: disk full"), std::string::npos) << r.strErr;
    EXPECT_LT(PictureRequests(svc), 15) << "the album should stop at the first full-disk failure";
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(name.rfind(".albumora-", 0) == 0 && name != ".albumora-record", false) << name;
}
