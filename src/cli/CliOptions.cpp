/*
 * Turns the command line into ST_CLIOPTIONS, and those options into the core's per-run overrides.
 * ParseCliOptions walks argv once, splitting --name=value and bundled short options. It then
 * matches each name in order: help and version, the numeric table with its ranges, the text
 * options, --input, --name-type and --album-dir, and last the flag table. Any failure returns
 * CliParse::Usage with a message in the run's language, chosen through Tr or CliChinese.
 * RunOverridesOf narrows the accepted values into ST_RUNOVERRIDES and relies on the parser having
 * checked every range first.
 */
#include "cli/CliOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/CliText.h"
#include "text/Ascii.h"
#include "text/StringCtrl.h"

// Every line fits 80 columns (a Chinese character takes two).
const char kCliUsage[] =
    "usage: albumora-cli [options] ADDRESS...\n"
    "\n"
    "Lists each profile ADDRESS and downloads its album, as the desktop program does.\n"
    "\n"
    "Addresses (on https://www.instagram.com/ or the web root of the settings):\n"
    "  NAME/                   a profile's posts (album NAME)\n"
    "  p/CODE/, reel/CODE/     one post or reel (album: its owner's name); also\n"
    "                          NAME/p/CODE/ and NAME/reel/CODE/\n"
    "  NAME/reels/             the profile's reels (album \"NAME reels\")\n"
    "  NAME/tagged/            the posts it is tagged in (album \"NAME tagged\")\n"
    "  stories/NAME/           its current stories (\"NAME stories YYYY-MM-DD\")\n"
    "  stories/highlights/ID/  one highlight (album \"NAME highlight TITLE\")\n"
    "All but a profile are collected in the headless browser, as with --browser.\n"
    "\n"
    "  -o, --output DIR        save folder (default: newest folder of the history,\n"
    "                          else the current directory)\n"
    "  -i, --input FILE        more addresses, one a line ('-' = standard input,\n"
    "                          '#' comments)\n"
    "  --settings-dir DIR      folder of soft.dat, the extension INI and cookies.txt\n"
    "                          (default: $XDG_DATA_HOME/albumora, as the desktop\n"
    "                          program)\n"
    "  --cookies FILE          a browser's exported cookies.txt for this run (only\n"
    "                          read)\n"
    "  --redownload            fetch every picture again, whatever the download\n"
    "                          record says\n"
    "  --browser               collect each profile in the headless browser\n"
    "                          (today's site); without it only a page the query\n"
    "                          cannot read goes there\n"
    "  --yes, --no             answer to the question after a stop during listing\n"
    "  -q, --quiet             errors and the summary only\n"
    "  -v, --verbose           a line for every picture found, saved, skipped or\n"
    "                          failed\n"
    "  --json                  one JSON object a line for every event, then the\n"
    "                          summary\n"
    "  -V, --version           program and libcurl version\n"
    "  -h, --help              this text\n"
    "\n"
    "Settings for this run only (soft.dat is not changed):\n"
    "  --threads N             parallel downloads, 1..15\n"
    "  --timeout S             time-out in seconds, 10..65535\n"
    "  --min-size K            smallest picture in KB, 0..65535 (0 = none)\n"
    "  --max-size K            largest picture in KB, 0..65535 (0 = none)\n"
    "  --read-pause MS         pause after every 100 KB read, 0..1000 ms\n"
    "                          (default 10; 0 = none)\n"
    "  --list-only             write the download list instead of downloading\n"
    "  --captions              write the picture-name (caption) file\n"
    "  --skip-downloaded       stop at the newest picture of the previous download\n"
    "  --fix-format, --no-fix-format   give pictures their true extension\n"
    "  --fix-order, --no-fix-order     file times one minute apart, newest first\n"
    "  --open-folder           open the save folder when done\n"
    "  --prefix T, --suffix T  text before / after each picture name (escapes\n"
    "                          ?1..?9)\n"
    "  --name-type description|number|address\n"
    "  --album-dir name|none\n"
    "  --date-in-name, --no-date-in-name\n"
    "                          start file names with the post's date (YYYY-MM-DD )\n"
    "  --write-metadata, --no-write-metadata\n"
    "                          a JSON file NAME.json beside every saved file\n"
    "  --embed-metadata, --no-embed-metadata\n"
    "                          post date, caption, owner and address in JPEGs\n"
    "  --cookies-from-browser BROWSER[:PROFILE]\n"
    "                          the session of firefox, chromium, chrome, brave, edge,\n"
    "                          vivaldi or opera (read only; newest profile)\n"
    "Options taking a value accept --option=value as well as --option value; short\n"
    "options may be bundled (-qo DIR) and take their value attached (-oDIR). Long\n"
    "names are not abbreviated. Pictures outside --min-size/--max-size are skipped,\n"
    "not failed.\n"
    "\n"
    "Ctrl-C, SIGTERM and SIGHUP stop after the pictures in flight; a second one\n"
    "exits at once.\n"
    "Exit status: 0 everything found is saved (or was already there, or skipped by\n"
    "the size limits); 1 set-up error (an unusable save folder too), service\n"
    "unreachable, profile not found, login needed, account check asked for, rate\n"
    "limit before anything was saved, page changed, no browser engine or nothing\n"
    "found; 2 usage error; 3 some pictures failed or were not tried, or a listing\n"
    "ended early (a rate limit, fewer posts than the profile states); 130 stopped by\n"
    "Ctrl-C, 143 by SIGTERM, 129 by SIGHUP.\n";

