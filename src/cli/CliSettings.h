// Where albumora-cli keeps its settings, and which cookies a run uses.
//
// The default settings folder is the desktop program's own, under the XDG data home, so a
// login in the window serves the command line too. A cookie file the program did not create is
// never rewritten: it is read for the run only.
#pragma once

#include <optional>
#include <string>

struct ST_CLIOPTIONS;
struct ST_SOFTDATDAMAGE;

// The settings folder of the run, ending in '/': --settings-dir (which must exist), else
// $XDG_DATA_HOME/albumora/ or ~/.local/share/albumora/, created on first use. "" with strError
// set when there is none.
std::u16string CliSettingsFolder(const ST_CLIOPTIONS& opt, std::string& strError);

// Fills the cookie store for the run. With --cookies, only that file's cookies, read once. Else
// the settings folder's cookies.txt: kept up to date when the program made it (always so in its
// own data-home folder), read once otherwise. strNote says which, for -v.
bool SetUpCliCookies(const ST_CLIOPTIONS& opt, const std::u16string& strAppDir, std::string& strError,
                     std::string& strNote);

// Whether pictures can be saved under strFolder: the folder, or the nearest folder above it that
// exists (the rest is created later), must take a file; a temporary file is made and removed.
// False with strError one line naming the folder and the reason.
bool ProbeSaveFolder(const std::u16string& strFolder, std::string& strError);

// The one line that says soft.dat was damaged, where it was kept and that defaults are used.
std::string SoftDatDamageText(const ST_SOFTDATDAMAGE& damage);

// Reads a cookies.txt into the store without binding the store to it. The number of cookies
// read, or nullopt when the file cannot be read.
std::optional<size_t> LoadCookiesReadOnly(const std::string& strPath);
