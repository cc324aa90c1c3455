// The window's clipboard text: the main window fills its address box from it at start-up and the
// login window its address line. Behind a provider so that tests can put a text there without
// touching the desktop's clipboard.
#pragma once

#include <functional>
#include <string>

// The clipboard text, or "" when there is none, no provider is installed or the provider fails.
std::u16string GetClipboardText();
// Installs (or, with an empty function, removes) the clipboard provider. GetClipboardText calls
// the provider on the caller's thread.
void SetClipboardTextProvider(std::function<std::u16string()> provider);
// Installs the provider that reads the toolkit's clipboard, from any thread.
void InstallClipboardProvider();
