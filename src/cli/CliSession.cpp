/*
 * Sets up the session a run takes from the user's own browser, and reports which account and
 * source the run used. SetUpBrowserSession imports the browser's cookies for the web root, writes
 * them through CCliSessionFile to a private temporary cookies.txt for the browser engine, and
 * loads that same file into the cookie store read only. The file's folder lives only as long as
 * the CCliSessionFile object, so the object must outlive every use of Path(). WithSession then
 * adds the account and the session source to the summary's JSON line.
 */
#include "cli/CliSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "browsercookies/BrowserCookies.h"
#include "cli/CliOptions.h"
#include "cli/CliSettings.h"
#include "cli/CliText.h"
#include "core/SessionAccount.h"
#include "core/SoftDat.h"
#include "sites/Instagram.h"
#include "text/AtomicFile.h"
#include "text/StringCtrl.h"

namespace {

// The ext settings' Instagram root, or kInstagramDefaultRoot when it is empty; the import and
// CliSessionAccount both go through here, so they look at the same root.
std::string WebRootOf(const std::u16string& strAppDir)
{
    ST_EXTSET ext;
    ReadExtIni(ext, strAppDir);
    return ext.strInstagramRoot.empty() ? ToUtf8(kInstagramDefaultRoot) : ToUtf8(ext.strInstagramRoot);
}

} // namespace

CCliSessionFile::~CCliSessionFile()
{
    // The error_code form keeps remove_all from throwing inside a destructor; a failed removal is
    // dropped silently.
    std::error_code ec;
    if (!m_strDir.empty())
        std::filesystem::remove_all(m_strDir, ec);
}

bool CCliSessionFile::Write(const std::string& strText)
{
    // The folder is made on the first Write only, and later writes replace the same file; mkdtemp
    // fills in the XXXXXX in place, which is why the buffer itself is passed.
    if (m_strDir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "albumora-session-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            return false;
        m_strDir = tmpl;
        m_strFile = m_strDir + "/cookies.txt";
    }
    return WriteFileAtomic(m_strFile, strText, false, 0600);
}

bool SetUpBrowserSession(const ST_CLIOPTIONS& opt, const std::u16string& strAppDir, CCliSessionFile& file,
                         std::string& strError, std::string& strNote)
{
    const std::string strSpec = ToUtf8(*opt.strCookiesFromBrowser);
    const ST_COOKIEIMPORT res = ImportBrowserCookies(strSpec, WebRootOf(strAppDir));
    if (res.eResult != ECookieImport::Ok) {
        strError = res.strMessage;
        return false;
    }
    // Both must succeed: the file serves the browser engine, and the store serves this process; a
    // nullopt from LoadCookiesReadOnly counts as failure.
    if (!file.Write(CookiesToNetscape(res.vecCookies)) || !LoadCookiesReadOnly(file.Path())) {
        strError = Tr("cannot keep the session read from ", "无法保存读自浏览器的登录：") + strSpec;
        return false;
    }
    strNote = Tr("cookies: ", "cookie：") + std::to_string(res.vecCookies.size()) +
              Tr(" read from ", " 条，读自 ") + res.profile.strBrowser + Tr(" profile ", " 配置 ") +
              res.profile.strName + " (" + res.profile.strFolder + Tr(", read only)", "，只读）");
    return true;
}

std::string CliSessionAccount(const std::u16string& strAppDir)
{
    return SessionAccount(WebRootOf(strAppDir));
}

std::string WithSession(const std::string& strSummaryJson, const std::string& strAccount,
                        const std::string& strSource)
{
    // With exceptions off, bad input parses to a discarded value, which is not an object, so the
    // line is handed back unchanged.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(strSummaryJson, nullptr, false);
    if (!j.is_object())
        return strSummaryJson;
    j["account"] = strAccount.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strAccount);
    j["session"] = strSource;
    // ordered_json keeps the original key order, so account and session come last; dump(-1) gives
    // one line, and invalid UTF-8 is replaced rather than thrown on.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
