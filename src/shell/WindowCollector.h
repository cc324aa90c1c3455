// CWindowCollector: the main window's collect route. A page the query route cannot read (a
// profile of today's site; a post, tab, stories or highlight page always) is collected in the
// login window: Collect (on the download thread) has the UI thread open the login window at the
// page, modeless and owned by the main window; the window starts "收集本页图片" itself once the
// page has loaded and hands the end back here. A login wall leaves the window open with "请先登录";
// the run's stop, or closing the window, ends the collect with Stopped.
//
// The collector lives as long as the process (the working state that points at it may outlive
// the window); once the window is gone its hooks are detached and Collect ends with Stopped.
#pragma once

#include "sites/PageCollector.h"

class CWxHooks;

class CWindowCollector : public IPageCollector {
  public:
    explicit CWindowCollector(CWxHooks* pHooks) : m_pHooks(pHooks) {}
    ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                             const std::atomic<uint8_t>* pbyDownState,
                             const std::function<void(int)>& fnProgress) override;

  private:
    CWxHooks* m_pHooks;
};

// The window route's collector for a main window's hooks, kept for the rest of the process.
IPageCollector* MakeWindowCollector(CWxHooks* pHooks);