// Carries the same options, ranges and exit statuses as kCliUsage. An option added to or changed
// in one text needs the same change in the other.
const char kCliUsageZh[] =
    "用法: albumora-cli [选项] 地址...\n"
    "\n"
    "获取每个用户主页地址的图片列表并下载整个图集，与桌面程序相同。\n"
    "\n"
    "地址（在 https://www.instagram.com/ 或设置中的站点根地址下）:\n"
    "  NAME/                   用户主页的帖子（图集 NAME）\n"
    "  p/CODE/, reel/CODE/     一个帖子或短视频（图集：其作者的用户名）；\n"
    "                          NAME/p/CODE/ 与 NAME/reel/CODE/ 亦同\n"
    "  NAME/reels/             用户的短视频（图集 \"NAME reels\"）\n"
    "  NAME/tagged/            标记了该用户的帖子（图集 \"NAME tagged\"）\n"
    "  stories/NAME/           当前的快拍（图集 \"NAME stories YYYY-MM-DD\"）\n"
    "  stories/highlights/ID/  一个精选快拍（图集 \"NAME highlight TITLE\"）\n"
    "除用户主页外，都在无界面浏览器引擎中收集，与 --browser 相同。\n"
    "\n"
    "  -o, --output DIR        保存路径（默认：历史记录中最新的文件夹，\n"
    "                          否则为当前目录）\n"
    "  -i, --input FILE        从文件读取更多地址，每行一个\n"
    "                          （'-' 为标准输入，'#' 为注释）\n"
    "  --settings-dir DIR      soft.dat、扩展设置 INI 与 cookies.txt 所在的文件夹\n"
    "                          （默认：$XDG_DATA_HOME/albumora，与桌面程序相同）\n"
    "  --cookies FILE          本次使用浏览器导出的 cookies.txt（只读）\n"
    "  --redownload            不论下载记录如何，重新下载每张图片\n"
    "  --browser               在无界面浏览器引擎中收集每个用户主页（现今的\n"
    "                          网站）；不加此项时，只有查询读不出的主页才改用\n"
    "                          浏览器\n"
    "  --yes, --no             获取列表时停止后的询问的回答\n"
    "  -q, --quiet             只显示错误和汇总\n"
    "  -v, --verbose           每张图片的获取、保存、跳过或失败各占一行\n"
    "  --json                  每个事件输出一行 JSON，最后是汇总\n"
    "  -V, --version           程序与 libcurl 的版本\n"
    "  -h, --help              本说明\n"
    "\n"
    "仅本次有效的设置（不写入 soft.dat）:\n"
    "  --threads N             同时下载数，1..15\n"
    "  --timeout S             超时秒数，10..65535\n"
    "  --min-size K            最小图片 KB，0..65535（0 = 不限）\n"
    "  --max-size K            最大图片 KB，0..65535（0 = 不限）\n"
    "  --read-pause MS         每读取 100 KB 后的停顿，0..1000 毫秒\n"
    "                          （默认 10；0 = 不停顿）\n"
    "  --list-only             只写下载列表，不下载\n"
    "  --captions              写图片名（说明）文件\n"
    "  --skip-downloaded       到上次下载的最新图片为止\n"
    "  --fix-format, --no-fix-format   修正图片扩展名\n"
    "  --fix-order, --no-fix-order     文件时间相隔一分钟，最新的在前\n"
    "  --open-folder           完成后打开保存文件夹\n"
    "  --prefix T, --suffix T  图片名前 / 后的文字（转义 ?1..?9）\n"
    "  --name-type description|number|address\n"
    "  --album-dir name|none\n"
    "  --date-in-name, --no-date-in-name\n"
    "                          文件名以帖子日期开头（YYYY-MM-DD ）\n"
    "  --write-metadata, --no-write-metadata\n"
    "                          每个保存的文件旁写一个 NAME.json 信息文件\n"
    "  --embed-metadata, --no-embed-metadata\n"
    "                          把帖子日期、说明、作者和地址写入 JPEG\n"
    "  --cookies-from-browser 浏览器[:配置]\n"
    "                          使用 firefox、chromium、chrome、brave、edge、\n"
    "                          vivaldi 或 opera 的登录（只读，默认最新的配置）\n"
    "带参数的选项既可写 --选项=值，也可写 --选项 值；短选项可合写（-qo DIR），\n"
    "参数可紧跟（-oDIR）。长选项名须写全。超出 --min-size/--max-size 的图片算作\n"
    "跳过，不算失败。\n"
    "\n"
    "Ctrl-C、SIGTERM 与 SIGHUP 在进行中的图片下载完后停止；再来一次立即退出。\n"
    "退出状态: 0 找到的图片都已保存（或原已存在，或因大小限制跳过）；1 设置错误\n"
    "（含无法使用的保存路径）、无法访问服务、找不到用户、需要登录、需要确认账号、\n"
    "保存任何图片前即被限制请求、页面已改变、没有浏览器引擎或什么也没有获取到；\n"
    "2 命令行错误；3 有图片失败或未下载，或列表提前结束（请求受限、帖子少于主页\n"
    "所示）；130 被 Ctrl-C 停止，143 被 SIGTERM 停止，129 被 SIGHUP 停止。\n";

