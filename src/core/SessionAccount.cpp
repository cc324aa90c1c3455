/*
 * Finds the logged-in account id by scanning every stored cookie for a non-empty ds_user_id whose
 * domain covers the web root's host; the first match wins.
 */
#include "core/SessionAccount.h"

#include "net/CookieStore.h"

namespace {

std::string HostOf(const std::string& strUrl)
{
    size_t start = strUrl.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    // The host stops at a port, path, query or fragment, and is lowercased below.
    const size_t end = strUrl.find_first_of(":/?#", start);
    std::string host = strUrl.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

} // namespace

std::string SessionAccount(const std::string& strWebRoot)
{
    const std::string strHost = HostOf(strWebRoot);
    for (const ST_COOKIE& c : GetAllCookies()) {
        if (c.strName != "ds_user_id" || c.strValue.empty())
            continue;
        if (strHost == c.strDomain || (c.bSubdomains && strHost.ends_with("." + c.strDomain)))
            return c.strValue;
    }
    return {};
}
