// The post's sidecar and embedded metadata at the file level: what the sidecar holds, that an
// unchanged one is not rewritten and a file of that name that is not ours is never replaced, and
// that a JPEG the library refuses is left as it came.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "download/PostMeta.h"

namespace fs = std::filesystem;

namespace {

struct CDir {
    fs::path path;
    CDir()
    {
        char tmpl[] = "/tmp/albumora-postmeta-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~CDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

ino_t Inode(const fs::path& p)
{
    struct stat sb {};
    ::stat(p.c_str(), &sb);
    return sb.st_ino;
}

ST_POSTINFO Post()
{
    ST_POSTINFO p;
    p.strPostUrl = u"https://www.instagram.com/p/Cx1/";
    p.strCode = u"Cx1";
    p.strOwner = u"someone";
    p.nTakenAt = 1480000000;
    p.strCaption = u"海边 \"quoted\"\nline two";
    p.nPlace = 2;
    p.nPlaces = 3;
    p.strMediaUrl = u"https://cdn.example/v/1.jpg";
    p.nWidth = 1080;
    p.nHeight = 1350;
    return p;
}

} // namespace

TEST(PostMeta, SidecarHoldsThePostAndIsWrittenOnlyWhenItChanges)
{
    CDir dir;
    const std::u16string pic = std::u16string(dir.path.u16string()) + u"/a.jpg";
    const fs::path side = dir.path / "a.jpg.json";
    ASSERT_TRUE(WritePostSidecar(pic, Post()));
    const auto j = nlohmann::json::parse(Read(side));
    EXPECT_EQ(j["post_url"], "https://www.instagram.com/p/Cx1/");
    EXPECT_EQ(j["taken_at"], "2016-11-24T15:06:40Z");
    EXPECT_EQ(j["caption"], "海边 \"quoted\"\nline two");
    EXPECT_EQ(j["carousel_index"], 2);
    EXPECT_EQ(j["carousel_count"], 3);
    EXPECT_EQ(j["width"], 1080);
    EXPECT_EQ(j["is_video"], false);

    // Unchanged: the same file stays (same inode); changed: replaced whole.
    const ino_t ino = Inode(side);
    ASSERT_TRUE(WritePostSidecar(pic, Post()));
    EXPECT_EQ(Inode(side), ino);
    ST_POSTINFO single = Post();
    single.nPlace = single.nPlaces = 0;
    single.nTakenAt = 0;
    ASSERT_TRUE(WritePostSidecar(pic, single));
    const auto k = nlohmann::json::parse(Read(side));
    EXPECT_TRUE(k["carousel_index"].is_null());
    EXPECT_TRUE(k["taken_at"].is_null());

    // A file of that name the user keeps is not ours to replace.
    std::ofstream(dir.path / "b.jpg.json") << "my notes";
    EXPECT_FALSE(WritePostSidecar(std::u16string(dir.path.u16string()) + u"/b.jpg", Post()));
    EXPECT_EQ(Read(dir.path / "b.jpg.json"), "my notes");
}

TEST(PostMeta, EmbedLeavesWhatItCannotRewriteAsItCame)
{
    for (const std::string& bytes : {std::string("\x89PNG\r\n\x1a\n rest", 14),
                                     std::string("\xFF\xD8\xFF garbage", 11), std::string()}) {
        std::string copy = bytes;
        EXPECT_FALSE(EmbedPostMeta(copy, Post()));
        EXPECT_EQ(copy, bytes);
    }
}
