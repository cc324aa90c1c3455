// CVelloriaApp: the desktop program. Creates the main window hidden (it shows itself when the
// start-up work reports back) and runs until that window closes.
//
// Usage: albumora [--desktop] [ADDRESS]
//   --desktop  keep the settings in the program's folder under the data home (the launcher's way)
//   ADDRESS    put this address into the address box instead of the clipboard's text
#include "shell/VelloriaDlg.h"

#include "controls/ComboBox2.h"

#include "text/DataHome.h"
#include "text/StringCtrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/image.h>

class CVelloriaApp : public wxApp {
  public:
    bool OnInit() override
    {
        // Started from the desktop launcher: settings live in the program's own folder under
        // the data home, never in the home folder the launcher would start it in.
        // An address given on the command line takes the place of the clipboard's text.
        wxString strAddress;
        // The login window's browser keeps its storage and cache under the data and cache
        // homes: those folders are the user's alone however the program was started.
        MakeBrowserFoldersPrivate();
        for (int i = 1; i < argc; ++i) {
            if (argv[i] == "--desktop")
                EnterDataFolder();
            else if (!argv[i].StartsWith("-"))
                strAddress = argv[i];
        }
        wxInitAllImageHandlers();
        SetAppName("albumora");
        SetAppDisplayName("Gramvista");
        auto* pDlg = new CVelloriaDlg();
        if (!strAddress.empty())
            pDlg->UrlBox()->SetValue(strAddress);
        SetTopWindow(pDlg);
        SetExitOnFrameDelete(true);
        return true;
    }

    int OnExit() override
    {
        // Worker threads are never waited for: end the process here, before the libraries'
        // own clean-up could pull anything from under a thread that still runs.
        std::fflush(nullptr);
        _exit(0);
    }

  private:
    // Makes a folder the program owns 0700: created so, or narrowed when an earlier run (or the
    // engine) left it open to others. A folder of another user is left alone.
    static void MakePrivate(const std::string& strDir)
    {
        if (strDir.empty())
            return;
        const std::filesystem::path dir(strDir);
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
        if (::mkdir(dir.c_str(), 0700) == 0)
            return;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(dir.c_str(), 0700);
    }
    static void MakeBrowserFoldersPrivate()
    {
        MakePrivate(DataHome());
        std::string strCache;
        if (const char* psz = std::getenv("XDG_CACHE_HOME"); psz && psz[0] == '/')
            strCache = psz;
        else if (const char* pszHome = std::getenv("HOME"); pszHome && pszHome[0])
            strCache = std::string(pszHome) + "/.cache";
        if (!strCache.empty())
            MakePrivate(strCache + "/albumora");
    }
    static void EnterDataFolder()
    {
        const std::string strHome = DataHome();
        if (strHome.empty())
            return;
        const std::filesystem::path dir(strHome);
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
        // Made by the program, it holds the login cookies: the user's alone.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            std::perror("albumora: settings folder");
        if (chdir(dir.c_str()) != 0)
            std::perror("albumora: settings folder");
    }
};

wxIMPLEMENT_APP(CVelloriaApp);
