/*
 * Tests the passes run after an album downloads: FixPicExt renames a saved file to the extension
 * its first bytes show, IsPageNotPicture tells a server's text page from a picture, FixJobFormat
 * applies the renaming to a whole job and keeps its names and name index in step, and FixJobOrder
 * sets modification times from the job's order. Each fixture test works in a fresh temporary save
 * folder.
 */
#include <sys/stat.h>

#include "DownTestSupport.h"
#include "download/PicFix.h"
#include "download/PicJob.h"

using PicFixTest = DownFixture;

namespace {
// Reads a file's modification time in whole seconds through stat.
time_t MTime(const fs::path& p)
{
    struct stat sb {};
    ::stat(p.c_str(), &sb);
    return sb.st_mtime;
}
} // namespace

TEST_F(PicFixTest, ExtensionFollowsTheFirstBytes)
{
    struct Case {
        std::string strBytes;
        std::string strExpected; // file name after the pass
    };
    // The literal is split so "\x18" is not read as a longer hex escape taking the 'f', and the
    // length 12 is given because the leading zero bytes would end a plain C string.
    const std::string mp4("\0\0\0\x18"
                          "ftypmp42",
                          12);
    // Each byte string with a zero byte carries its length for the same reason; e.g.
    // "\0\0\x02\0\x01\0" must keep all 6 bytes to come out as a.cur, not a.tga.
    const std::vector<Case> cases = {
        {"\xFF\xD8\xFF\xE0", "a.jpg"},
        {"\x89PNG\r\n", "a.png"},
        {"GIF89a", "a.gif"},
        {"BM\x10\0", "a.bmp"},
        {std::string("\0\0\x02\0\0\0\0", 7), "a.tga"},
        {std::string("\0\0\x10\0\0", 5), "a.tga"},
        {std::string("\0\0\x01\0\x01\0", 6), "a.ico"},
        {std::string("\0\0\x02\0\x01\0", 6), "a.cur"},
        {"MM text", "a.tiff"},
        {"II", "a.tiff"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "a.webp"},
        {mp4, "a.mp4"},
        {std::string("\0\0\0\x1C"
                     "ftypqt  ",
                     12),
         "a.mov"},
        {std::string("\0\0\0\x1C"
                     "ftypheic",
                     12),
         "a.heic"},
        {std::string("\0\0\0\x1C"
                     "ftypavif",
                     12),
         "a.avif"},
        {"\x1A\x45\xDF\xA3\x01", "a.webm"},
        // Without a signature the address's extension stays: a page is never named a video.
        {"", "a.jpg"},
        {"<!DOCTYPE html><html><body>502</body></html>", "a.jpg"},
        {"\xFF", "a.jpg"}, // a short file: the missing bytes count as 0
    };
    // The folder is emptied before each case so a file renamed by an earlier case cannot block
    // this one's rename.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strExpected + " from " + std::to_string(c.strBytes.size()) + " bytes");
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        WriteBytes(m_dir / "a.jpg", c.strBytes);
        std::u16string strPath = Base() + u"a.jpg";
        // True is expected even when the name stays a.jpg, as for the empty file or the HTML page.
        EXPECT_TRUE(FixPicExt(strPath));
        EXPECT_EQ(strPath, Base() + AsciiToU16(c.strExpected));
        // The bytes must arrive unchanged under the new name.
        EXPECT_EQ(ReadBytes(m_dir / c.strExpected), c.strBytes);
    }
}

