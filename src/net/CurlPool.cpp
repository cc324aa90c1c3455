#include "net/CurlPool.h"

#include "net/CurlShare.h"
#include "net/Url.h"
#include "text/Ascii.h"

#include <algorithm>
#include <cctype>

namespace {

std::unique_ptr<ST_CURLTRANSFER> NewTransfer()
{
    NetCurlShare(); // libcurl's global initialisation comes first
    auto p = std::make_unique<ST_CURLTRANSFER>();
    p->pEasy.reset(curl_easy_init());
    p->pMulti.reset(curl_multi_init());
    if (!p->pEasy || !p->pMulti)
        return nullptr;
    return p;
}

// Nothing of the previous request may leak into the next one; the connections stay.
void ResetOptions(CURL* h)
{
    // The cookie-file names of the last request (the empty name that turns the shared jar on)
    // survive a reset and would pile up: clearing them detaches the jar, which the share below
    // attaches again.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_SHARE, NetCurlShare());
}

} // namespace

CCurlPool& CCurlPool::Get()
{
    static CCurlPool* pool = new CCurlPool;
    return *pool;
}

std::unique_ptr<ST_CURLTRANSFER> CCurlPool::Take(const std::string& strOrigin)
{
    std::unique_ptr<ST_CURLTRANSFER> p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_arrIdle.empty()) {
            auto it = std::find_if(m_arrIdle.rbegin(), m_arrIdle.rend(),
                                   [&](const SIdle& e) { return e.strOrigin == strOrigin; });
            auto pick = it != m_arrIdle.rend() ? std::prev(it.base()) : std::prev(m_arrIdle.end());
            p = std::move(pick->pTransfer);
            m_arrIdle.erase(pick);
        }
    }
    if (!p)
        p = NewTransfer();
    if (p)
        ResetOptions(p->pEasy.get());
    return p;
}

void CCurlPool::GiveBack(const std::string& strOrigin, std::unique_ptr<ST_CURLTRANSFER> pTransfer)
{
    std::unique_ptr<ST_CURLTRANSFER> pDropped; // closed outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrIdle.push_back(SIdle{strOrigin, std::move(pTransfer)});
    if (m_arrIdle.size() > kMaxIdle) {
        pDropped = std::move(m_arrIdle.front().pTransfer);
        m_arrIdle.erase(m_arrIdle.begin());
    }
}

std::string OriginOf(const std::string& strUrl)
{
    TUrlParts<char> url;
    if (!SplitUrl(strUrl, url))
        return {};
    const std::string scheme = LowerAscii(url.scheme);
    std::string authority = LowerAscii(url.authority);
    // A user part ("user@host") is not part of where the connection goes.
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    bool hasPort = authority.rfind(':') != std::string::npos && authority.back() != ']';
    if (!hasPort)
        authority += scheme.compare(0, 5, "https") == 0 ? ":443" : ":80";
    return scheme + "://" + authority;
}
