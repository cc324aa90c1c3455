/*
 * Picks the language of the command line's messages from the environment and keeps it in one
 * atomic flag that Tr reads. It turns failure reasons, listing ends, notices and questions into
 * texts of that language. It escapes remote text for a terminal or a JSON line: EscapeUnsafe walks
 * the text one UTF-8 sequence at a time with DecodeUtf8 and tests each code point with
 * IsUnsafeForTerminal. DisplayWidth, PadToWidth and ByteText lay out columns and sizes.
 * SetCliChinese is meant to run once, and any thread may read the choice afterwards.
 */
#include "cli/CliText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/StringCtrl.h"

namespace {

// Written by SetCliChinese and read by CliChinese; being atomic, a read from another thread sees
// the stored value without a lock.
std::atomic<bool> g_bChinese{false};

// Formats one integer into a 128-byte buffer; snprintf cuts longer output. Callers pass int, which
// widens to long long to match %lld.
std::string Printf(const char* szFormat, long long n)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, szFormat, n);
    return buf;
}

} // namespace

bool CliChineseFromEnv()
{
    // The first variable that is set and non-empty decides. For example, LC_ALL="C" with
    // LANG="zh_CN.UTF-8" gives English, because LC_ALL is checked first and does not begin with
    // "zh".
    for (const char* szName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* p = std::getenv(szName);
        if (p && *p)
            return std::strncmp(p, "zh", 2) == 0;
    }
    return false;
}

void SetCliChinese(bool bChinese)
{
    g_bChinese = bChinese;
}

bool CliChinese()
{
    return g_bChinese.load();
}

std::string ReasonText(EFailReason eReason, int nHttpStatus)
{
    switch (eReason) {
    case EFailReason::HttpStatus:
        return Printf(Tr("http %lld", "HTTP %lld"), nHttpStatus);
    case EFailReason::Timeout:
        return Tr("timeout", "超时");
    case EFailReason::ConnectionReset:
        return Tr("connection broken", "连接中断");
    case EFailReason::Connect:
        return Tr("no connection", "无法连接");
    case EFailReason::SizeLimit:
        return Tr("outside the size limits", "超出大小限制");
    case EFailReason::DiskFull:
        return Tr("disk full", "磁盘已满");
    case EFailReason::PermissionDenied:
        return Tr("no write permission", "没有写入权限");
    case EFailReason::WriteError:
        return Tr("write error", "写入错误");
    case EFailReason::Stopped:
        return Tr("stopped", "已停止");
    case EFailReason::NotAPicture:
        // A page or a plain text: whatever it was, no picture.
        return Tr("not a picture (the server sent a page or text)", "不是图片（服务器返回的是网页或文本）");
    case EFailReason::None:
    case EFailReason::Other:
        break;
    }
    // None, Other and any value without a case share the generic text.
    return Tr("failed", "失败");
}

std::string ListEndText(EListEnd eEnd, int nHttpStatus)
{
    switch (eEnd) {
    case EListEnd::EarlyEnd:
        return Tr("the listing ended early: only part of the profile was found",
                  "列表提前结束：只获取到部分图片");
    case EListEnd::ProfileNotFound:
        return Tr("profile not found", "找不到该用户");
    case EListEnd::PageNotFound:
        return Tr("page not found (no such post, reel or highlight)", "找不到该页面");
    case EListEnd::Unreachable:
        // A status of 0 or below means no HTTP answer was seen, so no number is printed.
        return nHttpStatus > 0
                   ? Printf(Tr("the service is unreachable (http %lld)", "无法访问服务 (HTTP %lld)"),
                            nHttpStatus)
                   : Tr("the service is unreachable", "无法访问服务");
    case EListEnd::NotAProfile:
        return Tr("the address names no profile, nor any other page this program reads (see --help)",
                  "该地址不是用户主页，也不是本程序能读取的其他页面（见 --help）");
    case EListEnd::StoppedByMarker:
        return Tr("reached the pictures of the previous download", "已到达上次下载的位置");
    case EListEnd::StoppedByUser:
        return Tr("stopped", "已停止");
    case EListEnd::LoginWall:
        return Tr("the service asks for a login", "请先登录");
    case EListEnd::NoBrowser:
        return Tr("this profile can only be collected in a browser, and none is available",
                  "该主页只能在浏览器中收集，但没有可用的浏览器");
    case EListEnd::SecurityCheck:
        return Tr("the service asks to confirm the account: open the login window (登录 → Instagram) and "
                  "confirm",
                  "服务要求确认账号：请打开登录窗口（登录 → Instagram）并确认");
    case EListEnd::RateLimited:
        return Tr("the service limits requests: wait a while before the next run",
                  "服务限制了请求：请过一段时间再运行");
    case EListEnd::PageChanged:
        return Tr("found no items: the service's page may have changed", "没有找到任何项目：服务的页面可能已改变");
    case EListEnd::Complete:
        break;
    }
    return Tr("complete", "完成");
}

std::string ListEndText(const ST_DOWNEVENT& ev)
{
    if (ev.eListEnd == EListEnd::RateLimited && ev.nWaitSec > 0) {
        // Seconds are rounded up to whole minutes: 61 s gives (61 + 59) / 60 = 2, while 60 s gives
        // 1 and the singular text.
        const long long nMinutes = (static_cast<long long>(ev.nWaitSec) + 59) / 60;
        return nMinutes == 1 ? Tr("the service limits requests: wait 1 minute", "服务限制了请求：请等待 1 分钟")
                             : Printf(Tr("the service limits requests: wait %lld minutes",
                                         "服务限制了请求：请等待 %lld 分钟"),
                                      nMinutes);
    }
    // The page stated more posts than the collect found: the rest is for the next run.
    if (ev.eListEnd == EListEnd::EarlyEnd && ev.nStatedPosts >= 0 &&
        static_cast<long long>(ev.nCollectedPosts) < ev.nStatedPosts) {
        char buf[160];
        // The Chinese format uses the positional %2$d and %1$u (POSIX printf) so that the total
        // comes first while the arguments keep one order: 118 of 120 posts works in both
        // languages.
        std::snprintf(buf, sizeof buf,
                      Tr("the listing ended early: collected %u of %d posts", "列表提前结束：共 %2$d 篇帖子，只收集到 %1$u 篇"),
                      ev.nCollectedPosts, ev.nStatedPosts);
        return buf;
    }
    return ListEndText(ev.eListEnd, ev.nHttpStatus);
}

