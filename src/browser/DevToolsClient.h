// Commands and events of the DevTools protocol over an IDevToolsPipe: a command waits for its own
// reply while the events that come meanwhile are queued in order for the caller.
//
// Threads: one thread at a time.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/DevToolsPipe.h"

class CDevToolsClient {
  public:
    explicit CDevToolsClient(std::unique_ptr<IDevToolsPipe> pPipe) : m_pPipe(std::move(pPipe)) {}

    IDevToolsPipe& Pipe() { return *m_pPipe; }
    // The reply's "result" of one command (for a page: strSession), or null with strError set
    // (the engine's error, no reply within nTimeoutMs, or the engine gone).
    nlohmann::json Call(const std::string& strMethod, const nlohmann::json& params, const std::string& strSession,
                        std::string& strError, int nTimeoutMs = 30000);
    // Sends a command whose reply is not waited for (it is dropped when it comes).
    bool Post(const std::string& strMethod, const nlohmann::json& params, const std::string& strSession);
    // The next event ({"method", "params", "sessionId"}), waiting up to nTimeoutMs: null on a
    // timeout; bClosed is set once the engine is gone.
    nlohmann::json NextEvent(int nTimeoutMs, bool& bClosed);
    bool Closed() const { return m_bClosed; }

  private:
    // Reads one message into the queue or as the reply of nWantId; false on timeout or close.
    bool Pump(int nTimeoutMs, int nWantId, nlohmann::json& reply);

    std::unique_ptr<IDevToolsPipe> m_pPipe;
    std::deque<nlohmann::json> m_Events;
    int m_nNextId = 1;
    bool m_bClosed = false;
};