namespace {

// Signed decimal, whole text; false for anything else.
bool ParseLong(const std::string& s, long& n)
{
    // Empty text is rejected here because strtol would leave pEnd at the terminating zero, and the
    // end test alone would then accept "" as 0.
    if (s.empty())
        return false;
    // strtol sets errno only on failure (ERANGE when the number overflows long), so a value left
    // over from earlier could reject a good number.
    errno = 0;
    char* pEnd = nullptr;
    n = std::strtol(s.c_str(), &pEnd, 10);
    // The whole text must be used: "12" passes, while "12k" or "12 " fails. strtol skips leading
    // spaces, so " 12" passes.
    return errno == 0 && *pEnd == 0;
}

// The accepted range of each numeric setting (the settings dialog's checks; sizes and the
// time-out are stored as 16-bit values).
struct ST_NUMBEROPTION {
    const char* szName;
    long nMin, nMax;
    // The unit is appended to the range in the error text and includes its own leading space. It
    // is empty for the thread count.
    const char* szUnit;
    // A member pointer into ST_CLIOPTIONS, so one code path stores any numeric option through
    // opt.*pValue.
    std::optional<long> ST_CLIOPTIONS::*pValue;
};
// Ranges are inclusive, and a value outside them is a usage error. For example, --threads 16 gives
// "--threads takes a number in 1..15, not '16'". Options are matched against szName whole.
constexpr ST_NUMBEROPTION kNumberOptions[] = {
    {"--threads", 1, 15, "", &ST_CLIOPTIONS::nThreads},
    {"--timeout", 10, 65535, " s", &ST_CLIOPTIONS::nTimeout},
    {"--min-size", 0, 65535, " KB", &ST_CLIOPTIONS::nMinSize},
    {"--max-size", 0, 65535, " KB", &ST_CLIOPTIONS::nMaxSize},
    {"--read-pause", 0, 1000, " ms", &ST_CLIOPTIONS::nReadPause},
};

std::string RangeError(const ST_NUMBEROPTION& o, const std::string& strValue)
{
    // For --timeout this builds "10..65535 s"; for --threads it builds "1..15".
    const std::string strRange = std::to_string(o.nMin) + ".." + std::to_string(o.nMax) + o.szUnit;
    if (CliChinese())
        return std::string("参数错误：") + o.szName + " 的取值范围是 " + strRange + "，不是 '" + strValue +
               "'（请参阅 --help）";
    return std::string(o.szName) + " takes a number in " + strRange + ", not '" + strValue + "' (try --help)";
}

bool ReadInputFile(const std::string& strPath, ST_CLIOPTIONS& opt, std::string& strError)
{
    // '-' reads standard input, which is never closed here. Any other path is opened here and
    // closed after reading.
    std::FILE* f = strPath == "-" ? stdin : std::fopen(strPath.c_str(), "r");
    if (!f) {
        // errno still holds fopen's failure, so strerror names its cause, e.g. a missing file or
        // no permission.
        strError = (CliChinese() ? "无法读取地址文件 " : "cannot read the address file ") + strPath + ": " +
                   std::strerror(errno);
        return false;
    }
    // Addresses from the file are appended to those collected so far. An --input given between two
    // addresses therefore puts its lines between them.
    for (std::u16string& s : ReadAddressLines(f))
        opt.vecAddresses.push_back(std::move(s));
    if (f != stdin)
        std::fclose(f);
    return true;
}

// Options without a value.
struct ST_FLAGOPTION {
    const char* szShort; // "" when none
    const char* szLong;
    // Applied once for each occurrence on the command line. When both options of a pair are given,
    // the later one wins, e.g. --yes --no answers no.
    void (*apply)(ST_CLIOPTIONS&);
};
// Keeps the bit in only one of the two masks. On sets it in wSetFlags and removes it from
// wClearFlags; off does the reverse. So --fix-format --no-fix-format leaves the bit only in
// wClearFlags.
void SetFlag(ST_CLIOPTIONS& opt, uint16_t wBit, bool bOn)
{
    (bOn ? opt.wSetFlags : opt.wClearFlags) |= wBit;
    (bOn ? opt.wClearFlags : opt.wSetFlags) &= static_cast<uint16_t>(~wBit);
}
const ST_FLAGOPTION kFlagOptions[] = {
    {"", "--yes", [](ST_CLIOPTIONS& o) { o.nAnswer = 1; }},
    {"", "--no", [](ST_CLIOPTIONS& o) { o.nAnswer = -1; }},
    {"-q", "--quiet", [](ST_CLIOPTIONS& o) { o.bQuiet = true; }},
    {"-v", "--verbose", [](ST_CLIOPTIONS& o) { o.bVerbose = true; }},
    {"", "--json", [](ST_CLIOPTIONS& o) { o.bJson = true; }},
    {"", "--redownload", [](ST_CLIOPTIONS& o) { o.bRedownload = true; }},
    {"", "--browser", [](ST_CLIOPTIONS& o) { o.bBrowser = true; }},
    {"", "--list-only", [](ST_CLIOPTIONS& o) { o.wSetFlags |= SSF_THUNDER_ONLY; }},
    {"", "--captions", [](ST_CLIOPTIONS& o) { o.wSetFlags |= SSF_ORIGNAME_FILE; }},
    {"", "--skip-downloaded", [](ST_CLIOPTIONS& o) { o.wSetFlags |= SSF_SKIP_DOWNLOADED; }},
    {"", "--fix-format", [](ST_CLIOPTIONS& o) { SetFlag(o, SSF_FIX_FORMAT, true); }},
    {"", "--no-fix-format", [](ST_CLIOPTIONS& o) { SetFlag(o, SSF_FIX_FORMAT, false); }},
    {"", "--fix-order", [](ST_CLIOPTIONS& o) { SetFlag(o, SSF_FIX_ORDER, true); }},
    {"", "--no-fix-order", [](ST_CLIOPTIONS& o) { SetFlag(o, SSF_FIX_ORDER, false); }},
    {"", "--date-in-name", [](ST_CLIOPTIONS& o) { o.meta.bDateInName = true; }},
    {"", "--no-date-in-name", [](ST_CLIOPTIONS& o) { o.meta.bDateInName = false; }},
    {"", "--write-metadata", [](ST_CLIOPTIONS& o) { o.meta.bWriteMeta = true; }},
    {"", "--no-write-metadata", [](ST_CLIOPTIONS& o) { o.meta.bWriteMeta = false; }},
    {"", "--embed-metadata", [](ST_CLIOPTIONS& o) { o.meta.bEmbedMeta = true; }},
    {"", "--no-embed-metadata", [](ST_CLIOPTIONS& o) { o.meta.bEmbedMeta = false; }},
    {"", "--open-folder",
     [](ST_CLIOPTIONS& o) {
         // --open-folder sets both the setting bit passed on in the run's overrides and
         // bOpenFolder in the options.
         o.wSetFlags |= SSF_OPEN_FOLDER;
         o.bOpenFolder = true;
     }},
};
// Returns the table row whose long name, or non-empty short name, equals a; nullptr when none
// does.
const ST_FLAGOPTION* FindFlag(const std::string& a)
{
    for (const ST_FLAGOPTION& f : kFlagOptions)
        if (a == f.szLong || (*f.szShort && a == f.szShort))
            return &f;
    return nullptr;
}

} // namespace

