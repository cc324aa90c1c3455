/*
 * Checks the fixed-size settings image and its file. It covers first-run defaults at fixed byte
 * offsets, stored values surviving a reload, out-of-range values repaired on load, and damaged
 * files kept aside while the run starts from defaults. It then covers the bounded string helpers,
 * the newest-first histories, and the INI reading done by ReadExtIni and CIni. Each test works in
 * its own TempDir, and several read raw bytes back with U16At to check what reached disk, not only
 * what the structure holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "TempDir.h"
#include "core/SoftDat.h"
#include "text/StringCtrl.h"

namespace {

// Reads a little-endian 16-bit value: the bytes 0x1E 0x00 at off give 30.
uint16_t U16At(const std::string& bytes, size_t off)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[off]) |
                                 (static_cast<unsigned char>(bytes[off + 1]) << 8));
}

// Download parameters take 8 bytes per site from offset 0, so site 2 starts at byte 16. The tests
// read 16-bit fields at +4 and +6 of it.
constexpr size_t DownParamOff(int site)
{
    return 8 * static_cast<size_t>(site);
}
// Site settings are 484-byte records from offset 192, so site 1 starts at 192 + 484 = 676.
constexpr size_t SiteSetOff(int site)
{
    return 192 + 484 * static_cast<size_t>(site);
}

} // namespace

TEST(SoftDat, FirstRunWritesDefaultsAtTheFileOffsets)
{
    TempDir dir;
    ST_SOFTDAT dat;
    // With no file yet, loading reports false but still writes the defaults to disk.
    EXPECT_FALSE(LoadSoftDat(dat, dir.AppDir()));

    std::string raw = dir.Read(kSoftDatName);
    // The whole image is written at once, and 19808 bytes is the only size these tests accept; one
    // byte more is treated as damage.
    ASSERT_EQ(raw.size(), 19808u);
    const size_t dp = DownParamOff(SITE_INSTAGRAM), ss = SiteSetOff(SITE_INSTAGRAM);
    EXPECT_EQ(U16At(raw, dp + 4), 5);  // threads
    EXPECT_EQ(U16At(raw, dp + 6), 30); // time-out
    // Compared byte for byte at the start of the record: four UTF-16LE units, each an ASCII byte
    // followed by 0, then a NUL unit.
    EXPECT_EQ(raw.substr(ss, 10), std::string("?\0"
                                              "2\0"
                                              ")\0"
                                              " \0"
                                              "\0\0",
                                              10));
    // The flags word sits 480 bytes into the site record.
    EXPECT_EQ(U16At(raw, ss + 480), 0x0011);

    // The other per-site first-run defaults.
    EXPECT_EQ(U16At(raw, SiteSetOff(SITE_YUPOO) + 480), SSF_OPEN_FOLDER | SSF_YUPOO_LARGE | SSF_FIX_ORDER);
    EXPECT_EQ(raw[SiteSetOff(SITE_51) + 482], 1);
    EXPECT_EQ(U16At(raw, SiteSetOff(SITE_TAOBAO) + 480), SSF_OPEN_FOLDER | SSF_FIX_ORDER);
    EXPECT_EQ(U16At(raw, SiteSetOff(SITE_JD) + 480), SSF_OPEN_FOLDER | SSF_FIX_ORDER);
    EXPECT_EQ(U16At(raw, DownParamOff(SITE_HUABAN) + 4), 3);
    // Site 23 is the highest index these tests touch, and it still gets the folder flag and the 30
    // time-out.
    EXPECT_EQ(U16At(raw, SiteSetOff(23) + 480), SSF_OPEN_FOLDER);
    EXPECT_EQ(U16At(raw, DownParamOff(23) + 6), 30);

    // The image in memory is the file.
    EXPECT_EQ(std::memcmp(&dat, raw.data(), raw.size()), 0);
}

TEST(SoftDat, LaterLoadsKeepStoredValuesAndSkipDefaults)
{
    TempDir dir;
    ST_SOFTDAT dat;
    LoadSoftDat(dat, dir.AppDir());
    dat.SiteSet[SITE_INSTAGRAM].wFlags = 0;
    // SzSet stores into the fixed char16_t array, and SzGet reads it back up to the NUL.
    SzSet(dat.SiteSet[SITE_INSTAGRAM].szPrefix, u"图?1_");
    dat.DownParam[SITE_INSTAGRAM].wMaxSizeK = 4096;
    ASSERT_TRUE(SaveSoftDat(dat, dir.AppDir()));

    ST_SOFTDAT again;
    EXPECT_TRUE(LoadSoftDat(again, dir.AppDir()));
    EXPECT_EQ(again.SiteSet[SITE_INSTAGRAM].wFlags, 0);
    EXPECT_EQ(SzGet(again.SiteSet[SITE_INSTAGRAM].szPrefix), u"图?1_");
    EXPECT_EQ(again.DownParam[SITE_INSTAGRAM].wMaxSizeK, 4096);
    // Saving went through a temporary file that is gone again.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(SoftDat, OutOfRangeThreadsAndTimeoutsAreRepairedOnLoad)
{
    // Each case gives the stored threads and time-out, then the values expected after loading. 0
    // threads becomes 5, time-outs of 9 and 0 become 30, and 15 threads or a 65535 time-out are
    // kept.
    struct {
        uint16_t wThreads, wTimeout, wThreadsWant, wTimeoutWant;
    } const cases[] = {{0, 9, 5, 30}, {15, 0, 15, 30}, {1, 65535, 1, 65535}};
    for (const auto& c : cases) {
        TempDir dir;
        ST_SOFTDAT src{};
        // The braces fill the four 16-bit fields in order, and the first one, read back as
        // wMinSizeK, must come through the repair unchanged.
        src.DownParam[SITE_INSTAGRAM] = {1, 2, c.wThreads, c.wTimeout};
        dir.Write(kSoftDatName, std::string(reinterpret_cast<const char*>(&src), sizeof src));

        ST_SOFTDAT dat;
        // A repair still counts as a successful load, unlike damage, which returns false.
        ASSERT_TRUE(LoadSoftDat(dat, dir.AppDir()));
        EXPECT_EQ(dat.DownParam[SITE_INSTAGRAM].wThreads, c.wThreadsWant);
        EXPECT_EQ(dat.DownParam[SITE_INSTAGRAM].wTimeoutSec, c.wTimeoutWant);
        EXPECT_EQ(dat.DownParam[SITE_INSTAGRAM].wMinSizeK, 1);
        // Repaired values are written back.
        EXPECT_EQ(U16At(dir.Read(kSoftDatName), DownParamOff(SITE_INSTAGRAM) + 4), c.wThreadsWant);
    }
}

// A damaged file (wrong size, random bytes, values no writer puts there) is said, kept aside
// byte for byte and never cut; the run starts from the first-run defaults. A second damaged
// file does not replace the first one kept.
TEST(SoftDat, DamagedFileIsKeptAsideAndDefaultsAreUsed)
{
    // The first-run defaults, taken from a fresh folder, are what every damaged load must leave in
    // memory.
    ST_SOFTDAT defaults;
    {
        TempDir fresh;
        LoadSoftDat(defaults, fresh.AppDir());
    }
    std::mt19937 rng(42);
    auto random = [&](size_t n) {
        std::string s(n, '\0');
        for (auto& ch : s)
            ch = static_cast<char>(rng());
        return s;
    };
    // Builds a full-size image from a zeroed structure plus one edit, so only that edit can fail
    // the content checks.
    auto image = [](auto edit) {
        ST_SOFTDAT dat{};
        edit(dat);
        return std::string(reinterpret_cast<const char*>(&dat), sizeof dat);
    };
    const struct {
        const char* szWhat;
        std::string content;
        // Wrong-size files leave strField empty. Content damage names the failing field there.
        bool bWrongSize;
    } cases[] = {
        {"short", std::string("\x07\x00\x03", 3), true},
        {"empty", std::string(), true},
        {"long", random(30000), true},
        {"one byte more", image([](ST_SOFTDAT&) {}) + "x", true},
        {"random bytes", random(19808), false},
        {"threads 16", image([](ST_SOFTDAT& d) { d.DownParam[SITE_INSTAGRAM].wThreads = 16; }), false},
        {"name type", image([](ST_SOFTDAT& d) { d.SiteSet[3].byNameType = 3; }), false},
        {"flag bits", image([](ST_SOFTDAT& d) { d.SiteSet[0].wFlags = 0x0400; }), false},
        {"history without end",
         image([](ST_SOFTDAT& d) { std::fill(d.szPathHistory[2], d.szPathHistory[2] + 400, u'a'); }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        TempDir dir;
        dir.Write(kSoftDatName, c.content);
        ST_SOFTDAT dat;
        ST_SOFTDATDAMAGE damage;
        EXPECT_FALSE(LoadSoftDat(dat, dir.AppDir(), &damage));
        EXPECT_TRUE(damage.bDamaged);
        EXPECT_EQ(damage.strField.empty(), c.bWrongSize) << damage.strField;
        EXPECT_EQ(damage.qwSize, c.content.size());
        // Memory holds the defaults, not any part of the damaged content.
        EXPECT_EQ(std::memcmp(&dat, &defaults, sizeof dat), 0);
        EXPECT_EQ(damage.strKept, dir.AppDir() + u"soft.dat.bad");
        // The kept copy matches the damaged file byte for byte, whether it is empty, short or
        // long.
        EXPECT_EQ(dir.Read(u"soft.dat.bad"), c.content);
        // The main file is rewritten with the defaults.
        EXPECT_EQ(dir.Read(kSoftDatName),
                  std::string(reinterpret_cast<const char*>(&defaults), sizeof defaults));

        // Damaged again: the first one kept stays.
        dir.Write(kSoftDatName, "xx");
        // The two-byte file is damaged by size, and since soft.dat.bad already exists, this copy
        // goes to soft.dat.bad1.
        EXPECT_FALSE(LoadSoftDat(dat, dir.AppDir(), &damage));
        EXPECT_EQ(damage.strKept, dir.AppDir() + u"soft.dat.bad1");
        EXPECT_EQ(dir.Read(u"soft.dat.bad"), c.content);
        // A sound file is taken as it is, with no note.
        EXPECT_TRUE(LoadSoftDat(dat, dir.AppDir(), &damage));
        // The same damage structure is reused here, so a sound load must clear bDamaged.
        EXPECT_FALSE(damage.bDamaged);
    }
}

TEST(SoftDat, UnwritableFolderFailsSilentlyAndKeepsDefaultsInMemory)
{
    TempDir dir;
    std::u16string missing = dir.AppDir() + u"no/such/folder/";
    ST_SOFTDAT dat;
    // Loading from a missing folder fails, yet the defaults are still in memory.
    EXPECT_FALSE(LoadSoftDat(dat, missing));
    EXPECT_EQ(dat.DownParam[SITE_INSTAGRAM].wThreads, 5);
    EXPECT_EQ(dat.SiteSet[SITE_INSTAGRAM].wFlags, 0x0011);
    EXPECT_FALSE(SaveSoftDat(dat, missing));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "no"));
}

TEST(SoftDat, SzSetCutsAtFieldSizeWithoutSplittingPairs)
{
    char16_t sz[5];
    SzSet(sz, u"abcdefgh");
    EXPECT_EQ(SzGet(sz), u"abcd");
    // Five units hold at most four characters and the NUL.
    SzSet(sz, u"abc\U0001F600"); // the pair would need units 3 and 4; unit 4 is the NUL
    EXPECT_EQ(SzGet(sz), u"abc");
    EXPECT_EQ(sz[3], 0);
    SzSet(sz, u"a");
    EXPECT_EQ(SzGet(sz), u"a");
    EXPECT_EQ(sz[4], 0);
}

// ---- histories ----

TEST(AddHistory, InsertsNewestFirstAndDropsTheOldest)
{
    ST_SOFTDAT dat{};
    for (int i = 1; i <= 6; ++i)
        ASSERT_EQ(
            AddHistory(dat, HISTORY_URL, u"https://www.instagram.com/u" + AsciiToU16(std::to_string(i))), 1);
    // After six inserts into a zeroed structure, each returning 1, the newest sits at index 0 and
    // u2 at index 4.
    EXPECT_EQ(SzGet(dat.szUrlHistory[0]), u"https://www.instagram.com/u6");
    EXPECT_EQ(SzGet(dat.szUrlHistory[4]), u"https://www.instagram.com/u2");
    EXPECT_EQ(SzGet(dat.szPathHistory[0]), u"");

    // A case-only variant of an entry is no new entry, and the order stays.
    EXPECT_EQ(AddHistory(dat, HISTORY_URL, u"HTTPS://WWW.INSTAGRAM.COM/U4"), 0);
    // u6 is still first and u4 still third, so the duplicate was not moved to the front.
    EXPECT_EQ(SzGet(dat.szUrlHistory[0]), u"https://www.instagram.com/u6");
    EXPECT_EQ(SzGet(dat.szUrlHistory[2]), u"https://www.instagram.com/u4");

    EXPECT_EQ(AddHistory(dat, HISTORY_PATH, u"/home/u/图片/"), 1);
    EXPECT_EQ(SzGet(dat.szPathHistory[0]), u"/home/u/图片/");
    // The kinds 2 and -1 are refused with 0.
    EXPECT_EQ(AddHistory(dat, 2, u"x"), 0);
    EXPECT_EQ(AddHistory(dat, -1, u"x"), 0);
}

TEST(AddHistory, LengthLimitIs399Units)
{
    ST_SOFTDAT dat{};
    // 400 units are one too many: the call returns 0 and nothing is stored.
    EXPECT_EQ(AddHistory(dat, HISTORY_PATH, std::u16string(400, u'文')), 0);
    EXPECT_EQ(SzGet(dat.szPathHistory[0]), u"");
    EXPECT_EQ(AddHistory(dat, HISTORY_PATH, std::u16string(399, u'文')), 1);
    EXPECT_EQ(SzGet(dat.szPathHistory[0]), std::u16string(399, u'文'));
    // 399 units fill the field right up to the NUL at index 399.
    EXPECT_EQ(dat.szPathHistory[0][399], 0);
}

// ---- INI ----

namespace {

// Each line ends in CRLF. Some lines have spaces around '=', and some values start with digits and
// go on with other text.
const char16_t kIniText[] = u"; settings\r\n"
                            u"[QQ空间]\r\n"
                            u"V2编码 = UTF8-mixed\r\n"
                            u"V3编码=utf8\r\n"
                            u"取原始名方式=\r\n"
                            u"[QQ说说]\r\n"
                            u"下载方式=7abc\r\n"
                            u"[淘宝]\r\n"
                            u"图片名中是否有价格=有价格\r\n"
                            u"繁体=abc\r\n"
                            u"价格增减=  -12\r\n"
                            u"[instagram]\r\n"
                            u"图片获取方式=0\r\n"
                            u"站点根地址=http://127.0.0.1:8080/\r\n"
                            u"[京东]\r\n"
                            u"图片获取方式=3\r\n"
                            u"[下载]\r\n"
                            u"重试次数=5\r\n"
                            u"重试等待毫秒=99999\r\n"
                            u"读取间隔毫秒=0\r\n";

// Writes the FF FE byte-order mark, then each UTF-16 unit low byte first: 'a' (0x0061) becomes 61
// 00.
std::string Utf16LeWithBom(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

} // namespace

TEST(ReadExtIni, ReadsEveryKeyInEachFileEncoding)
{
    // The same text in four encodings must read the same, so plain UTF-8, UTF-8 with a BOM,
    // UTF-16LE with a BOM and GBK are all told apart.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"UTF-8", ToUtf8(kIniText)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + ToUtf8(kIniText)},
        {"UTF-16LE with BOM", Utf16LeWithBom(kIniText)},
        {"GBK", ToGbk(kIniText)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        dir.Write(kExtIniName, f.bytes);
        ST_EXTSET ext;
        ext.byV3Charset = 99; // stale values from an earlier read do not survive
        ReadExtIni(ext, dir.AppDir());
        // 'UTF8-mixed', once its spaces are trimmed, maps to 2 by its leading text, while the
        // lower-case 'utf8' of the V3 key maps to 0.
        EXPECT_EQ(ext.byV2Charset, 2);
        EXPECT_EQ(ext.byV3Charset, 0);
        EXPECT_EQ(ext.byOrigNameMode, 1); // empty value: default
        // Leading digits are taken, so '7abc' gives 7.
        EXPECT_EQ(ext.byShuoshuoMode, 7);
        EXPECT_EQ(ext.bPriceInName, 1);
        EXPECT_EQ(ext.byTraditional, 0);
        EXPECT_EQ(ext.nPriceDelta, -12);
        EXPECT_EQ(ext.byInstagramPicSource, 0);
        EXPECT_EQ(ext.byJdPicSource, 3);
        // The trailing slash of the root address is dropped.
        EXPECT_EQ(ext.strInstagramRoot, u"http://127.0.0.1:8080");
        EXPECT_EQ(ext.nRetries, 5u);
        EXPECT_EQ(ext.nRetryWaitMs, 1000u); // out of range: the default
        // 0 is accepted for the read pause.
        EXPECT_EQ(ext.nReadPauseMs, 0u);
    }
}

TEST(ReadExtIni, MissingFileOrKeysGiveDefaults)
{
    TempDir dir;
    ST_EXTSET ext;
    ext.byInstagramPicSource = 0;
    ext.strInstagramRoot = u"http://old";
    ReadExtIni(ext, dir.AppDir());
    // Without the file, fields go back to their defaults, overwriting the values set just above.
    EXPECT_EQ(ext.byInstagramPicSource, 1);
    EXPECT_EQ(ext.strInstagramRoot, u"");

    // A file with only another section and LF line ends gives defaults for every key that is read.
    dir.Write(kExtIniName, "[Other]\nx=1\n");
    ReadExtIni(ext, dir.AppDir());
    EXPECT_EQ(ext.byV2Charset, 0);
    EXPECT_EQ(ext.bPriceInName, 0);
    EXPECT_EQ(ext.byOrigNameMode, 1);
    EXPECT_EQ(ext.byJdPicSource, 1);
    EXPECT_EQ(ext.nPriceDelta, 0);
}

TEST(ReadExtIni, CharsetValuesMapByLeadingText)
{
    const struct {
        const char* value;
        // Matching is by case-sensitive leading text after trimming. UTF8 and UTF8abc give 2, AUTO
        // with or without spaces gives 16 and BIG5 gives 8. Lower-case utf8, ANSI, GBK and empty
        // all give 0.
        uint8_t code;
    } cases[] = {{"UTF8", 2}, {"UTF8abc", 2}, {"utf8", 0}, {"ANSI", 0},     {"AUTO", 16},
                 {"BIG5", 8}, {"GBK", 0},     {"", 0},     {"  AUTO  ", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        dir.Write(kExtIniName, std::string("[QQ空间]\nV2编码=") + c.value + "\n");
        ST_EXTSET ext;
        ReadExtIni(ext, dir.AppDir());
        EXPECT_EQ(ext.byV2Charset, c.code);
    }
}

TEST(CIni, ProfileReadSemantics)
{
    TempDir dir;
    std::string longValue(1500, 'v');
    // Key k sits before any section, and the later [main] repeats a section already seen in
    // another case.
    dir.Write(u"t.ini", "k=before any section\n"
                        "[Main]\n"
                        "Num1=12abc\nnum2=abc\nnum3=\nnum4=  -5\nnum5=+7\n"
                        "Quoted=\"a b\"\nLong=" +
                            longValue +
                            "\n"
                            "dup=first\nDUP=second\n"
                            "[main]\n"
                            "extra=hidden by the first section\n");
    CIni ini(dir.AppDir() + u"t.ini");
    ASSERT_TRUE(ini.Exists());

    const struct {
        const char16_t* key;
        int32_t want;
    } ints[] = {{u"num1", 12}, {u"NUM2", 0}, {u"num3", -3}, {u"num4", -5}, {u"num5", 7}, {u"missing", -3}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.GetInt(u"MAIN", c.key, -3), c.want) << ToUtf8(c.key);

    EXPECT_EQ(ini.GetString(u"main", u"quoted", u""), u"a b");
    // A 1500-character value comes back whole.
    EXPECT_EQ(ini.GetString(u"Main", u"Long", u""), FromUtf8(longValue));
    // Of two keys that differ only in case, the first one wins.
    EXPECT_EQ(ini.GetString(u"Main", u"dup", u""), u"first");
    // Only the first section named main, in any case, is searched, so keys of the later [main] are
    // not found.
    EXPECT_EQ(ini.GetString(u"Main", u"extra", u"def"), u"def");
    // Keys before any section cannot be reached with an empty section name.
    EXPECT_EQ(ini.GetString(u"", u"k", u"def"), u"def");
    EXPECT_EQ(ini.GetString(u"Nope", u"num1", u"def"), u"def");

    // A missing file reports false from Exists and answers every read with its default.
    CIni none(dir.AppDir() + u"absent.ini");
    EXPECT_FALSE(none.Exists());
    EXPECT_EQ(none.GetInt(u"Main", u"num1", 4), 4);
}
