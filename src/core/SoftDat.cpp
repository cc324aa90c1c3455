/*
 * Loads, checks, repairs and saves the fixed-size settings image, keeps its two history lists, and
 * reads the extension INI. LoadSoftDat reads the file into a zeroed ST_SOFTDAT and rejects it on a
 * wrong size or through SoftDatDamage. It moves a damaged file aside, then runs RepairAndDefault
 * and writes the image back through SaveSoftDat. CIni reads and decodes a whole INI file once, in
 * its constructor, into section and entry lists that Find, GetString and GetInt then search;
 * ReadExtIni builds one CIni and clamps its values into ST_EXTSET.
 */
#include "core/SoftDat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/Ascii.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

// The one size the loader accepts and the saver writes, 19808 bytes as the header's static_assert
// fixes.
constexpr size_t kImageSize = sizeof(ST_SOFTDAT);

// Reads at most nMax bytes; a short file simply yields fewer.
size_t ReadUpTo(int fd, char* p, size_t nMax)
{
    size_t nGot = 0;
    while (nGot < nMax) {
        // A read cut short by a signal is retried; end of file (0) or any other error ends the
        // loop with the count so far, so the caller sees a short count rather than an error.
        ssize_t r = ::read(fd, p + nGot, nMax - nGot);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        nGot += static_cast<size_t>(r);
    }
    return nGot;
}

// Called on every load: in each slot a thread count of 0 or above 15 becomes 5 and a time-out
// under 10 becomes 30; with bFirstRun each site also gets the open-folder bit plus its own
// starting options.
void RepairAndDefault(ST_SOFTDAT& dat, bool bFirstRun)
{
    for (int i = 0; i < SITE_SLOTS; ++i) {
        ST_DOWNPARAM& dp = dat.DownParam[i];
        ST_SITESET& ss = dat.SiteSet[i];
        if (dp.wThreads == 0 || dp.wThreads > 15)
            dp.wThreads = 5;
        if (dp.wTimeoutSec < 10)
            dp.wTimeoutSec = 30;
        if (!bFirstRun)
            continue;
        ss.wFlags |= SSF_OPEN_FOLDER;
        switch (i) {
        case SITE_YUPOO:
            ss.wFlags |= SSF_YUPOO_LARGE | SSF_FIX_ORDER;
            break;
        case SITE_51:
            ss.byNameType = NAME_BY_NUMBER;
            break;
        case SITE_TAOBAO:
        case SITE_JD:
            ss.wFlags |= SSF_FIX_ORDER;
            break;
        case SITE_INSTAGRAM:
            ss.wFlags |= SSF_FIX_FORMAT;
            SzSet(ss.szPrefix, u"?2) ");
            break;
        case SITE_HUABAN:
            // Set after the repair above, so this slot starts with 3 threads instead of the 5 a
            // zeroed image would get.
            dp.wThreads = 3;
            break;
        default:
            break;
        }
    }
}

std::u16string DecodeIniBytes(const std::string& bytes)
{
    // A UTF-8 BOM is dropped before decoding, so the first section header is not read with a stray
    // character in front.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return FromUtf8(std::string_view(bytes).substr(3));
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Bytes are paired little-endian after the two BOM bytes; an odd last byte is dropped,
        // e.g. FF FE 41 00 42 gives just "A".
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }
    // Without a BOM: a valid multi-byte UTF-8 file is UTF-8, anything else is the legacy code
    // page (pure ASCII reads the same either way).
    if (IsUtf8(bytes))
        return FromUtf8(bytes);
    // Text that is not valid UTF-8 is decoded as GBK.
    return DecodeBytes(bytes, CP_GBK);
}

