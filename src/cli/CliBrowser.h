// The command line's browser: the headless collector over the settings' or --cookies' cookie
// file, started only when a profile needs it (--browser, or a profile page the query route cannot
// read), so a plain run never starts the engine.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/DownEvent.h"
#include "sites/PageCollector.h"

class CCliBrowser : public IPageCollector {
  public:
    // strCookieFile: the cookie file the engine loads (read only, never written). fnError: says
    // a line on stderr (why the engine cannot run and how to install it). fnVerbose: says a line
    // under -v (that the engine runs without its sandbox); null without -v.
    CCliBrowser(std::string strCookieFile, std::function<void(const std::string&)> fnError,
                std::function<void(const std::string&)> fnVerbose = {});
    ~CCliBrowser() override;

    // Starts the engine at the first call; false (said once through fnError) when it is not
    // built in or does not start.
    bool Ready() override;
    ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                             const std::atomic<uint8_t>* pbyDownState,
                             const std::function<void(int)>& fnProgress) override;

  private:
    const std::string m_strCookieFile;
    const std::function<void(const std::string&)> m_fnError;
    const std::function<void(const std::string&)> m_fnVerbose;
    std::mutex m_mx;
    bool m_bTried = false;
    std::unique_ptr<IPageCollector> m_pEngine;
};

// The cookie file the collector loads: --cookies FILE when given, else the settings folder's
// cookies.txt.
std::string CliBrowserCookieFile(const std::u16string* pstrCookies, const std::u16string& strAppDir);

// What the user can do about a listing end of the browser route ("" for the others): how to log
// in at a login wall.
std::string BrowserEndHint(EListEnd eEnd);
// The one line that says the route switched (strPage: the profile page).
std::string RouteSwitchedText(const std::u16string& strPage);
