// Where the program keeps its own files (settings, cookies): one rule for the window and the
// command line, so both find the same settings.
#pragma once

#include <string>

// "$XDG_DATA_HOME/albumora" when XDG_DATA_HOME is an absolute path (the XDG rule ignores a
// relative one), else "$HOME/.local/share/albumora"; "" when neither is set. Nothing is created.
std::string DataHome();
