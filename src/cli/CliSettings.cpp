/*
 * Picks the run's settings folder, fills the cookie store, checks that a save folder can take
 * files, and words the soft.dat damage message. CliSettingsFolder comes first: its result ends in
 * '/', and SetUpCliCookies appends "cookies.txt" to it as strAppDir. Cookies come from one of
 * three sources: a --cookies file read once, the folder's own file bound to the store through
 * InitCookieStore, or a foreign file in the folder read once. The fixed header kOwnCookieHeader is
 * what tells the folder's own file from a foreign one.
 */
#include "cli/CliSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/CliOptions.h"
#include "cli/CliText.h"
#include "core/SoftDat.h"
#include "net/CookieStore.h"
#include "text/DataHome.h"
#include "text/StringCtrl.h"

namespace {

namespace fs = std::filesystem;

// The first line the cookie store writes; a file without it came from somewhere else (a
// browser export, a file the user keeps there).
constexpr char kOwnCookieHeader[] = "# Netscape HTTP Cookie File\n\n";

// The trailing slash matters because callers append file names straight onto the result.
std::u16string AsFolder(const std::string& strDir)
{
    std::u16string s = FromUtf8(strDir);
    EnsureTrailingSlash(s);
    return s;
}

// On error the path is kept as given, so messages still name what the user typed.
std::string Absolute(const std::string& s)
{
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(s), ec);
    return ec ? s : p.string();
}

// Asked of the default folder too: a user may keep a browser's export there (or a link to it).
bool MadeByUs(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return true; // no file yet: the store creates it
    // The size minus one leaves out the terminating NUL, so only the header's characters are
    // compared; an empty file or one shorter than the header fails the gcount check and is treated
    // as foreign, read only.
    char buf[sizeof kOwnCookieHeader - 1] = {};
    in.read(buf, sizeof buf);
    return in.gcount() == static_cast<std::streamsize>(sizeof buf) &&
           std::memcmp(buf, kOwnCookieHeader, sizeof buf) == 0;
}

} // namespace

std::u16string CliSettingsFolder(const ST_CLIOPTIONS& opt, std::string& strError)
{
    std::error_code ec;
    if (opt.strSettingsDir) {
        const std::string strDir = Absolute(ToUtf8(*opt.strSettingsDir));
        // A missing folder and an error both give false; unlike the default folder, a
        // --settings-dir folder is never created.
        if (!fs::is_directory(strDir, ec)) {
            strError = Tr("the settings folder does not exist: ", "设置文件夹不存在：") + strDir;
            return {};
        }
        return AsFolder(strDir);
    }
    // An empty result means neither XDG_DATA_HOME nor HOME gave a folder, as the message below
    // says.
    const std::string strDir = DataHome();
    if (strDir.empty()) {
        strError = Tr("no settings folder: neither XDG_DATA_HOME nor HOME is set (use --settings-dir)",
                      "没有设置文件夹：XDG_DATA_HOME 与 HOME 均未设置（可用 --settings-dir）");
        return {};
    }
    // It holds the login cookies: the user's alone (0700), like the window's.
    if (!MakeDataHome(strDir)) {
        strError = Tr("cannot create the settings folder ", "无法创建设置文件夹 ") + strDir;
        return {};
    }
    return AsFolder(strDir);
}

std::optional<size_t> LoadCookiesReadOnly(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    size_t n = 0;
    std::string strLine;
    while (std::getline(in, strLine)) {
        // Drops a trailing CR, so a file saved with CRLF line ends still parses.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        ST_COOKIE cookie;
        // Lines that ParseCookieLine rejects are skipped and not counted, so a readable file with
        // no accepted line gives 0, not nullopt.
        if (ParseCookieLine(strLine, cookie)) {
            AddCookie(cookie);
            ++n;
        }
    }
    // Hitting the end of the file sets eof and fail, which is normal here; only bad(), a real read
    // error, turns into nullopt.
    if (in.bad())
        return std::nullopt;
    return n;
}