// Blanks around names and values, as the profile reader drops them.
std::u16string_view TrimBlanks(std::u16string_view s)
{
    // Newline is not in the set because lines are already split on it; '\r' is, so CRLF files read
    // like LF files.
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

void SzSet(char16_t* sz, size_t nUnits, std::u16string_view text)
{
    // A zero-sized field gets nothing, not even a NUL.
    if (nUnits == 0)
        return;
    // One unit is held back for the NUL: with nUnits 40 and a 50-unit text, at most 39 units are
    // kept, and CutToUnits keeps both halves of a surrogate pair or neither.
    const std::u16string_view kept = CutToUnits(text, nUnits - 1);
    const size_t n = kept.size();
    std::copy(kept.begin(), kept.end(), sz);
    // Zeroing the whole tail means a shorter text leaves none of an older, longer one behind in
    // the saved image.
    std::fill(sz + n, sz + nUnits, u'\0');
}

std::u16string SettingsPath(const std::u16string& strAppDir, std::u16string_view name)
{
    std::u16string path = strAppDir;
    // An empty folder yields the bare name, which open() then takes relative to the working
    // directory.
    if (!path.empty())
        EnsureTrailingSlash(path);
    path += name;
    return path;
}

std::string SoftDatDamage(const ST_SOFTDAT& dat)
{
    // A field counts as unterminated only when none of its n units is NUL.
    auto unterminated = [](const char16_t* sz, size_t n) { return std::find(sz, sz + n, u'\0') == sz + n; };
    for (int i = 0; i < SITE_SLOTS; ++i) {
        const std::string strSlot = "[" + std::to_string(i) + "]";
        const ST_DOWNPARAM& dp = dat.DownParam[i];
        const ST_SITESET& ss = dat.SiteSet[i];
        // Zero threads and short time-outs are repaired as they always were; these are not.
        if (dp.wThreads > 15)
            return "threads" + strSlot + " = " + std::to_string(dp.wThreads);
        if (ss.byNameType > NAME_BY_URL)
            return "name type" + strSlot + " = " + std::to_string(ss.byNameType);
        if (ss.byAlbumDirType > ALBUMDIR_NONE)
            return "album folder" + strSlot + " = " + std::to_string(ss.byAlbumDirType);
        // Only the nine defined bits (0x01FF) may be set, and the two picture-only bits exclude
        // each other: 0x0220 reports "flags[i] = 544", and so does 0x0120 with 288.
        if ((ss.wFlags & ~0x01FF) != 0 ||
            ((ss.wFlags & SSF_MAIN_PIC_ONLY) && (ss.wFlags & SSF_DESC_PIC_ONLY)))
            return "flags" + strSlot + " = " + std::to_string(ss.wFlags);
        for (const char16_t* sz :
             {ss.szPrefix, ss.szSuffix, ss.szReplaceFrom, ss.szReplaceTo, ss.szAlbumPrefix, ss.szAlbumSuffix})
            if (unterminated(sz, 40))
                return "name text" + strSlot + " without an end";
    }
    // Both history lists must hold a NUL in each of their 400-unit entries.
    for (int i = 0; i < HISTORY_ENTRIES; ++i)
        if (unterminated(dat.szUrlHistory[i], HISTORY_UNITS) ||
            unterminated(dat.szPathHistory[i], HISTORY_UNITS))
            return "history entry [" + std::to_string(i) + "] without an end";
    // An empty result means nothing was found, which LoadSoftDat takes as a sound image.
    return {};
}

bool LoadSoftDat(ST_SOFTDAT& dat, const std::u16string& strAppDir, ST_SOFTDATDAMAGE* pDamage)
{
    // Zeroing first means a missing, unreadable or rejected file leaves an all-zero image for
    // RepairAndDefault to fill.
    std::memset(&dat, 0, kImageSize);
    bool bOpened = false;
    ST_SOFTDATDAMAGE damage;
    const std::string path = ToUtf8(SettingsPath(strAppDir, kSoftDatName));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // A folder of that name is no settings file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            bOpened = true;
            // One byte more than the image tells a long file from a whole one.
            static thread_local char buf[kImageSize + 1];
            // Asking for one byte past the image separates the cases: 19808 is whole, 19809 means
            // the file is longer, anything less means it is short.
            const size_t n = ReadUpTo(fd, buf, kImageSize + 1);
            if (n != kImageSize) {
                damage.bDamaged = true;
                // The larger of the stat size and the bytes read is reported, so a long file shows
                // its real size rather than 19809.
                damage.qwSize = static_cast<uint64_t>(st.st_size) > n ? static_cast<uint64_t>(st.st_size) : n;
            } else {
                std::memcpy(&dat, buf, kImageSize);
                damage.strField = SoftDatDamage(dat);
                damage.bDamaged = !damage.strField.empty();
                damage.qwSize = kImageSize;
            }
        }
        ::close(fd);
    }
    bool bSave = true;
    if (damage.bDamaged) {
        std::memset(&dat, 0, kImageSize);
        // Clearing bOpened makes RepairAndDefault apply the first-run defaults to the zeroed
        // image.
        bOpened = false;
        // Kept beside the new one, never overwritten: it may still hold settings worth reading.
        for (int i = 0; i < 100 && damage.strKept.empty(); ++i) {
            // Tries soft.dat.bad, then .bad1 up to .bad99, skipping names that already exist; any
            // other rename error stops the search and is kept for the report.
            const std::string strKept = path + ".bad" + (i ? std::to_string(i) : std::string());
            const int nErr = RenameNoReplace(path, strKept);
            if (nErr == 0)
                damage.strKept = FromUtf8(strKept);
            else if (nErr != EEXIST) {
                damage.strKeepError = std::strerror(nErr);
                break;
            }
        }
        // When the file could not be moved it is not saved over, so the damaged file stays where
        // it was.
        bSave = !damage.strKept.empty();
        if (!pDamage)
            std::fprintf(
                stderr, "albumora: %s is damaged (%s); %s; using the default settings\n", path.c_str(),
                damage.strField.empty()
                    ? (std::to_string(damage.qwSize) + " bytes, not " + std::to_string(kImageSize)).c_str()
                    : damage.strField.c_str(),
                bSave ? ("kept as " + ToUtf8(damage.strKept)).c_str()
                      : ("left as it is: " + damage.strKeepError).c_str());
    }
    if (pDamage)
        *pDamage = damage;
    // Runs for every outcome; the first-run defaults apply whenever no sound file was taken.
    RepairAndDefault(dat, !bOpened);
    if (bSave)
        SaveSoftDat(dat, strAppDir);
    return bOpened;
}

