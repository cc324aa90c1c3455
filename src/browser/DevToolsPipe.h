// The engine's process and its DevTools pipe: one JSON message per NUL-terminated record, commands
// on the child's descriptor 3, replies and events on its descriptor 4. One small interface, so
// that Windows (inherited pipe handles) and macOS can follow with their own process code.
//
// Threads: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IDevToolsPipe {
  public:
    virtual ~IDevToolsPipe() = default;
    // Starts strExe with vecArgs (the pipe switch among them), the environment changed by vecEnv
    // ("NAME=value" each), and its output into strLogFile (never the terminal); false with
    // strError when it cannot start.
    virtual bool Start(const std::string& strExe, const std::vector<std::string>& vecArgs,
                       const std::vector<std::string>& vecEnv, const std::string& strLogFile,
                       std::string& strError) = 0;
    // Sends one message; false when the engine is gone.
    virtual bool Send(const std::string& strMessage) = 0;
    enum class ERead { Message, Timeout, Closed };
    // Waits up to nTimeoutMs for the next message.
    virtual ERead Read(int nTimeoutMs, std::string& strMessage) = 0;
    // The engine's process id (0 when none runs).
    virtual int Pid() const = 0;
    // Ends the engine: closes the pipe, waits up to nGraceMs for it to go, then kills it (its
    // whole process group) and reaps it.
    virtual void Stop(int nGraceMs) = 0;
};

std::unique_ptr<IDevToolsPipe> MakeDevToolsPipe();