TEST(PicHead, PagesAreToldFromPictures)
{
    // Built with an explicit length of 4 so the string holds exactly the JPEG signature.
    const std::string jpg("\xFF\xD8\xFF\xE0", 4);
    struct Case {
        std::string strType, strHead;
        bool bPage;
    } cases[] = {
        {"text/html; charset=utf-8", "<html><body>rate limited</body></html>", true},
        {"Text/Plain", "Please wait", true},
        {"text/plain", "BM, II and MM begin texts too", true}, // a weak signature is not enough
        {"", "\xEF\xBB\xBF \r\n<!doctype html>", true},
        {"application/octet-stream", "<?xml version=\"1.0\"?><Error/>", true},
        {"image/jpeg", "  <html>", true}, // the body says page whatever the head says
        {"text/html", jpg, false},        // a picture whatever a misconfigured server says
        {"image/jpeg", jpg, false},
        {"", "", false}, // nothing known: kept under the address's extension
        {"application/json", "{\"error\":1}", false},
        {"image/png", "< not a tag", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPageNotPicture(c.strType, c.strHead), c.bPage) << c.strType << " | " << c.strHead;
}

TEST_F(PicFixTest, RenameNeverReplacesAnotherFile)
{
    // x.png already exists, so the PNG bytes in x.jpg cannot be moved there.
    WriteBytes(m_dir / "x.jpg", "\x89PNG-new");
    WriteBytes(m_dir / "x.png", "\x89PNG-old");
    std::u16string strPath = Base() + u"x.jpg";
    // A blocked rename returns false and leaves the path and both files untouched; a missing file
    // does the same.
    EXPECT_FALSE(FixPicExt(strPath));
    EXPECT_EQ(strPath, Base() + u"x.jpg");
    EXPECT_EQ(ReadBytes(m_dir / "x.jpg"), "\x89PNG-new");
    EXPECT_EQ(ReadBytes(m_dir / "x.png"), "\x89PNG-old");

    std::u16string strMissing = Base() + u"none.jpg";
    EXPECT_FALSE(FixPicExt(strMissing));
    EXPECT_EQ(strMissing, Base() + u"none.jpg");
}

TEST_F(PicFixTest, JobFormatPassRenamesAndTheJobFollows)
{
    int a = AddAlbum(u"Trip");
    for (const char16_t* caption : {u"x", u"clip", u"missing"})
        AddPicToJob(st, u"u", caption, u"", a);
    WriteBytes(Folder() / "x.jpg", "\x89PNG....");
    // Only 8 bytes, a size and "ftyp" with no brand, still count as mp4.
    WriteBytes(Folder() / "clip.jpg", std::string("\0\0\0\x18"
                                                  "ftyp",
                                                  8));

    FixJobFormat(Job());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"x.png", u"clip.mp4", u"missing.jpg"}));
    EXPECT_TRUE(fs::exists(Folder() / "clip.mp4"));
    // No file was written for "missing", so the pass keeps its name and creates nothing.
    EXPECT_FALSE(fs::exists(Folder() / "missing.jpg"));
    // The name index follows the new names.
    EXPECT_EQ(FindJobName(Job(), u"CLIP.mp4"), 1);
    // The old name drops out of the index once the file is renamed.
    EXPECT_EQ(FindJobName(Job(), u"clip.jpg"), -1);
}

TEST_F(PicFixTest, OrderPassTimesPicturesOneMinuteApartNewestFirst)
{
    int a = AddAlbum(u"Trip");
    for (int i = 0; i < 10; ++i)
        AddPicToJob(st, u"u", u"p", u"", a);
    // Picture index 4 is never written, standing for a failed download.
    for (size_t i = 0; i < 10; ++i)
        if (i != 4) // picture 5 failed to download
            WriteBytes(Folder() / ToUtf8(Names()[i]), "x");
    // Old enough that the pass visibly sets the times.
    for (size_t i = 0; i < 10; ++i)
        if (i != 4)
            SetPicTime(Job().strFolder + Names()[i], 1000000);

    FixJobOrder(Job());
    std::vector<time_t> times;
    for (size_t i = 0; i < 10; ++i)
        times.push_back(i == 4 ? 0 : MTime(Folder() / ToUtf8(Names()[i])));
    EXPECT_FALSE(fs::exists(Folder() / ToUtf8(Names()[4])));
    EXPECT_GT(times[0], 1000000);
    for (size_t i = 1; i < 10; ++i) {
        if (i != 4) {
            // Each picture is 60 seconds older than the one before; index 3 gets times[0] - 180,
            // and the gap at index 4 keeps its slot, so index 5 gets times[0] - 300.
            EXPECT_EQ(times[i], times[0] - 60 * static_cast<time_t>(i)) << i;
        }
    }

    // Time 0 leaves a file alone.
    SetPicTime(Job().strFolder + Names()[0], 0);
    // A time of 0 must leave the earlier time in place.
    EXPECT_EQ(MTime(Folder() / ToUtf8(Names()[0])), times[0]);
}
