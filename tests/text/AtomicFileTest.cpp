// The one file writer: nothing torn, nothing replaced that must stay, no left-over temporary file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "text/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

struct AtomicFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/albumora-atomic-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    std::string Keep(const std::string& name, const std::string& bytes, CAtomicFile::EKeep& k)
    {
        CAtomicFile f;
        EXPECT_TRUE(f.Create((dir / name).string()));
        EXPECT_TRUE(f.Write(bytes));
        std::string final;
        k = f.CommitKeepExisting(false, final);
        return final;
    }
    size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

} // namespace

TEST_F(AtomicFileTest, KeepExistingNeverReplacesADifferentFile)
{
    CAtomicFile::EKeep k;
    // A free name takes the file.
    EXPECT_EQ(Keep("a.jpg", "one", k), (dir / "a.jpg").string());
    EXPECT_EQ(k, CAtomicFile::EKeep::Saved);
    // The same bytes again: the old file stays untouched, nothing new appears.
    const auto mtime = fs::last_write_time(dir / "a.jpg");
    EXPECT_EQ(Keep("a.jpg", "one", k), (dir / "a.jpg").string());
    EXPECT_EQ(k, CAtomicFile::EKeep::Identical);
    EXPECT_EQ(fs::last_write_time(dir / "a.jpg"), mtime);
    // Other bytes: the next free numbered name, the old file as it was.
    Put(dir / "a(1).jpg", "taken");
    EXPECT_EQ(Keep("a.jpg", "two", k), (dir / "a(2).jpg").string());
    EXPECT_EQ(k, CAtomicFile::EKeep::Saved);
    EXPECT_EQ(Read(dir / "a.jpg"), "one");
    EXPECT_EQ(Read(dir / "a(1).jpg"), "taken");
    EXPECT_EQ(Read(dir / "a(2).jpg"), "two");
    EXPECT_EQ(Entries(), 3u) << "no temporary file may be left";
}

TEST_F(AtomicFileTest, ReplaceAndFailureLeaveNoTornOrTemporaryFile)
{
    Put(dir / "soft.dat", "old");
    EXPECT_TRUE(WriteFileAtomic((dir / "soft.dat").string(), "new", true));
    EXPECT_EQ(Read(dir / "soft.dat"), "new");
    // A folder that does not exist: false, and nothing anywhere.
    EXPECT_FALSE(WriteFileAtomic((dir / "missing" / "x").string(), "data"));
    // A discarded write leaves the old file.
    {
        CAtomicFile f;
        ASSERT_TRUE(f.Create((dir / "soft.dat").string()));
        f.Write("half");
    }
    EXPECT_EQ(Read(dir / "soft.dat"), "new");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, StalePartsGoButALiveWritersStays)
{
    Put(dir / ".albumora-deadbeef00000000.part", "left by a killed run");
    Put(dir / ".albumora-1234-5.tmp", "left too");
    Put(dir / "keep.part", "not ours");
    CAtomicFile live;
    ASSERT_TRUE(live.Create((dir / "pic.jpg").string()));
    ASSERT_TRUE(live.Write("in flight"));
    EXPECT_EQ(RemoveStaleParts(dir.string()), 2);
    EXPECT_EQ(Entries(), 2u); // keep.part and the live writer's file
    std::string final;
    EXPECT_EQ(live.CommitKeepExisting(false, final), CAtomicFile::EKeep::Saved);
    EXPECT_EQ(Read(dir / "pic.jpg"), "in flight");
}

TEST(NumberedPath, CountersFitOneNameWithoutSplittingACharacter)
{
    EXPECT_EQ(NumberedPath("/a/b.c/name.jpg", 3), "/a/b.c/name(3).jpg");
    EXPECT_EQ(NumberedPath("/a/noext", 1), "/a/noext(1)");
    EXPECT_EQ(NumberedPath("/a/.hidden", 2), "/a/.hidden(2)");
    // 100 three-byte characters (300 bytes): cut to whole characters within 255 bytes in all.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "长";
    const std::string cut = NumberedPath("/d/" + wide + ".jpg", 12);
    const std::string name = cut.substr(3);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 8), "(12).jpg");
    EXPECT_EQ((name.size() - 8) % 3, 0u);
}
