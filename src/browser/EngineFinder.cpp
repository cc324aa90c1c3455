/*
 * Finds the engine's executable: the ALBUMORA_BROWSER_ENGINE variable when set (and then only it),
 * else two fixed Chromium paths, else each PATH directory for four known names in order. The first
 * runnable file wins.
 */
#include "browser/EngineFinder.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

bool IsExecutable(const std::string& strPath)
{
    return !strPath.empty() && access(strPath.c_str(), X_OK) == 0;
}

// Debian's Chromium, then what another system's packages call the same engine.
class CPosixEngineFinder : public IEngineFinder {
  public:
    std::string Find(std::string& strError) const override
    {
        // Set and non-empty; an executable that cannot be run fails at once, with no search
        // elsewhere.
        if (const char* psz = std::getenv("ALBUMORA_BROWSER_ENGINE"); psz && *psz) {
            if (IsExecutable(psz))
                return psz;
            strError = "the browser engine is not installed: " + std::string(psz) + " cannot be run";
            return {};
        }
        for (const char* psz : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
            if (IsExecutable(psz))
                return psz;
        const char* pszPath = std::getenv("PATH");
        std::istringstream in(pszPath ? pszPath : "");
        // Empty PATH entries are skipped rather than taken as the current directory.
        for (std::string strDir; std::getline(in, strDir, ':');)
            for (const char* pszName : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"})
                if (!strDir.empty() && IsExecutable(strDir + "/" + pszName))
                    return strDir + "/" + pszName;
        strError = "the browser engine is not installed: apt install chromium";
        return {};
    }
};

} // namespace

std::unique_ptr<IEngineFinder> MakeEngineFinder()
{
    return std::make_unique<CPosixEngineFinder>();
}
