#include "cli/CliSummary.h"

#include <string>

#include "cli/CliText.h"

namespace {

void Row(std::FILE* f, const char* szLabel, const std::string& strValue)
{
    std::fprintf(f, "  %-18s %s\n", szLabel, strValue.c_str());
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
    case kExitSetUp:
        return bZh ? "没有完成：见上面的错误。" : "Not done: see the errors above.";
    case kExitPartial:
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
    if (tot.nSaved == 0)
        return bZh ? "什么也没有保存：全部 " + N(tot.nAlready) + " 张图片已在磁盘上。"
                   : "Nothing was saved: all " + N(tot.nAlready) + " pictures were already there.";
    return bZh ? "完成：找到的 " + N(tot.nFound) + " 张图片都已保存。"
               : "Done: all " + N(tot.nFound) + " pictures found are saved.";
}

} // namespace

void PrintSummary(std::FILE* f, const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec)
{
    const bool bZh = CliChinese();
    std::fputs(bZh ? "\n汇总\n" : "\nSummary\n", f);
    if (tot.nAddresses > 1)
        Row(f, Tr("addresses:", "地址:"), N(tot.nAddresses));
    Row(f, Tr("albums:", "图集:"), N(tot.nAlbums));
    Row(f, Tr("pictures found:", "找到图片:"), N(tot.nFound));
    if (!tot.bListOnly) {
        Row(f, Tr("saved now:", "本次保存:"), N(tot.nSaved));
        Row(f, Tr("already there:", "已存在:"), N(tot.nAlready));
        Row(f, Tr("failed:", "失败:"), N(tot.nFailed));
        Row(f, Tr("downloaded:", "下载量:"), ByteText(tot.qwBytes));
    }
    Row(f, Tr("elapsed:", "用时:"), DurationText(nElapsedSec));
    for (const std::string& s : tot.vecFolders)
        Row(f, Tr("folder:", "文件夹:"), s);
    for (const std::string& s : tot.vecListFiles)
        Row(f, Tr("list file:", "列表文件:"), s);
    if (!tot.vecFailures.empty() || tot.nUnlistedFailures > 0) {
        std::fputs(Tr("Failed pictures:\n", "失败的图片:\n"), f);
        for (const ST_FAILEDPIC& p : tot.vecFailures)
            std::fprintf(f, "  %s (%s)\n", p.strWhere.c_str(), p.strReason.c_str());
        if (tot.nUnlistedFailures > 0) {
            const std::string strMore =
                tot.vecFailures.empty()
                    ? Tr(" not tried (the download stopped early)", " 张未下载（下载提前结束）")
                    : Tr(" more", " 张");
            std::fprintf(f, "  %s%s%s\n", tot.vecFailures.empty() ? "" : Tr("and ", "另有 "),
                         N(tot.nUnlistedFailures).c_str(), strMore.c_str());
        }
    }
    for (const std::string& s : tot.vecProblems)
        std::fprintf(f, "%s %s\n", Tr("Problem:", "问题:"), s.c_str());
    std::fprintf(f, "%s\n", Verdict(tot, nExit).c_str());
    std::fflush(f);
}
