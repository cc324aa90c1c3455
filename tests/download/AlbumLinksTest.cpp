// Links planted in an album folder under the names of the files the program keeps there (record,
// lock, marker, captions, list) are never written through: their targets stay as they were, each
// link is named once, and the pictures are saved as always. A folder of another user's is not
// saved into at all.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "DownTestSupport.h"
#include "download/DownList.h"
#include "support/LoopbackServer.h"

namespace {

std::string Picture(int nSeed)
{
    std::string s(3000, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(nSeed) * 7) % 251);
    s[0] = '\x89';
    s[1] = 'P';
    return s;
}

class AlbumLinksTest : public DownFixture {
  protected:
    LoopbackServer srv{[](LoopbackConn& c) {
        for (std::string head; !(head = c.ReadRequest()).empty();) {
            const std::string body = Picture(head.find("GET /b.jpg") == 0 ? 2 : 1);
            c.Send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
        }
    }};
    std::vector<std::u16string> Urls() { return {srv.Url16("/a.jpg"), srv.Url16("/b.jpg")}; }
    std::vector<std::u16string> Notices()
    {
        std::vector<std::u16string> v;
        for (const auto& c : hooks.CallsNamed("MessageBox"))
            v.push_back(c.strText);
        return v;
    }
};

bool IsLink(const fs::path& p)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

} // namespace

TEST_F(AlbumLinksTest, PlantedLinksAreNotWrittenThroughAndThePicturesAreSaved)
{
    const int a = AddAlbum(u"Trip");
    Set().wFlags |= SSF_ORIGNAME_FILE; // the captions file too
    const fs::path album = m_dir / "Trip", elsewhere = m_dir / "elsewhere";
    fs::create_directories(album);
    fs::create_directories(elsewhere);
    const std::map<std::string, std::string> planted = {
        {".albumora-record", "record target"}, {"Trip.txt", "captions target"}, {"pic.nvx", "marker target"}};
    for (const auto& [name, content] : planted) {
        WriteBytes(elsewhere / name, content);
        fs::create_symlink(elsewhere / name, album / name);
    }
    fs::create_symlink(elsewhere / "lock-made", album / ".albumora-lock"); // dangling

    const AlbumOutcome out = RunAlbum(a, Urls(), {u"one", u"two"});
    EXPECT_EQ(out.counts.nSaved, 2u);
    EXPECT_EQ(ReadBytes(album / "one.jpg"), Picture(1));
    EXPECT_EQ(ReadBytes(album / "two.jpg"), Picture(2));
    WriteLastMark(Urls()[0], Job().strFolder);

    for (const auto& [name, content] : planted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsLink(album / name));
        EXPECT_EQ(ReadBytes(elsewhere / name), content);
    }
    EXPECT_TRUE(IsLink(album / ".albumora-lock"));
    EXPECT_FALSE(fs::exists(elsewhere / "lock-made"));
    // One line for each link, naming it.
    const std::vector<std::u16string> notices = Notices();
    ASSERT_EQ(notices.size(), 4u);
    for (const char* name : {".albumora-record", ".albumora-lock", "pic.nvx", "Trip.txt"}) {
        const std::u16string path = U16((album / name).string());
        EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                                [&](const std::u16string& s) { return s.find(path) != std::u16string::npos; }),
                  1)
            << name;
    }

    // A list file under a planted link is refused as well, its target untouched.
    WriteBytes(elsewhere / "Trip.lst", "list target");
    fs::create_symlink(elsewhere / "Trip.lst", album / "Trip.lst");
    EXPECT_FALSE(WriteDownList(Job(), Job().strFolder + u"Trip.lst"));
    EXPECT_EQ(ReadBytes(elsewhere / "Trip.lst"), "list target");
}

// A pipe or a device planted under a kept name is not waited on: the run goes on and saves.
TEST_F(AlbumLinksTest, APipeUnderAKeptNameDoesNotHoldTheRun)
{
    const int a = AddAlbum(u"Trip");
    fs::create_directories(m_dir / "Trip");
    ASSERT_EQ(::mkfifo((m_dir / "Trip" / "pic.nvx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((m_dir / "Trip" / ".albumora-record").c_str(), 0600), 0);
    const AlbumOutcome out = RunAlbum(a, Urls(), {u"one", u"two"});
    EXPECT_EQ(out.counts.nSaved, 2u);
    EXPECT_EQ(ReadBytes(m_dir / "Trip" / "two.jpg"), Picture(2));
}

// A save folder (or album folder) that belongs to another user could be changed under the run:
// nothing is saved there, and that is said once.
TEST_F(AlbumLinksTest, AFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const int a = AddAlbum(u"Trip");
    fs::create_directories(m_dir / "Trip");
    ASSERT_EQ(::chown((m_dir / "Trip").c_str(), 4242, 4242), 0);
    Job().Reset(Base());
    Job().nAlbum = a;
    for (const std::u16string& url : Urls())
        AddPicToJob(st, url, u"", u"", a);
    EXPECT_EQ(Job().Count(), 0);
    EXPECT_TRUE(fs::is_empty(m_dir / "Trip"));
    const std::vector<std::u16string> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(U16((m_dir / "Trip").string())), std::u16string::npos);
}