bool SetUpCliCookies(const ST_CLIOPTIONS& opt, const std::u16string& strAppDir, std::string& strError,
                     std::string& strNote)
{
    // --cookies takes precedence over the settings folder entirely, and that file is never bound
    // to the store.
    if (opt.strCookies) {
        const std::string strPath = Absolute(ToUtf8(*opt.strCookies));
        std::error_code ec;
        // A folder or a missing path is ruled out before reading and gets the same "cannot read"
        // error.
        const std::optional<size_t> n =
            fs::is_regular_file(strPath, ec) ? LoadCookiesReadOnly(strPath) : std::nullopt;
        if (!n) {
            strError = Tr("cannot read the cookie file ", "无法读取 cookie 文件 ") + strPath;
            return false;
        }
        strNote = Tr("cookies: ", "cookie：") + std::to_string(*n) + Tr(" read from ", " 条，读自 ") +
                  strPath + Tr(" (read only)", "（只读）");
        return true;
    }
    const std::string strFile = ToUtf8(strAppDir) + "cookies.txt";
    // A missing file counts as ours too, so on a first run the store is bound and may create the
    // file itself.
    if (MadeByUs(strFile)) {
        if (!InitCookieStore(strAppDir)) {
            strError = Tr("cannot read the cookie file ", "无法读取 cookie 文件 ") + strFile;
            return false;
        }
        strNote = Tr("cookies: ", "cookie：") + strFile;
        return true;
    }
    // A foreign file is read once, so the program never writes over it.
    const std::optional<size_t> n = LoadCookiesReadOnly(strFile);
    if (!n) {
        strError = Tr("cannot read the cookie file ", "无法读取 cookie 文件 ") + strFile;
        return false;
    }
    strNote = Tr("cookies: ", "cookie：") + std::to_string(*n) + Tr(" read from ", " 条，读自 ") + strFile +
              Tr(" (not made by albumora: read only)", "（非本程序创建：只读）");
    return true;
}

bool ProbeSaveFolder(const std::u16string& strFolder, std::string& strError)
{
    std::u16string strTrimmed = strFolder;
    Trim(strTrimmed);
    if (strTrimmed.empty())
        return true; // said by the download step ("no save folder given")
    const std::string strPath = ToUtf8(strTrimmed);
    auto fail = [&](const std::string& strReason) {
        strError =
            (CliChinese() ? "无法保存到 " + strPath + "：" + strReason + "（请检测设置的保存路径是否有误）"
                          : "cannot save into " + strPath + ": " + strReason);
        return false;
    };
    // Normalizing first keeps parent_path walking real components. Example: for /home/u/new/pics
    // where only /home/u exists, the loop drops pics, then new, and the probe goes into /home/u.
    fs::path p = fs::path(strPath).lexically_normal();
    std::error_code ec;
    // The walk stops at the first existing ancestor; any error other than "no such file" fails at
    // once, and a path with no relative part left ends the walk.
    while (!fs::exists(p, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail(ec.message());
        if (!p.has_relative_path())
            break;
        p = p.parent_path();
    }
    if (!fs::is_directory(p, ec))
        return fail(p.string() + Tr(" is not a folder", " 不是文件夹"));
    // mkstemp makes a uniquely named file, so nothing already in the folder is touched; it is
    // closed and unlinked at once, so only the ability to create a file is tested.
    std::string strProbe = (p / ".albumora-probe-XXXXXX").string();
    const int fd = ::mkstemp(strProbe.data());
    if (fd < 0)
        return fail(std::strerror(errno));
    ::close(fd);
    ::unlink(strProbe.c_str());
    return true;
}

// An empty strField means the size was wrong, otherwise that field held a wrong value; an empty
// strKept means the move aside failed, and strKeepError says why.
std::string SoftDatDamageText(const ST_SOFTDATDAMAGE& d)
{
    const bool bZh = CliChinese();
    std::string strWhy = d.strField.empty()
                             ? std::to_string(d.qwSize) + (bZh ? " 字节，应为 19808" : " bytes, not 19808")
                             : (bZh ? "取值错误：" : "a wrong value: ") + d.strField;
    std::string strKept = d.strKept.empty() ? (bZh ? "无法另存（" + d.strKeepError + "）"
                                                   : "it could not be moved aside (" + d.strKeepError + ")")
                                            : (bZh ? "已另存为 " : "kept as ") + ToUtf8(d.strKept);
    return bZh ? "soft.dat 已损坏（" + strWhy + "）；" + strKept + "；使用默认设置"
               : "soft.dat is damaged (" + strWhy + "); " + strKept + "; using the default settings";
}
