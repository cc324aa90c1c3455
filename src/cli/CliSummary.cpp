/*
 * Prints the end-of-run summary: a table of totals from CCliTally::Totals, the folders and list
 * files used, the failed pictures and problems, then one closing sentence. The sentence depends on
 * the exit status first and on the totals only when the status is not one of the stop, set-up or
 * partial ones. The saved, already-there, failed and downloaded rows, and the optional skipped and
 * not-tried rows, are left out when the run only wrote a download list. Labels and sentences come
 * in English or Chinese, following CliChinese.
 */
#include "cli/CliSummary.h"

#include <signal.h>

#include <string>

#include "cli/CliText.h"

namespace {

// Values start in one column however wide the label's characters are (a Chinese character
// takes two columns).
void Row(std::FILE* f, const char* szLabel, const std::string& strValue)
{
    // The label is padded to 22 terminal columns; the value passes through TerminalText before
    // printing.
    std::fprintf(f, "  %s %s\n", PadToWidth(szLabel, 22).c_str(), TerminalText(strValue).c_str());
}

std::string N(uint64_t n)
{
    return std::to_string(n);
}

// One sentence on how the run ended, matching the exit status.
std::string Verdict(const CCliTally::Totals& tot, int nExit)
{
    const bool bZh = CliChinese();
    switch (nExit) {
    case kExitInterrupted:
        return bZh ? "已按 Ctrl-C 停止。" : "Stopped by Ctrl-C.";
    case 128 + SIGTERM:
        return bZh ? "已被 SIGTERM 停止。" : "Stopped by SIGTERM.";
    case 128 + SIGHUP:
        return bZh ? "已被 SIGHUP 停止（终端已关闭）。" : "Stopped by SIGHUP (the terminal went away).";
    case kExitSetUp:
        return bZh ? "没有完成：见上面的错误。" : "Not done: see the errors above.";
    case kExitPartial:
        // A partial run with nothing found means the listing broke off early, so the wording is
        // "not done" rather than "partly done".
        if (tot.nFound == 0)
            return bZh ? "没有完成：列表在找到任何图片之前就中断了；请稍后再试。"
                       : "Not done: the listing ended before any picture was found; try again later.";
        return bZh ? "部分完成：有图片未能保存或列表不完整；再次运行会补下缺少的图片。"
                   : "Partly done: some pictures could not be saved or the listing is incomplete; run "
                     "again to fetch what is missing.";
    default:
        break;
    }
    if (tot.bListOnly)
        return bZh ? "下载列表已写好。" : "The download list is written.";
    if (tot.nFound == 0)
        return bZh ? "没有新图片，什么也没有保存。" : "No new pictures; nothing was saved.";
    if (tot.nSkipped > 0)
        return bZh ? "完成：大小限制以内的图片都已保存（跳过 " + N(tot.nSkipped) + " 张）。"
                   : "Done: every picture within the size limits is saved (" + N(tot.nSkipped) + " skipped).";
    if (tot.nSaved == 0)
        return bZh                  ? "什么也没有保存：全部 " + N(tot.nAlready) + " 张图片已在磁盘上。"
               : tot.nAlready == 1 ? std::string("Nothing was saved: the 1 picture was already there.")
                                   : "Nothing was saved: all " + N(tot.nAlready) + " pictures were already there.";
    return bZh                ? "完成：找到的 " + N(tot.nFound) + " 张图片都已保存。"
           : tot.nFound == 1 ? std::string("Done: the 1 picture found is saved.")
                             : "Done: all " + N(tot.nFound) + " pictures found are saved.";
}

} // namespace

void PrintSummary(std::FILE* f, const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec)
{
    const bool bZh = CliChinese();
    std::fputs(bZh ? "\n汇总\n" : "\nSummary\n", f);
    // The addresses row appears only when there is more than one address.
    if (tot.nAddresses > 1)
        Row(f, Tr("addresses:", "地址:"), N(tot.nAddresses));
    Row(f, Tr("albums:", "图集:"), N(tot.nAlbums));
    Row(f, Tr("pictures found:", "找到图片:"), N(tot.nFound));
    if (!tot.bListOnly) {
        Row(f, Tr("saved now:", "本次保存:"), N(tot.nSaved));
        Row(f, Tr("already there:", "已存在:"), N(tot.nAlready));
        Row(f, Tr("failed:", "失败:"), N(tot.nFailed));
        if (tot.nSkipped > 0)
            Row(f, Tr("skipped (size limits):", "跳过（大小限制）:"), N(tot.nSkipped));
        if (tot.nNotTried > 0)
            Row(f, Tr("not tried:", "未下载:"), N(tot.nNotTried));
        Row(f, Tr("downloaded:", "下载量:"), ByteText(tot.qwBytes));
    }
    Row(f, Tr("elapsed:", "用时:"), DurationText(nElapsedSec));
    for (const std::string& s : tot.vecFolders)
        Row(f, Tr("folder:", "文件夹:"), s);
    for (const std::string& s : tot.vecListFiles)
        Row(f, Tr("list file:", "列表文件:"), s);
    if (!tot.vecFailures.empty()) {
        std::fputs(Tr("Failed pictures:\n", "失败的图片:\n"), f);
        for (const ST_FAILEDPIC& p : tot.vecFailures)
            std::fprintf(f, "  %s (%s)\n", TerminalText(p.strWhere).c_str(), p.strReason.c_str());
        // nUnlistedFailures counts the failures that vecFailures does not list, and they are given
        // only as a count.
        if (tot.nUnlistedFailures > 0)
            std::fprintf(f, "  %s%s%s\n", Tr("and ", "另有 "), N(tot.nUnlistedFailures).c_str(),
                         Tr(" more", " 张"));
    }
    for (const std::string& s : tot.vecProblems)
        std::fprintf(f, "%s %s\n", Tr("Problem:", "问题:"), TerminalText(s).c_str());
    std::fprintf(f, "%s\n", Verdict(tot, nExit).c_str());
    // Flushed here so that the whole summary is written out before the function returns, whatever
    // buffering f has.
    std::fflush(f);
}
