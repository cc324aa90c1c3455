/*
 * Judges a saved body by its first bytes: ExtFromHead maps a signature to an extension,
 * IsPageNotPicture combines it with the Content-Type to turn away a page, and NameForHead and
 * FixPicExt rename a file after that signature without replacing any other file. The job passes
 * run FixJobPictureFormat on each entry, so the post's .json sidecar and a new record line follow
 * each rename, and then rebuild the job's name index once. FixJobOrder and SetPicTime stamp the
 * album's files with falling times in job order.
 */
#include "download/PicFix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/AlbumList.h"
#include "download/DownFile.h"
#include "download/DownRecord.h"
#include "download/PicJob.h"
#include "text/Ascii.h"
#include "text/AtomicFile.h"

namespace {

// True only when the whole signature lies inside head at nPos; the size test keeps substr from
// running past the end, so a 10-byte head never matches a 4-byte signature at 8.
bool At(std::string_view head, size_t nPos, std::string_view sig)
{
    return head.size() >= nPos + sig.size() && head.substr(nPos, sig.size()) == sig;
}

// A document that begins with a tag, a declaration or a processing instruction, after an
// optional byte-order mark and blanks.
bool StartsLikeMarkup(std::string_view head)
{
    if (At(head, 0, "\xEF\xBB\xBF"))
        head.remove_prefix(3);
    while (!head.empty() && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n'))
        head.remove_prefix(1);
    // A '<' and one more byte are needed: "<3" or a lone "<" is not markup, while "<html",
    // "<!DOCTYPE", "<?xml" and "</p>" are.
    if (head.size() < 2 || head[0] != '<')
        return false;
    const char c = head[1];
    return c == '!' || c == '?' || c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

const char16_t* ExtFromHead(std::string_view head)
{
    // Zero-filled, so tests at positions past the end of a short head read 0 and never index out
    // of range.
    unsigned char b[8] = {};
    for (size_t i = 0; i < sizeof b && i < head.size(); ++i)
        b[i] = static_cast<unsigned char>(head[i]);
    if (b[0] == 0xFF && b[1] == 0xD8)
        return u".jpg";
    if (b[0] == 0x89 && b[1] == 0x50)
        return u".png";
    if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46)
        return u".gif";
    if (At(head, 0, "RIFF") && At(head, 8, "WEBP"))
        return u".webp";
    if (At(head, 4, "ftyp")) {
        // An ISO media file: the brand tells a still picture from a video.
        if (At(head, 8, "avif") || At(head, 8, "avis"))
            return u".avif";
        if (At(head, 8, "heic") || At(head, 8, "heix") || At(head, 8, "mif1"))
            return u".heic";
        if (At(head, 8, "qt  "))
            return u".mov";
        return u".mp4";
    }
    if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3)
        return u".webm";
    if (b[0] == 0x42 && b[1] == 0x4D)
        return u".bmp";
    if (b[0] == 0 && b[1] == 0 && (b[2] == 0x02 || b[2] == 0x10) && b[3] == 0 && b[4] == 0)
        return u".tga";
    if (b[0] == 0 && b[1] == 0 && b[2] == 0x01 && b[3] == 0 && b[4] == 0x01)
        return u".ico";
    if (b[0] == 0 && b[1] == 0 && b[2] == 0x02 && b[3] == 0 && b[4] == 0x01)
        return u".cur";
    if ((b[0] == 0x4D && b[1] == 0x4D) || (b[0] == 0x49 && b[1] == 0x49))
        return u".tiff";
    return nullptr;
}

bool IsPageNotPicture(std::string_view contentType, std::string_view head)
{
    const char16_t* pExt = ExtFromHead(head);
    // Two letters ("BM", "II", "MM") or a few zero bytes also start many texts: under a text
    // Content-Type only a distinctive signature makes a picture.
    const std::u16string_view ext = pExt == nullptr ? u"" : pExt;
    const bool bWeak =
        ext == u".bmp" || ext == u".tiff" || ext == u".tga" || ext == u".ico" || ext == u".cur";
    // A distinctive signature settles it as a picture before the Content-Type is looked at.
    if (pExt != nullptr && !bWeak)
        return false;
    // The media type is cut at ';', lowered and trimmed on both sides, so "Text/HTML ;
    // charset=utf-8" becomes "text/html".
    std::string type = LowerAscii(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    const size_t first = type.find_first_not_of(" \t");
    type = first == std::string::npos ? std::string() : type.substr(first);
    // Markup in the body counts only when no signature matched at all; a weak signature under a
    // non-text type stays a picture.
    return type == "text/html" || type == "text/plain" || (pExt == nullptr && StartsLikeMarkup(head));
}

std::u16string NameForHead(const std::u16string& strName, std::string_view head)
{
    const char16_t* pExt = ExtFromHead(head);
    if (pExt == nullptr)
        return strName;
    // Only a dot of the file name itself starts the extension, not one in a folder name.
    const size_t slash = strName.rfind(u'/');
    size_t dot = strName.rfind(u'.');
    // For "a.b/pic" the only dot lies in the folder, so ".png" is appended to give "a.b/pic.png";
    // "x.jpg" becomes "x.png".
    if (dot != std::u16string::npos && slash != std::u16string::npos && dot < slash)
        dot = std::u16string::npos;
    return (dot == std::u16string::npos ? strName : strName.substr(0, dot)) + pExt;
}

bool FixPicExt(std::u16string& strPath)
{
    const std::string oldPath = FsPath(strPath);
    struct stat sb;
    if (::stat(oldPath.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode))
        return false;

    int fd = ::open(oldPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[16] = {};
    size_t got = 0;
    // Reads up to 16 bytes, more than any test in ExtFromHead reaches, and loops over short reads;
    // an error or end of file just leaves a shorter head.
    while (got < sizeof head) {
        ssize_t r = ::read(fd, head + got, sizeof head - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);

    std::u16string strNew = NameForHead(strPath, std::string_view(head, got));
    if (strNew == strPath)
        return true;
    // Another picture of the new name must survive.
    if (RenameNoReplace(oldPath, FsPath(strNew)) != 0)
        return false;
    strPath = strNew;
    return true;
}

bool FixJobPictureFormat(ST_DOWNJOB& job, size_t i)
{
    std::u16string& strName = job.arrName.at(i);
    std::u16string strPath = job.strFolder + strName;
    if (!FixPicExt(strPath))
        return false;
    // job.strFolder ends in '/', so the part after the last '/' is the plain file name.
    std::u16string strNew = strPath.substr(strPath.rfind(u'/') + 1);
    // FixPicExt succeeds without renaming too, so an unchanged name reports false here.
    if (strNew == strName)
        return false;
    // The post's sidecar follows its picture (a name already taken keeps the old one).
    const std::string strOldSide = FsPath(job.strFolder + strName + u".json");
    struct stat sbSide;
    if (::stat(strOldSide.c_str(), &sbSide) == 0)
        RenameNoReplace(strOldSide, FsPath(strPath + u".json"));
    strName = strNew;
    // The record follows the rename, so the next run still finds the picture.
    struct stat sb;
    // The line carries the size found now; since a later line for the same address wins, it takes
    // over from the old name's line. A failed Append only means the picture is fetched again next
    // run.
    if (i < job.arrUrl.size() && ::stat(FsPath(strPath).c_str(), &sb) == 0)
        RecordOf(job).Append(job.arrUrl[i], strName, static_cast<uint64_t>(sb.st_size));
    return true;
}

void FixJobFormat(ST_DOWNJOB& job)
{
    for (size_t i = 0; i < job.arrName.size(); ++i)
        FixJobPictureFormat(job, i);
    // The loop changes names behind the index, so it is rebuilt once afterwards; this also clears
    // the name counters.
    RebuildJobNameIndex(job);
}

void FixJobOrder(const ST_DOWNJOB& job)
{
    // The first picture gets now and each next one a minute less, so three pictures get t, t-60
    // and t-120.
    time_t t = std::time(nullptr);
    for (const std::u16string& strName : job.arrName) {
        SetPicTime(job.strFolder + strName, t);
        t -= 60;
    }
}

void SetPicTime(const std::u16string& strPath, time_t tTime)
{
    if (tTime == 0)
        return;
    // Access and modification both get tTime with zero nanoseconds; flag 0 follows a symbolic
    // link, and a failed call is ignored.
    timespec times[2] = {{tTime, 0}, {tTime, 0}};
    ::utimensat(AT_FDCWD, FsPath(strPath).c_str(), times, 0);
}
