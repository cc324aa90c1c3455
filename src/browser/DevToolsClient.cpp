/*
 * Sends DevTools commands as JSON objects with rising ids over an IDevToolsPipe and reads
 * everything back through one read step, Pump. Call sends a command and pumps until the reply with
 * its own id comes, queuing the events read meanwhile so that NextEvent later hands them out in
 * arrival order. Post sends without waiting, and Pump drops its reply when it comes. A failed send
 * or a closed pipe sets m_bClosed, after which Call and Post fail at once.
 */
#include "browser/DevToolsClient.h"

#include <chrono>

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Command(int nId, const std::string& strMethod, const nlohmann::json& params,
                    const std::string& strSession)
{
    // A null params still goes out as an empty object, so every command carries an object under
    // "params".
    nlohmann::json msg = {{"id", nId}, {"method", strMethod}, {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (!strSession.empty())
        msg["sessionId"] = strSession;
    // Compact output; with the replace handler, invalid UTF-8 in a string is replaced instead of
    // throwing.
    return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

bool CDevToolsClient::Pump(int nTimeoutMs, int nWantId, nlohmann::json& reply)
{
    std::string strMessage;
    switch (m_pPipe->Read(nTimeoutMs, strMessage)) {
    case IDevToolsPipe::ERead::Timeout:
        return false;
    case IDevToolsPipe::ERead::Closed:
        m_bClosed = true;
        return false;
    case IDevToolsPipe::ERead::Message:
        break;
    }
    // Parsed without exceptions: unreadable text yields a discarded value, which is not an object
    // and is skipped, but still counts as a message read (true).
    nlohmann::json msg = nlohmann::json::parse(strMessage, nullptr, false);
    if (!msg.is_object())
        return true;
    // Anything with a "method" is an event and is queued whole, including its "sessionId", for
    // NextEvent.
    if (msg.contains("method")) {
        m_Events.push_back(std::move(msg));
        return true;
    }
    // nWantId 0 (as NextEvent passes) takes no reply; a reply with another id falls through and is
    // lost.
    if (nWantId != 0 && msg.value("id", 0) == nWantId)
        reply = std::move(msg);
    return true; // a reply nobody waits for is dropped
}

nlohmann::json CDevToolsClient::Call(const std::string& strMethod, const nlohmann::json& params,
                                     const std::string& strSession, std::string& strError, int nTimeoutMs)
{
    const int nId = m_nNextId++;
    if (m_bClosed || !m_pPipe->Send(Command(nId, strMethod, params, strSession))) {
        m_bClosed = true;
        strError = "the browser engine has ended";
        return nullptr;
    }
    // One deadline for the whole wait: events read meanwhile do not extend it.
    const int64_t nUntil = NowMs() + nTimeoutMs;
    nlohmann::json reply;
    while (reply.is_null()) {
        const int64_t nLeft = nUntil - NowMs();
        if (m_bClosed) {
            strError = "the browser engine has ended";
            return nullptr;
        }
        if (nLeft <= 0) {
            strError = "the browser engine did not answer " + strMethod;
            return nullptr;
        }
        // Pump's result is not needed here: the loop rechecks the close, the time left and whether
        // the reply has come.
        Pump(static_cast<int>(nLeft), nId, reply);
    }
    if (reply.contains("error")) {
        strError = strMethod + ": " + reply["error"].value("message", std::string("error"));
        return nullptr;
    }
    // A missing or null "result" becomes an empty object, so a successful Call never returns null
    // and callers can test for failure with is_null.
    nlohmann::json result = reply.value("result", nlohmann::json::object());
    return result.is_null() ? nlohmann::json::object() : result;
}

bool CDevToolsClient::Post(const std::string& strMethod, const nlohmann::json& params, const std::string& strSession)
{
    if (m_bClosed || !m_pPipe->Send(Command(m_nNextId++, strMethod, params, strSession)))
        m_bClosed = true;
    return !m_bClosed;
}

nlohmann::json CDevToolsClient::NextEvent(int nTimeoutMs, bool& bClosed)
{
    const int64_t nUntil = NowMs() + nTimeoutMs;
    nlohmann::json none;
    while (m_Events.empty() && !m_bClosed) {
        const int64_t nLeft = nUntil - NowMs();
        // A negative time left, or a Pump timeout without a close, ends the wait.
        if (nLeft < 0 || (!Pump(static_cast<int>(nLeft), 0, none) && !m_bClosed))
            break;
    }
    // Closed is reported only once the queue is empty, so events read before the engine went are
    // still delivered first.
    bClosed = m_bClosed && m_Events.empty();
    if (m_Events.empty())
        return nullptr;
    nlohmann::json ev = std::move(m_Events.front());
    m_Events.pop_front();
    return ev;
}
