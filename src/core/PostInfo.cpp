/*
 * Loads and saves the three post-metadata options as a one-section INI file in the settings
 * folder, and formats post times for file names and metadata. LoadMetaSet keeps the defaults when
 * the file is missing. SaveMetaSet rebuilds the whole file from the struct, so any other keys in
 * it are not kept. Both time formatters give an empty string for time 0 or when a conversion
 * fails.
 */
#include "core/PostInfo.h"

#include <ctime>

#include "core/SoftDat.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

constexpr char16_t kSection[] = u"帖子信息";
constexpr char16_t kDateInName[] = u"文件名前加日期";
constexpr char16_t kWriteMeta[] = u"写入信息文件";
constexpr char16_t kEmbedMeta[] = u"嵌入图片信息";

} // namespace

ST_METASET LoadMetaSet(const std::u16string& strAppDir)
{
    ST_METASET set;
    CIni ini(SettingsPath(strAppDir, kMetaIniName));
    if (!ini.Exists())
        return set;
    // Any nonzero value, such as 2, counts as on.
    set.bDateInName = ini.GetInt(kSection, kDateInName, 0) != 0;
    set.bWriteMeta = ini.GetInt(kSection, kWriteMeta, 0) != 0;
    set.bEmbedMeta = ini.GetInt(kSection, kEmbedMeta, 0) != 0;
    return set;
}

bool SaveMetaSet(const ST_METASET& set, const std::u16string& strAppDir)
{
    // Each key becomes one CRLF-ended line, "key=1" or "key=0".
    auto line = [](const char16_t* key, bool b) { return std::u16string(key) + (b ? u"=1\r\n" : u"=0\r\n"); };
    const std::u16string text = u"[" + std::u16string(kSection) + u"]\r\n" +
                                line(kDateInName, set.bDateInName) + line(kWriteMeta, set.bWriteMeta) +
                                line(kEmbedMeta, set.bEmbedMeta);
    // UTF-8 with a byte-order mark: the settings reader then never takes it for GBK.
    return WriteFileAtomic(ToUtf8(SettingsPath(strAppDir, kMetaIniName)), "\xEF\xBB\xBF" + ToUtf8(text),
                           true);
}

std::u16string PostDatePrefix(int64_t nTakenAt)
{
    if (nTakenAt == 0)
        return {};
    const time_t t = static_cast<time_t>(nTakenAt);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr)
        return {};
    char buf[32];
    // strftime returns 0 when the text does not fit in buf, which then gives an empty prefix
    // rather than a cut-off one.
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d ", &tm) == 0)
        return {};
    return AsciiToU16(buf);
}

std::string IsoTimeUtc(int64_t nTakenAt)
{
    if (nTakenAt == 0)
        return {};
    const time_t t = static_cast<time_t>(nTakenAt);
    std::tm tm{};
    // gmtime_r rather than localtime_r, because the trailing Z promises UTC whatever the machine's
    // time zone is.
    if (::gmtime_r(&t, &tm) == nullptr)
        return {};
    char buf[40];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
        return {};
    return buf;
}
