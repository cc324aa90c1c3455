// Where the program keeps its own files (settings, cookies): one rule for the window and the
// command line, so both find the same settings.
#pragma once

#include <string>

// "$XDG_DATA_HOME/albumora" when XDG_DATA_HOME is an absolute path (the XDG rule ignores a
// relative one), else "$HOME/.local/share/albumora"; "" when neither is set. Nothing is created.
std::string DataHome();

// Makes strDir (DataHome's folder) ready for use: its parents as any folder, the folder itself
// 0700, since it holds the login cookies. An existing folder of the user's own that others may
// enter (an older run made it 0755) is made 0700 too. False when it is not a folder afterwards,
// or belongs to another user.
bool MakeDataHome(const std::string& strDir);
