// Files and folders that hold secrets stay the user's alone, and lists from outside cannot make
// more pieces than their bound.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "text/AtomicFile.h"
#include "text/DataHome.h"
#include "text/StringCtrl.h"

namespace {

struct CScratch {
    std::filesystem::path path;
    CScratch()
    {
        char tmpl[] = "/tmp/albumora-private-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~CScratch() { std::filesystem::remove_all(path); }
};

unsigned ModeOf(const std::filesystem::path& p)
{
    struct stat sb{};
    ::stat(p.c_str(), &sb);
    return sb.st_mode & 07777;
}

} // namespace

// A private write leaves the file 0600 whatever the old file's mode; an ordinary write keeps the
// mode the user gave the old file.
TEST(PrivateFiles, PrivateWriteIsAlways0600)
{
    CScratch dir;
    const std::filesystem::path file = dir.path / "cookies.txt";
    for (unsigned nOld : {0644u, 0666u, 0600u, 0400u}) {
        SCOPED_TRACE(nOld);
        { std::ofstream(file) << "old"; }
        ::chmod(file.c_str(), nOld);
        ASSERT_TRUE(WritePrivateFileAtomic(file.string(), "new", false));
        EXPECT_EQ(ModeOf(file), 0600u);
        std::ifstream in(file);
        std::string s;
        in >> s;
        EXPECT_EQ(s, "new");
    }
    std::filesystem::remove(file);
    ASSERT_TRUE(WritePrivateFileAtomic(file.string(), "first", false));
    EXPECT_EQ(ModeOf(file), 0600u);

    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(file.string(), "other", false));
    EXPECT_EQ(ModeOf(file), 0640u);
}

// The settings folder under the data home is made 0700 (its parents as any folder), and one an
// older run left open to others is closed.
TEST(PrivateFiles, DataHomeIsMade0700)
{
    CScratch dir;
    const ::mode_t old = ::umask(022);
    const std::filesystem::path home = dir.path / "share" / "albumora";
    EXPECT_TRUE(MakeDataHome(home.string()));
    EXPECT_EQ(ModeOf(home), 0700u);
    EXPECT_EQ(ModeOf(home.parent_path()), 0755u);
    ::chmod(home.c_str(), 0755);
    EXPECT_TRUE(MakeDataHome(home.string() + "/"));
    EXPECT_EQ(ModeOf(home), 0700u);
    { std::ofstream(dir.path / "file") << "x"; }
    EXPECT_FALSE(MakeDataHome((dir.path / "file").string()));
    EXPECT_FALSE(MakeDataHome(""));
    ::umask(old);

    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    EXPECT_EQ(DataHome(), dir.path.string() + "/albumora");
    ::unsetenv("XDG_DATA_HOME");
}

TEST(PrivateFiles, SplitRefusesMorePiecesThanItsBound)
{
    struct Case {
        std::string text;
        size_t nMax;
        int nResult;
        size_t nPieces;
    } cases[] = {
        {"a|b|c", 3, 2, 3},
        {"a|b|c|d", 3, -1, 0},
        {"abc", 1, 0, 0},          // no separator: no pieces, as ever
        {std::string(100000, '|'), 1024, -1, 0},
        {"a|b", SIZE_MAX, 1, 2},
    };
    for (const Case& k : cases) {
        std::vector<std::string> out{"stale"};
        EXPECT_EQ(SplitAll(k.text, std::string("|"), out, k.nMax), k.nResult) << k.text.substr(0, 20);
        EXPECT_EQ(out.size(), k.nPieces);
        std::vector<std::u16string> out16;
        EXPECT_EQ(SplitAll(FromUtf8(k.text), std::u16string(u"|"), out16, k.nMax), k.nResult);
    }
}
