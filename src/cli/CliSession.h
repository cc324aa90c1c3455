// Which session a run of albumora-cli uses: the one read from the user's own browser
// (--cookies-from-browser), and the account the cookie store's session belongs to, for -v,
// --json and the summary.
#pragma once

#include <string>

struct ST_CLIOPTIONS;

// A private, temporary cookies.txt (mode 0600 in a folder of its own) holding the session read
// from a browser, for the browser engine, which loads cookies from a file; removed with the object.
class CCliSessionFile {
  public:
    CCliSessionFile() = default;
    CCliSessionFile(const CCliSessionFile&) = delete;
    CCliSessionFile& operator=(const CCliSessionFile&) = delete;
    ~CCliSessionFile();
    bool Write(const std::string& strText);
    const std::string& Path() const { return m_strFile; }

  private:
    std::string m_strDir, m_strFile;
};

// With --cookies-from-browser: reads the web root's session from the browser into the cookie
// store and into file (for the engine). strNote says which browser, profile and account. False
// with strError one line (browser or profile not found, keyring locked or refused, no session,
// an expired session).
bool SetUpBrowserSession(const ST_CLIOPTIONS& opt, const std::u16string& strAppDir, CCliSessionFile& file,
                         std::string& strError, std::string& strNote);

// The account the stored session of the web root belongs to (its "ds_user_id"), "" when none.
std::string CliSessionAccount(const std::u16string& strAppDir);

// The summary's JSON line with "account" (null when none) and "session" (where the cookies came
// from: "settings", "cookies-file" or the --cookies-from-browser value) added at its end.
std::string WithSession(const std::string& strSummaryJson, const std::string& strAccount,
                        const std::string& strSource);
