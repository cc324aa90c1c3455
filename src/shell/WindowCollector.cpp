#include "shell/WindowCollector.h"

#include <vector>

#include "net/CookieStore.h"
#include "shell/DlgWebOpen.h"
#include "shell/VelloriaDlg.h"
#include "shell/WxHooks.h"
#include "text/StringCtrl.h"

#ifdef ALBUMORA_HAVE_BROWSER
#include "browser/HeadlessCollector.h"
#endif

namespace {

// Scheme and host (with any port) of a page address: the web root it was opened on.
std::u16string WebRootOf(const std::u16string& strPageUrl)
{
    const size_t nHost = strPageUrl.find(u"://");
    if (nHost == std::u16string::npos)
        return strPageUrl;
    return strPageUrl.substr(0, strPageUrl.find(u'/', nHost + 3));
}

} // namespace

CWindowCollector::CWindowCollector(CWxHooks* pHooks) : m_pHooks(pHooks) {}

CWindowCollector::~CWindowCollector() = default;

bool CWindowCollector::Ready()
{
    std::lock_guard lock(m_mx);
    if (m_pEngine)
        return true;
#ifdef ALBUMORA_HAVE_BROWSER
    // The login window's cookies: the cookie store's file, bound to the settings folder at start-up.
    std::u16string strCookies = GetCookieFilePath();
    if (strCookies.empty() && m_pHooks->IsAttached())
        m_pHooks->RunOnUi([&](CVelloriaDlg& d) { strCookies = d.Work().m_strAppDir + u"cookies.txt"; });
    std::string strError;
    m_pEngine = MakeHeadlessCollector(ToUtf8(strCookies), strError);
    if (!m_pEngine && !strError.empty())
        m_pHooks->ShowStatus(EStatus::Picture, FromUtf8(strError)); // what is missing, or what failed
#endif
    return m_pEngine != nullptr;
}

ST_COLLECTRESULT CWindowCollector::Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                                           const std::atomic<uint8_t>* pbyDownState,
                                           const std::function<void(int)>& fnProgress)
{
    if (!Ready())
        return {ECollectEnd::Failed, {}, "no browser engine"};
    std::unique_ptr<IPageCollector> pEngine;
    {
        std::lock_guard lock(m_mx);
        pEngine = std::move(m_pEngine); // this collect's own; ended with it
    }
    ST_COLLECTRESULT result = pEngine->Collect(strPageUrl, strProfile, pbyDownState, fnProgress);
    pEngine.reset();
    // The user must log in, or confirm the account, in a browser of their own: the login window
    // opens at the login page (its cookies serve the next collect). The run ends as the core says.
    if (result.eEnd == ECollectEnd::LoginWall || result.eEnd == ECollectEnd::SecurityCheck)
        m_pHooks->PostToUi([strLogin = WebRootOf(strPageUrl) + u"/accounts/login/"](CVelloriaDlg& d) {
            auto* pWeb = dynamic_cast<CDlgWebOpen*>(d.m_pWebLogin);
            OpenWebLogin(&d, pWeb, true, strLogin, d.Work().m_strAppDir);
            d.m_pWebLogin = pWeb;
        });
    return result;
}

IPageCollector* MakeWindowCollector(CWxHooks* pHooks)
{
    // Never destroyed: a detached download thread may still hold the working state.
    static auto* s_pCollectors = new std::vector<std::unique_ptr<CWindowCollector>>;
    static std::mutex s_mx;
    std::lock_guard lock(s_mx);
    s_pCollectors->push_back(std::make_unique<CWindowCollector>(pHooks));
    return s_pCollectors->back().get();
}
