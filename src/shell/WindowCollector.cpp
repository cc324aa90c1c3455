#include "shell/WindowCollector.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/WorkState.h"
#include "shell/DlgWebOpen.h"
#include "shell/VelloriaDlg.h"
#include "shell/WxHooks.h"

namespace {

// The result of one collect, set once by whichever end comes first.
struct CRouteEnd {
    std::promise<ST_COLLECTRESULT> promise;
    std::once_flag once;
    void Set(ST_COLLECTRESULT r)
    {
        std::call_once(once, [&] { promise.set_value(std::move(r)); });
    }
};

} // namespace

ST_COLLECTRESULT CWindowCollector::Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                                           const std::atomic<uint8_t>* pbyDownState,
                                           const std::function<void(int)>& fnProgress)
{
    auto pEnd = std::make_shared<CRouteEnd>();
    auto fut = pEnd->promise.get_future();
    // The window may call fnProgress until the end; the caller's function is only borrowed.
    auto pProgress = std::make_shared<std::function<void(int)>>(fnProgress);
    auto pGone = std::make_shared<std::atomic<bool>>(false);
    const bool bPosted = m_pHooks->RunOnUi([&](CVelloriaDlg& d) {
        auto* pWeb = dynamic_cast<CDlgWebOpen*>(d.m_pWebLogin);
        OpenWebLogin(&d, pWeb, true, strPageUrl, d.Work().m_strAppDir);
        d.m_pWebLogin = pWeb;
        pWeb->CollectForRoute(
            [pProgress, pGone](int n) {
                if (!pGone->load() && *pProgress)
                    (*pProgress)(n);
            },
            [pEnd](ST_COLLECTRESULT r) { pEnd->Set(std::move(r)); });
    });
    if (!bPosted)
        return {ECollectEnd::Stopped, {}, {}};
    bool bStopSent = false;
    while (fut.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!m_pHooks->IsAttached()) {
            pEnd->Set({ECollectEnd::Stopped, {}, {}}); // the main window is gone
            break;
        }
        if (!bStopSent && pbyDownState && pbyDownState->load() == DOWN_STOP_ASKED) {
            bStopSent = true;
            m_pHooks->PostToUi([](CVelloriaDlg& d) {
                if (auto* pWeb = dynamic_cast<CDlgWebOpen*>(d.m_pWebLogin))
                    pWeb->StopRouteCollect();
            });
        }
    }
    pGone->store(true);
    (void)strProfile; // the window reads the kind of page, and whose it is, from the page itself
    ST_COLLECTRESULT result = fut.get();
    // Closing the login window (Escape, its close box) cut the collect short: that is the user's
    // stop, so the run asks what a stop asks and ends as a stopped listing, with no marker.
    if (result.eEnd == ECollectEnd::Stopped && pbyDownState && pbyDownState->load() != DOWN_STOP_ASKED)
        m_pHooks->RunOnUi([](CVelloriaDlg& d) {
            uint8_t byBusy = STATE_BUSY;
            d.Work().m_byDownState.compare_exchange_strong(byBusy, DOWN_STOP_ASKED);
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
