// CDlgBrowserLogin: "从浏览器导入登录". Lists the browser profiles found on this machine; the
// chosen one's session for the service is read (never written there), the account it belongs to
// is shown and, once the user agrees, stored in the settings folder's cookies.txt (0600), where
// the login window, the downloads and the command line find it.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "browsercookies/BrowserCookies.h"

class CWorkState;
class wxListBox;

class CDlgBrowserLogin : public wxDialog {
  public:
    enum {
        IDC_PROFILE_LIST = 1100,
        IDC_IMPORT = 1101,
    };
    CDlgBrowserLogin(wxWindow* pParent, CWorkState& state);
    // False when no browser profile was found (the dialog then says so and need not be shown).
    bool HasProfiles() const { return !m_vecProfiles.empty(); }
    // The account of the session imported, "" before.
    const std::string& ImportedAccount() const { return m_strAccount; }

  private:
    void OnImport(wxCommandEvent& event);

    CWorkState& m_state;
    std::vector<ST_BROWSERPROFILE> m_vecProfiles;
    wxListBox* m_pList = nullptr;
    std::string m_strAccount;
};

// The one line the window shows for an import that failed.
wxString BrowserImportError(const ST_COOKIEIMPORT& res);

// Puts the imported session into the cookie store bound to the settings folder's cookies.txt
// and makes sure the file is the user's only (0600). False when the store has no file.
bool StoreImportedSession(const ST_COOKIEIMPORT& res);
