// Owners of libcurl handles, and the pool of idle transfer handles that keeps connections alive
// between attempts (internal to src/net).
//
// libcurl forbids using one connection cache from several threads at once, so connections are
// not shared: each transfer handle keeps its own (in its multi handle), and an attempt leases a
// whole idle handle for itself and gives it back when done. DNS answers, TLS sessions and cookies
// stay shared through NetCurlShare().
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SCurlEasyFree {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct SCurlMultiFree {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
struct SCurlSlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using CCurlEasyPtr = std::unique_ptr<CURL, SCurlEasyFree>;
using CCurlMultiPtr = std::unique_ptr<CURLM, SCurlMultiFree>;
using CCurlSlistPtr = std::unique_ptr<curl_slist, SCurlSlistFree>;

// One transfer handle: an easy handle driven through its own multi handle, whose connection cache
// holds the kept-alive connections.
struct ST_CURLTRANSFER {
    CCurlEasyPtr pEasy;
    CCurlMultiPtr pMulti; // declared last, so it is cleaned up before the easy handle
};

// The easy handle joins its multi for one transfer and always leaves it again, whatever path the
// transfer ends by.
class CCurlAttach {
  public:
    CCurlAttach(CURLM* multi, CURL* easy) : m_pMulti(multi), m_pEasy(easy)
    {
        m_bAttached = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~CCurlAttach()
    {
        if (m_bAttached)
            curl_multi_remove_handle(m_pMulti, m_pEasy);
    }
    CCurlAttach(const CCurlAttach&) = delete;
    CCurlAttach& operator=(const CCurlAttach&) = delete;
    bool IsAttached() const { return m_bAttached; }

  private:
    CURLM* m_pMulti;
    CURL* m_pEasy;
    bool m_bAttached = false;
};

class CCurlPool {
  public:
    // The process-wide pool; never destroyed, since detached threads may still be in an attempt
    // when the process ends.
    static CCurlPool& Get();

    // An idle handle that last talked to strOrigin ("scheme://host:port") when there is one, else
    // any idle handle, else a new one; null only when libcurl cannot make one. Every per-request
    // option is back at its default and the share is attached.
    std::unique_ptr<ST_CURLTRANSFER> Take(const std::string& strOrigin);
    // Makes the handle idle again, remembered under the origin it last talked to.
    void GiveBack(const std::string& strOrigin, std::unique_ptr<ST_CURLTRANSFER> pTransfer);

    // More idle handles than any download runs threads at once are closed rather than kept.
    static constexpr size_t kMaxIdle = 16;

  private:
    struct SIdle {
        std::string strOrigin;
        std::unique_ptr<ST_CURLTRANSFER> pTransfer;
    };
    std::mutex m_mutex;
    std::vector<SIdle> m_arrIdle; // oldest first
};

// A handle leased from the pool for one attempt and given back when the lease ends.
class CCurlLease {
  public:
    explicit CCurlLease(std::string strOrigin)
        : m_strOrigin(std::move(strOrigin)), m_pTransfer(CCurlPool::Get().Take(m_strOrigin))
    {
    }
    ~CCurlLease()
    {
        if (m_pTransfer)
            CCurlPool::Get().GiveBack(m_strOrigin, std::move(m_pTransfer));
    }
    CCurlLease(const CCurlLease&) = delete;
    CCurlLease& operator=(const CCurlLease&) = delete;

    explicit operator bool() const { return m_pTransfer != nullptr; }
    CURL* Easy() const { return m_pTransfer->pEasy.get(); }
    CURLM* Multi() const { return m_pTransfer->pMulti.get(); }

  private:
    std::string m_strOrigin;
    std::unique_ptr<ST_CURLTRANSFER> m_pTransfer;
};

// "scheme://host:port" of an absolute http or https address, lower case, the port always given.
std::string OriginOf(const std::string& strUrl);
