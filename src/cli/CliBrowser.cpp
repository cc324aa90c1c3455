#include "cli/CliBrowser.h"

#include <filesystem>

#include "cli/CliText.h"
#include "text/StringCtrl.h"

#ifdef ALBUMORA_HAVE_BROWSER
#include "browser/HeadlessCollector.h"
#endif

namespace {

// strWhy already names what is missing and how to install it ("the browser engine is not
// installed: apt install chromium"), or what failed.
std::string InstallText(const std::string& strWhy)
{
    return strWhy;
}

} // namespace

CCliBrowser::CCliBrowser(std::string strCookieFile, std::function<void(const std::string&)> fnError,
                         std::function<void(const std::string&)> fnVerbose)
    : m_strCookieFile(std::move(strCookieFile)), m_fnError(std::move(fnError)), m_fnVerbose(std::move(fnVerbose))
{
}

CCliBrowser::~CCliBrowser() = default;

bool CCliBrowser::Ready()
{
    std::lock_guard lk(m_mx);
    if (m_bTried)
        return m_pEngine != nullptr;
    m_bTried = true;
    std::string strError;
#ifdef ALBUMORA_HAVE_BROWSER
    ST_HEADLESSOPTIONS opt;
    opt.strCookieFile = m_strCookieFile;
    // The engine says it at its start, once per run: one engine serves every profile.
    if (m_fnVerbose)
        opt.fnNotice = [this](const std::string&) {
            m_fnVerbose(Tr("the browser engine runs without its sandbox (--no-sandbox): its sandbox "
                           "cannot start as root",
                           "浏览器引擎在没有沙箱的情况下运行（--no-sandbox）：以 root 身份运行时其沙箱无法启动"));
        };
    m_pEngine = MakeHeadlessCollector(opt, strError);
#else
    strError = Tr("the browser engine is not installed: apt install chromium",
                  "未安装浏览器引擎：apt install chromium");
#endif
    if (!m_pEngine && m_fnError)
        m_fnError(InstallText(strError.empty() ? Tr("the browser engine did not start", "浏览器引擎未能启动") : strError));
    return m_pEngine != nullptr;
}

ST_COLLECTRESULT CCliBrowser::Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                                      const std::atomic<uint8_t>* pbyDownState,
                                      const std::function<void(int)>& fnProgress)
{
    if (!Ready())
        return {ECollectEnd::Failed, {}, "no browser engine"};
    return m_pEngine->Collect(strPageUrl, strProfile, pbyDownState, fnProgress);
}

std::string CliBrowserCookieFile(const std::u16string* pstrCookies, const std::u16string& strAppDir)
{
    if (pstrCookies) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(ToUtf8(*pstrCookies), ec);
        return ec ? ToUtf8(*pstrCookies) : p.string();
    }
    return ToUtf8(strAppDir) + "cookies.txt";
}

std::string BrowserEndHint(EListEnd eEnd)
{
    if (eEnd != EListEnd::LoginWall)
        return {};
    return Tr("log in once in the desktop program's login window (登录 -> 自定义登录; its cookies.txt "
              "serves albumora-cli too), or give --cookies FILE exported from a browser where you are "
              "logged in",
              "请先在桌面程序的登录窗口中登录一次（登录 -> 自定义登录；其 cookies.txt 也供 albumora-cli "
              "使用），或用 --cookies FILE 指定从已登录的浏览器导出的 cookie 文件");
}

std::string RouteSwitchedText(const std::u16string& strPage)
{
    return ToUtf8(strPage) + Tr(": the profile page holds no post list of the older kind; collecting it in "
                                "the browser engine instead",
                                "：主页中没有旧式的图片列表，改用浏览器引擎收集");
}
