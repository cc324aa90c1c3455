/*
 * Records a post's details for a downloaded file in three ways: a JSON sidecar beside the file,
 * the file's access and modification times, and, for JPEG bytes, EXIF and XMP fields written
 * through Exiv2 before the bytes reach disk. WritePostSidecar builds the text with PostSidecarJson
 * and replaces an existing file only when that file already parses as one of these sidecars.
 * EmbedPostMeta works on an in-memory copy under a process-wide mutex. It hands back rewritten
 * bytes only when they still start like a JPEG.
 */
#include "download/PostMeta.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include "download/DownFile.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

// The XMP toolkit inside the metadata library keeps global state: one picture at a time.
std::mutex g_mxExiv2;

// A file of this name is ours to replace only when it reads as one of our sidecars.
bool IsOurSidecar(const std::string& text)
{
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object, so an unparsable file counts as not ours.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_object() && j.contains("media_url") && j.contains("post_url");
}

std::string ReadSmallFile(const std::string& path, bool& bExists)
{
    std::ifstream in(path, std::ios::binary);
    // bExists only says whether the file could be opened for reading; the whole file is then read
    // at once.
    bExists = static_cast<bool>(in);
    if (!in)
        return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

std::u16string SidecarPath(const std::u16string& strFilePath)
{
    return strFilePath + u".json";
}

std::string PostSidecarJson(const ST_POSTINFO& post)
{
    // ordered_json keeps insertion order, so the keys come out in this order on every run, which
    // lets WritePostSidecar's byte comparison recognise an unchanged sidecar.
    nlohmann::ordered_json j;
    j["post_url"] = ToUtf8(post.strPostUrl);
    j["code"] = ToUtf8(post.strCode);
    j["owner"] = ToUtf8(post.strOwner);
    const std::string strTime = IsoTimeUtc(post.nTakenAt);
    // An empty result from IsoTimeUtc becomes JSON null, not an empty string.
    j["taken_at"] = strTime.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strTime);
    j["caption"] = ToUtf8(post.strCaption);
    // Without a carousel (nPlaces 0), both carousel fields are null; otherwise nPlace and nPlaces
    // are written as they stand.
    j["carousel_index"] = post.nPlaces > 0 ? nlohmann::ordered_json(post.nPlace) : nlohmann::ordered_json();
    j["carousel_count"] = post.nPlaces > 0 ? nlohmann::ordered_json(post.nPlaces) : nlohmann::ordered_json();
    j["media_url"] = ToUtf8(post.strMediaUrl);
    j["width"] = post.nWidth;
    j["height"] = post.nHeight;
    j["is_video"] = post.bVideo;
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool WritePostSidecar(const std::u16string& strFilePath, const ST_POSTINFO& post)
{
    const std::string path = FsPath(SidecarPath(strFilePath));
    std::string text;
    try {
        // Building the text can throw, for example on allocation; that reports false before any
        // file is read or written.
        text = PostSidecarJson(post);
    } catch (...) {
        return false;
    }
    bool bExists = false;
    const std::string old = ReadSmallFile(path, bExists);
    if (bExists && old == text)
        return true; // a re-run leaves an unchanged sidecar alone
    if (bExists && !IsOurSidecar(old))
        return false;
    // Reached when no file exists yet, or when the file is a sidecar of ours holding other text.
    return WriteFileAtomic(path, text, true);
}

void SetFileTimeToPost(const std::string& strPath, int64_t nTakenAt)
{
    // Time 0 means the post's time is unknown, so the file keeps the time it got when it was
    // written.
    if (nTakenAt == 0)
        return;
    // The first element is the access time and the second the modification time; flags 0 follows a
    // symbolic link, and a failure is ignored.
    const timespec times[2] = {{static_cast<time_t>(nTakenAt), 0}, {static_cast<time_t>(nTakenAt), 0}};
    ::utimensat(AT_FDCWD, strPath.c_str(), times, 0);
}

bool LooksLikeJpeg(const std::string& bytes)
{
    // FF D8 is the JPEG start-of-image marker, and the FF after it opens the first segment.
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool EmbedPostMeta(std::string& bytes, const ST_POSTINFO& post)
{
    // Checked before taking the lock, so bytes that are not JPEG never wait on other threads.
    if (!LooksLikeJpeg(bytes))
        return false;
    std::lock_guard<std::mutex> lock(g_mxExiv2);
    // Its complaints about odd files would land on the user's terminal; a failure is ours to judge.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    try {
        // Opened over the memory buffer, so every change goes into the library's in-memory copy
        // and never into a file.
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        if (image.get() == nullptr || image->mimeType() != "image/jpeg")
            return false;
        // Reading first keeps the metadata the picture already has; only the fields set below are
        // replaced.
        image->readMetadata();
        if (post.nTakenAt != 0) {
            const time_t t = static_cast<time_t>(post.nTakenAt);
            std::tm tm{};
            if (::localtime_r(&t, &tm) != nullptr) {
                char szTime[32];
                std::strftime(szTime, sizeof szTime, "%Y:%m:%d %H:%M:%S", &tm);
                // tm_gmtoff is in seconds east of UTC; e.g. 19800 gives 330 minutes and "+05:30",
                // and -18000 gives "-05:00".
                const long nOff = tm.tm_gmtoff / 60;
                char szOff[32];
                std::snprintf(szOff, sizeof szOff, "%c%02ld:%02ld", nOff < 0 ? '-' : '+',
                              (nOff < 0 ? -nOff : nOff) / 60, (nOff < 0 ? -nOff : nOff) % 60);
                Exiv2::ExifData& exif = image->exifData();
                exif["Exif.Photo.DateTimeOriginal"] = std::string(szTime);
                exif["Exif.Photo.OffsetTimeOriginal"] = std::string(szOff);
            }
        }
        Exiv2::XmpData& xmp = image->xmpData();
        if (!post.strCaption.empty())
            xmp["Xmp.dc.description"] = "lang=x-default " + ToUtf8(post.strCaption);
        // dc:creator is an ordered list: the library makes the one-item list from the text.
        if (!post.strOwner.empty())
            xmp["Xmp.dc.creator"] = ToUtf8(post.strOwner);
        if (!post.strPostUrl.empty())
            xmp["Xmp.dc.source"] = ToUtf8(post.strPostUrl);
        // Rewrites the in-memory image, which is then read back whole from its start.
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        if (buf.size_ <= 0)
            return false;
        std::string out(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
        // Checked again, so a rewrite that no longer starts like a JPEG leaves the caller's bytes
        // as they came.
        if (!LooksLikeJpeg(out))
            return false;
        // Swapping only here leaves bytes untouched on every earlier false return and on any
        // exception.
        bytes.swap(out);
        return true;
    } catch (...) {
        // A picture the library cannot parse is saved as it came.
        return false;
    }
}