// Reads the whole stream before splitting it into lines, so a file and standard input are handled
// alike. The result keeps the lines' order.
std::vector<std::u16string> ReadAddressLines(std::FILE* f)
{
    std::string strText;
    char buf[4096];
    // fread returns 0 at end of file and also on a read error; either ends the loop, keeping what
    // was read so far.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        strText.append(buf, n);
    // Editors on other systems start UTF-8 files with a byte-order mark; it is no part of the
    // first address.
    if (strText.starts_with("\xEF\xBB\xBF"))
        strText.erase(0, 3);
    std::vector<std::u16string> vec;
    // The <= lets a last line without a newline be read. For "a\nb" this yields "a" then "b". For
    // "a\n", after "a" nPos equals the size, and the extra empty line is dropped as blank.
    for (size_t nPos = 0; nPos <= strText.size();) {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::u16string s = FromUtf8(std::string_view(strText).substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
        Trim(s);
        // Blank lines and lines that start with '#' after trimming are dropped, e.g. "  # old" is
        // skipped.
        if (!s.empty() && s[0] != u'#')
            vec.push_back(std::move(s));
    }
    return vec;
}

// Returns Ok, Help, Version or Usage, and on Usage strError holds the message. Options and
// addresses may come in any order, and values set before a failure stay in opt.
CliParse ParseCliOptions(int argc, char** argv, ST_CLIOPTIONS& opt, std::string& strError)
{
    // Tr gives the English or the Chinese text, whichever the run uses.
    const std::string strTry = Tr(" (try --help)", "（请参阅 --help）");
    bool bOnlyAddresses = false;
    // "-qv" is taken as "-q" now, with "v" waiting here. The loop goes on while letters remain,
    // even after argv is used up, so a bundle in the last argument is still read.
    std::string strBundle; // letters still to take from a bundle of short options ("-qv")
    int i = 1;
    while (i < argc || !strBundle.empty()) {
        std::string a;
        std::optional<std::string> inlineValue;
        if (!strBundle.empty()) {
            a = std::string("-") + strBundle[0];
            strBundle.erase(0, 1);
        } else {
            a = argv[i++];
            // A lone "-" or any word not starting with '-' is an address, and so is every word
            // after "--".
            if (bOnlyAddresses || a.size() < 2 || a[0] != '-') {
                opt.vecAddresses.push_back(FromUtf8(a));
                continue;
            }
            if (a == "--") {
                bOnlyAddresses = true;
                continue;
            }
            // "--name=value" carries its value; "--name value" takes the next argument.
            if (a.starts_with("--")) {
                // Only the first '=' splits the word, so "--prefix=a=b" gives the value "a=b".
                if (size_t eq = a.find('='); eq != std::string::npos) {
                    inlineValue = a.substr(eq + 1);
                    a.resize(eq);
                }
            } else if (a.size() > 2) {
                strBundle = a.substr(2);
                a.resize(2);
            }
        }
        // As getopt: a short option that takes a value takes the rest of its word ("-ofoo").
        if ((a == "-o" || a == "-i") && !strBundle.empty()) {
            inlineValue = std::move(strBundle);
            strBundle.clear();
        }
        // Rejects a value given with '=' to an option that takes none, e.g. "--json=1".
        auto flag = [&] {
            if (!inlineValue)
                return true;
            strError = Tr("option ", "选项 ") + a + Tr(" takes no value", " 不带参数") + strTry;
            return false;
        };
        std::string v;
        // Takes the inline value first. Otherwise it consumes the next argument whatever it looks
        // like, so "-o --json" names the folder "--json".
        auto value = [&] {
            if (inlineValue) {
                v = *inlineValue;
                return true;
            }
            if (i >= argc) {
                strError = Tr("option ", "选项 ") + a + Tr(" needs a value", " 需要一个参数") + strTry;
                return false;
            }
            v = argv[i++];
            return true;
        };
        // There are no short forms of the numeric options, so only the whole long name matches.
        const ST_NUMBEROPTION* pNumber = nullptr;
        for (const ST_NUMBEROPTION& o : kNumberOptions)
            if (a == o.szName)
                pNumber = &o;

        // Help and version return at once, before the later checks, so they need no address.
        if (a == "-h" || a == "--help") {
            if (!flag())
                return CliParse::Usage;
            return CliParse::Help;
        } else if (a == "-V" || a == "--version") {
            if (!flag())
                return CliParse::Usage;
            return CliParse::Version;
        } else if (pNumber) {
            long n = 0;
            if (!value())
                return CliParse::Usage;
            // One message covers both cases: "--threads 0" and "--threads 4x" both fail with the
            // range text.
            if (!ParseLong(v, n) || n < pNumber->nMin || n > pNumber->nMax) {
                strError = RangeError(*pNumber, v);
                return CliParse::Usage;
            }
            opt.*(pNumber->pValue) = n;
        } else if (a == "-o" || a == "--output" || a == "--settings-dir" || a == "--cookies" ||
                   a == "--prefix" || a == "--suffix" || a == "--cookies-from-browser") {
            if (!value())
                return CliParse::Usage;
            // -o and --output fall through to strOutput. A repeated option replaces the value
            // given earlier.
            std::optional<std::u16string>& target = a == "--settings-dir" ? opt.strSettingsDir
                                                    : a == "--cookies"    ? opt.strCookies
                                                    : a == "--prefix"     ? opt.strPrefix
                                                    : a == "--suffix"     ? opt.strSuffix
                                                    : a == "--cookies-from-browser" ? opt.strCookiesFromBrowser
                                                                          : opt.strOutput;
            target = FromUtf8(v);
        } else if (a == "-i" || a == "--input") {
            // The file is read at this point, so its addresses join the list here. A read failure
            // has already filled strError.
            if (!value() || !ReadInputFile(v, opt, strError))
                return CliParse::Usage;
        } else if (a == "--name-type") {
            if (!value())
                return CliParse::Usage;
            if (v == "description")
                opt.nNameType = NAME_BY_DESC;
            else if (v == "number")
                opt.nNameType = NAME_BY_NUMBER;
            else if (v == "address")
                opt.nNameType = NAME_BY_URL;
            else {
                strError = Tr("--name-type takes description, number or address, not '",
                              "--name-type 的取值为 description、number 或 address，不是 '") +
                           v + "'" + strTry;
                return CliParse::Usage;
            }
        } else if (a == "--album-dir") {
            if (!value())
                return CliParse::Usage;
            if (v == "name")
                opt.nAlbumDirType = ALBUMDIR_BY_NAME;
            else if (v == "none")
                opt.nAlbumDirType = ALBUMDIR_NONE;
            else {
                strError =
                    Tr("--album-dir takes name or none, not '", "--album-dir 的取值为 name 或 none，不是 '") +
                    v + "'" + strTry;
                return CliParse::Usage;
            }
        } else if (const ST_FLAGOPTION* pFlag = FindFlag(a)) {
            if (!flag())
                return CliParse::Usage;
            pFlag->apply(opt);
        } else {
            // Names are matched whole: "--out" or "--thread" is no abbreviation of anything.
            strError = Tr("unknown option ", "未知选项 ") + a + strTry;
            return CliParse::Usage;
        }
    }
    // These checks run after the loop, so they see the whole command line and the order of the
    // options does not matter. An address file holding only comments or blank lines leaves the
    // list empty and fails here.
    if (opt.vecAddresses.empty()) {
        strError = Tr("no address given", "没有给出地址") + strTry;
        return CliParse::Usage;
    }
    if (opt.strCookies && opt.strCookiesFromBrowser) {
        strError = Tr("--cookies and --cookies-from-browser cannot be used together",
                      "--cookies 与 --cookies-from-browser 不能同时使用") +
                   strTry;
        return CliParse::Usage;
    }
    if (opt.bQuiet && opt.bVerbose) {
        strError = Tr("-q and -v cannot be used together", "-q 与 -v 不能同时使用") + strTry;
        return CliParse::Usage;
    }
    // The test is on presence, so --min-size 0 counts as given; SizeLimitsAgree then decides.
    if (opt.nMinSize && opt.nMaxSize && !SizeLimitsAgree(*opt.nMinSize, *opt.nMaxSize, strError))
        return CliParse::Usage;
    return CliParse::Ok;
}

bool HasHttpScheme(std::u16string_view strAddress)
{
    // Any letter case, as a browser takes it.
    return StartsWithNoCaseAscii(strAddress, u"http://") || StartsWithNoCaseAscii(strAddress, u"https://");
}

bool SizeLimitsAgree(long nMinK, long nMaxK, std::string& strError)
{
    // A maximum of 0 means no upper limit. For example, min 500 with max 0 passes, min 200 with
    // max 200 passes, and min 500 with max 200 fails.
    if (nMaxK == 0 || nMinK <= nMaxK)
        return true;
    // No picture could pass both: every one would be skipped.
    const std::string strMin = std::to_string(nMinK), strMax = std::to_string(nMaxK);
    strError = CliChinese()
                   ? "参数错误：最小图片 " + strMin + " KB 大于最大图片 " + strMax +
                         " KB（--min-size / --max-size，请参阅 --help）"
                   : "--min-size " + strMin + " KB is larger than --max-size " + strMax + " KB (try --help)";
    return false;
}

// Carries only what the user gave: an absent optional stays absent, so the stored setting applies
// for that field.
ST_RUNOVERRIDES RunOverridesOf(const ST_CLIOPTIONS& opt)
{
    // The parser has checked every range, so the narrowing below keeps the value.
    auto u16 = [](const std::optional<long>& n) -> std::optional<uint16_t> {
        if (!n)
            return std::nullopt;
        return static_cast<uint16_t>(*n);
    };
    ST_RUNOVERRIDES over;
    over.wThreads = u16(opt.nThreads);
    over.wTimeoutSec = u16(opt.nTimeout);
    over.wMinSizeK = u16(opt.nMinSize);
    over.wMaxSizeK = u16(opt.nMaxSize);
    // The read pause (0..1000) widens to 32 bits; when absent, the override stays empty.
    if (opt.nReadPause)
        over.dwReadPauseMs = static_cast<uint32_t>(*opt.nReadPause);
    // The settings dialog keeps at most 38 characters of a name text.
    auto cut38 = [](const std::u16string& s) { return std::u16string(CutToUnits(s, 38)); };
    // Prefix and suffix are cut rather than rejected, so a longer text is used shortened, without
    // an error.
    if (opt.strPrefix)
        over.strPrefix = cut38(*opt.strPrefix);
    if (opt.strSuffix)
        over.strSuffix = cut38(*opt.strSuffix);
    // The name and album-folder types are stored as bytes holding the constants the parser chose.
    if (opt.nNameType)
        over.byNameType = static_cast<uint8_t>(*opt.nNameType);
    if (opt.nAlbumDirType)
        over.byAlbumDirType = static_cast<uint8_t>(*opt.nAlbumDirType);
    // Both flag masks pass through as the parser built them, and the metadata choices are copied
    // whole.
    over.wSetFlags = opt.wSetFlags;
    over.wClearFlags = opt.wClearFlags;
    over.meta = opt.meta;
    return over;
}