bool SaveSoftDat(const ST_SOFTDAT& dat, const std::u16string& strAppDir)
{
    // The struct is written as raw bytes, which the header's little-endian static_assert and fixed
    // offsets make the file format.
    return WriteFileAtomic(ToUtf8(SettingsPath(strAppDir, kSoftDatName)),
                           std::string_view(reinterpret_cast<const char*>(&dat), kImageSize), true, 0644);
}

int AddHistory(ST_SOFTDAT& dat, int nList, const std::u16string& text)
{
    // A pointer to rows of 400 units, so entries[i] is one whole history entry.
    char16_t(*entries)[HISTORY_UNITS];
    if (nList == HISTORY_URL)
        entries = dat.szUrlHistory;
    else if (nList == HISTORY_PATH)
        entries = dat.szPathHistory;
    else
        return 0;
    // A text of 400 units or more is refused, so a stored entry always keeps room for its NUL.
    if (text.size() >= HISTORY_UNITS)
        return 0;
    // A duplicate, compared without ASCII case, returns 0 and leaves the list order as it was; the
    // old entry is not moved to the top.
    for (int i = 0; i < HISTORY_ENTRIES; ++i)
        if (EqualsNoCaseAscii(SzGet(entries[i]), text))
            return 0;
    // Copies run from the bottom up, so each source is read before it is overwritten; the last
    // entry falls off.
    for (int i = HISTORY_ENTRIES - 1; i > 0; --i)
        std::memcpy(entries[i], entries[i - 1], sizeof(entries[i]));
    SzSet(entries[0], text);
    return 1;
}

// m_bExists stays false when the path cannot be opened or is not a regular file.
CIni::CIni(const std::u16string& strPath)
{
    std::string path = ToUtf8(strPath);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Set before reading, so an empty regular file still counts as existing.
    m_bExists = true;
    std::string bytes;
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);

    std::u16string text = DecodeIniBytes(bytes);
    std::u16string_view rest(text);
    while (!rest.empty()) {
        // A last line without '\n' is still parsed; the remainder then becomes empty and ends the
        // loop.
        size_t eol = rest.find(u'\n');
        std::u16string_view line = TrimBlanks(rest.substr(0, eol));
        rest = eol == std::u16string_view::npos ? std::u16string_view() : rest.substr(eol + 1);
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            // close is measured on the line before its '[' is removed, hence the "- 1": "[A] x"
            // gives close 2 and the name "A"; without ']' the whole rest of the line is the name.
            size_t close = line.find(u']');
            line.remove_prefix(1);
            if (close != std::u16string_view::npos)
                line = line.substr(0, close - 1);
            // A repeated header gets an index of its own, so its keys are kept apart from the
            // first section of that name.
            m_Sections.emplace_back(TrimBlanks(line));
            continue;
        }
        size_t eq = line.find(u'=');
        // Lines before the first section and lines without "=" hold no value.
        if (m_Sections.empty() || eq == std::u16string_view::npos)
            continue;
        std::u16string_view value = TrimBlanks(line.substr(eq + 1));
        // One pair of enclosing quotes is not part of the value.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Each value belongs to the most recent header, by its index.
        m_Entries.push_back(
            {m_Sections.size() - 1, std::u16string(TrimBlanks(line.substr(0, eq))), std::u16string(value)});
    }
}

