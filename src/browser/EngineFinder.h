// Where the browser engine's executable is. One small interface so that each system finds its own:
// Chromium on Debian today, Edge or Chrome on Windows and Chrome on macOS later.
#pragma once

#include <memory>
#include <string>

class IEngineFinder {
  public:
    virtual ~IEngineFinder() = default;
    // The engine's executable, or "" with strError saying what is missing and how to get it.
    virtual std::string Find(std::string& strError) const = 0;
};

// The finder of this system. ALBUMORA_BROWSER_ENGINE, when set, names the executable to use (and
// nothing else is looked for): a packager's or a test's choice.
std::unique_ptr<IEngineFinder> MakeEngineFinder();