std::string NoticeWords(ENotice eNotice, const std::u16string& strDetail)
{
    // In English, two notices get wording that names the -o option; every other notice is the
    // core's text, escaped for the terminal.
    if (!CliChinese()) {
        if (eNotice == ENotice::NoSaveFolder)
            return "no save folder given (-o)";
        if (eNotice == ENotice::SaveFolderUnusable)
            return "the save folder cannot be created; check the path given with -o";
    }
    return TerminalText(ToUtf8(NoticeText(eNotice, strDetail)));
}

std::string QuestionWords(EQuestion eQuestion)
{
    if (!CliChinese() && eQuestion == EQuestion::KeepStoppedPictures)
        return "the listing was stopped; download the pictures found so far?";
    return TerminalText(ToUtf8(QuestionText(eQuestion)));
}

namespace {

// Length of the UTF-8 sequence at p (1..4) and its code point; 0 when the bytes are no valid
// sequence.
size_t DecodeUtf8(std::string_view s, size_t p, char32_t& c)
{
    // Reads bytes relative to p; b(0) is in range because the caller's loop keeps p below
    // s.size().
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[p + i]); };
    const unsigned char c0 = b(0);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
    // A continuation byte or 0xF8 and above gives 0.
    size_t n = c0 < 0x80             ? 1
               : (c0 & 0xE0) == 0xC0 ? 2
               : (c0 & 0xF0) == 0xE0 ? 3
               : (c0 & 0xF8) == 0xF0 ? 4
                                     : 0;
    // A sequence cut off by the end of the text is rejected.
    if (n == 0 || p + n > s.size())
        return 0;
    c = n == 1 ? c0 : n == 2 ? c0 & 0x1F : n == 3 ? c0 & 0x0F : c0 & 0x07;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    // Overlong forms are rejected. C0 80 decodes to 0, which is below the two-byte minimum 0x80,
    // so each of its bytes is escaped on its own. Values above U+10FFFF and surrogates are
    // rejected too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

bool IsUnsafeForTerminal(char32_t c)
{
    // Covers C0 controls, tab and newline included, then DEL, C1, the bidirectional embeddings and
    // overrides U+202A..U+202E, and the isolates U+2066..U+2069.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// One pass for both forms. bJson: the text is a JSON writer's output, which escapes C0 itself
// and holds valid UTF-8, and a JSON reader only understands \u escapes.
std::string EscapeUnsafe(std::string_view s, bool bJson)
{
    std::string out;
    out.reserve(s.size());
    char buf[16];
    for (size_t p = 0; p < s.size();) {
        char32_t c = 0;
        const size_t n = DecodeUtf8(s, p, c);
        // For an invalid byte, JSON output keeps it raw, while terminal output shows it as \xNN.
        // Moving on by one byte lets the next byte start a sequence of its own.
        if (n == 0) {
            if (bJson)
                out += s[p];
            else {
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(s[p]));
                out += buf;
            }
            ++p;
            continue;
        }
        if (IsUnsafeForTerminal(c) && !(bJson && c < 0x20)) {
            std::snprintf(buf, sizeof buf, !bJson && c <= 0xFF ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(c));
            out += buf;
        } else {
            out.append(s, p, n);
        }
        p += n;
    }
    return out;
}

} // namespace

std::string TerminalText(std::string_view s)
{
    return EscapeUnsafe(s, false);
}

std::string JsonTerminalSafe(std::string_view s)
{
    return EscapeUnsafe(s, true);
}

size_t DisplayWidth(std::u16string_view s)
{
    size_t n = 0;
    for (char16_t c : s) {
        // A character outside the BMP counts once, through its first half: that half lies in no
        // wide range, so the pair takes one column.
        if (c >= 0xDC00 && c <= 0xDFFF)
            continue; // second half of a pair, counted with the first
        // The wide ranges include Hangul Jamo, the CJK blocks, Hangul syllables and fullwidth
        // forms, so "中文" takes 4 columns.
        n += (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                              (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                              (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)))
                 ? 2
                 : 1;
    }
    return n;
}

std::string PadToWidth(const std::string& strText, size_t nColumns)
{
    // The width is measured after conversion to UTF-16. Text already as wide as nColumns or wider
    // gets no padding.
    const size_t nWidth = DisplayWidth(FromUtf8(strText));
    return strText + std::string(nColumns > nWidth ? nColumns - nWidth : 0, ' ');
}

std::string ByteText(uint64_t qwBytes)
{
    char buf[32];
    // Units step by 1024. GB and MB show one decimal, while KB is truncated to a whole number:
    // 1536 gives "1 KB" and 1572864 gives "1.5 MB".
    if (qwBytes >= 1024ull * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(qwBytes) / (1024.0 * 1024 * 1024));
    else if (qwBytes >= 1024ull * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(qwBytes) / (1024.0 * 1024));
    else if (qwBytes >= 1024)
        std::snprintf(buf, sizeof buf, "%llu KB", static_cast<unsigned long long>(qwBytes / 1024));
    else
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(qwBytes));
    return buf;
}