bool CIni::Find(std::u16string_view strSection, std::u16string_view strKey, std::u16string& strValue) const
{
    // Only the first section of that name is searched, and the first key of that name wins.
    size_t nSection = 0;
    // The search stops at the first section whose name matches, ignoring ASCII case, so keys under
    // a later header of the same name are never found.
    while (nSection < m_Sections.size() && !EqualsNoCaseAscii(m_Sections[nSection], strSection))
        ++nSection;
    if (nSection == m_Sections.size())
        return false;
    for (const auto& e : m_Entries)
        if (e.nSection == nSection && EqualsNoCaseAscii(e.strKey, strKey)) {
            strValue = e.strValue;
            return true;
        }
    return false;
}

std::u16string CIni::GetString(std::u16string_view strSection, std::u16string_view strKey,
                               std::u16string_view strDefault) const
{
    std::u16string strValue;
    if (Find(strSection, strKey, strValue))
        return strValue;
    return std::u16string(strDefault);
}

int32_t CIni::GetInt(std::u16string_view strSection, std::u16string_view strKey, int32_t nDefault) const
{
    std::u16string text = GetString(strSection, strKey, u"");
    if (text.empty())
        return nDefault;
    // Only the first 64 units are looked at.
    std::u16string_view s = std::u16string_view(text).substr(0, 64);
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool bNeg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        bNeg = s[i++] == u'-';
    int64_t n = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        if (n < (int64_t{1} << 40)) // far past any 32-bit value; no overflow
            n = n * 10 + (s[i] - u'0');
    if (bNeg)
        n = -n;
    // The value wraps to 32 bits: "4294967295" becomes -1 and "-12abc" becomes -12.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

void ReadExtIni(ST_EXTSET& ext, const std::u16string& strAppDir)
{
    // Reset to the member defaults first, so a missing file or key leaves each default in place.
    ext = ST_EXTSET{};
    CIni ini(SettingsPath(strAppDir, kExtIniName));
    if (!ini.Exists())
        return;

    // "ANSI" is the setting used when the key is missing.
    auto charset = [&](std::u16string_view key) {
        unsigned char flag = 0;
        CharsetFlagFromSetting(ini.GetString(u"QQ空间", key, u"ANSI"), flag);
        return static_cast<uint8_t>(flag);
    };
    ext.byV2Charset = charset(u"V2编码");
    ext.byV3Charset = charset(u"V3编码");
    // Only the low byte is kept: a value of 257 becomes 1.
    ext.byOrigNameMode = static_cast<uint8_t>(ini.GetInt(u"QQ空间", u"取原始名方式", 1));
    ext.byShuoshuoMode = static_cast<uint8_t>(ini.GetInt(u"QQ说说", u"下载方式", 0));
    ext.bPriceInName = ini.GetString(u"淘宝", u"图片名中是否有价格", u"无").starts_with(u"有") ? 1 : 0;
    ext.byTraditional = static_cast<uint8_t>(ini.GetInt(u"淘宝", u"繁体", 0));
    ext.nPriceDelta = ini.GetInt(u"淘宝", u"价格增减", 0);
    ext.byInstagramPicSource = static_cast<uint8_t>(ini.GetInt(u"Instagram", u"图片获取方式", 1));
    ext.byJdPicSource = static_cast<uint8_t>(ini.GetInt(u"京东", u"图片获取方式", 1));
    std::u16string root = ini.GetString(u"Instagram", u"站点根地址", u"");
    // Every trailing '/' is removed, so a root ending in "//" loses both.
    while (!root.empty() && root.back() == u'/')
        root.pop_back();
    ext.strInstagramRoot = root;
    // Out-of-range values fall back to the defaults rather than retrying for hours.
    const int32_t nRetries = ini.GetInt(u"下载", u"重试次数", 3);
    // Values outside 0..10 give 3 rather than being clamped to the nearest end, e.g. 11 gives 3.
    ext.nRetries = nRetries >= 0 && nRetries <= 10 ? static_cast<uint32_t>(nRetries) : 3;
    const int32_t nWait = ini.GetInt(u"下载", u"重试等待毫秒", 1000);
    ext.nRetryWaitMs = nWait >= 0 && nWait <= 60000 ? static_cast<uint32_t>(nWait) : 1000;
    const int32_t nPause = ini.GetInt(u"下载", u"读取间隔毫秒", 10);
    ext.nReadPauseMs = nPause >= 0 && nPause <= 1000 ? static_cast<uint32_t>(nPause) : 10;
    const int32_t nMaxMiB = ini.GetInt(u"下载", u"单个文件上限MB", 4096);
    // MiB are turned into bytes: the default 4096 gives 4294967296, 0 stays 0, and a negative
    // value gives the default.
    ext.qwMaxFileBytes = nMaxMiB >= 0 ? static_cast<uint64_t>(nMaxMiB) << 20 : uint64_t{4096} << 20;
}
