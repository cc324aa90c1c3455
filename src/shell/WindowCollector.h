// CWindowCollector: the main window's collect route. A page the query route cannot read (a
// profile of today's site; a post, tab, stories or highlight page always) is collected headless,
// by the same engine as the command line, with the login window's cookies (the settings folder's
// cookies.txt). The main window stays as it is: its status line shows the count and its stop
// button ends the collect (through the run's download state). Only a login wall or a security
// check opens the login window, at the web root's login page, for the user to log in or confirm.
//
// The engine starts in Ready() (on the download thread, when a profile first needs it) and ends
// after each collect, so the next one reads the cookies as they are then and no engine outlives
// the run. The collector lives as long as the process (the working state that points at it may
// outlive the window); once the window is gone its hooks are detached and nothing is opened.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sites/PageCollector.h"

class CWxHooks;

class CWindowCollector : public IPageCollector {
  public:
    explicit CWindowCollector(CWxHooks* pHooks);
    ~CWindowCollector() override;
    // Starts the engine when it is not running; false when there is none (not installed, or it
    // failed to start).
    bool Ready() override;
    ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                             const std::atomic<uint8_t>* pbyDownState,
                             const std::function<void(int)>& fnProgress) override;

  private:
    CWxHooks* m_pHooks;
    std::mutex m_mx;
    std::unique_ptr<IPageCollector> m_pEngine;
};

// The window route's collector for a main window's hooks, kept for the rest of the process.
IPageCollector* MakeWindowCollector(CWxHooks* pHooks);
