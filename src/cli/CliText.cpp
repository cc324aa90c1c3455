#include "cli/CliText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/StringCtrl.h"

namespace {

std::atomic<bool> g_bChinese{false};

std::string Printf(const char* szFormat, long long n)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, szFormat, n);
    return buf;
}

} // namespace

bool CliChineseFromEnv()
{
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
    case EFailReason::None:
    case EFailReason::Other:
        break;
    }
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
    case EListEnd::Unreachable:
        return nHttpStatus > 0
                   ? Printf(Tr("the service is unreachable (http %lld)", "无法访问服务 (HTTP %lld)"),
                            nHttpStatus)
                   : Tr("the service is unreachable", "无法访问服务");
    case EListEnd::NotAProfile:
        return Tr("the address names no profile", "该地址不是用户主页");
    case EListEnd::StoppedByMarker:
        return Tr("reached the pictures of the previous download", "已到达上次下载的位置");
    case EListEnd::StoppedByUser:
        return Tr("stopped", "已停止");
    case EListEnd::LoginWall:
        return Tr("the service asks for a login", "请先登录");
    case EListEnd::NoBrowser:
        return Tr("this profile can only be collected in a browser, and none is available",
                  "该主页只能在浏览器中收集，但没有可用的浏览器");
    case EListEnd::Complete:
        break;
    }
    return Tr("complete", "完成");
}

std::string MessageText(const std::u16string& strText)
{
    if (!CliChinese()) {
        if (strText == u"请先设置保存路径")
            return "no save folder given (-o)";
        if (strText == u"请检测设置的保存路径是否有误")
            return "the save folder cannot be created; check the path given with -o";
    }
    return ToUtf8(strText);
}

std::string ByteText(uint64_t qwBytes)
{
    char buf[32];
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

std::string DurationText(int64_t nSeconds)
{
    char buf[32];
    if (nSeconds < 0)
        nSeconds = 0;
    if (nSeconds >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                      static_cast<long long>(nSeconds / 60 % 60), static_cast<long long>(nSeconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(nSeconds / 60),
                      static_cast<long long>(nSeconds % 60));
    return buf;
}
