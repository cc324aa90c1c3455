/*
 * Sends every clipboard read through one replaceable provider, which a mutex guards. The installed
 * provider reads the toolkit's clipboard on the UI thread. A call from any other thread is posted
 * to the UI thread, and the caller waits for the answer.
 */
#include "shell/Clipboard.h"

#include <future>
#include <memory>
#include <mutex>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/thread.h>

#include "text/StringCtrl.h"

namespace {

std::mutex g_clipMutex;
std::function<std::u16string()> g_clipProvider;

// UI thread only: the toolkit's clipboard is not thread-safe.
std::u16string ReadClipboard()
{
    std::u16string strText;
    if (wxTheClipboard && wxTheClipboard->Open()) {
        // Only text formats are read; any other clipboard content gives "".
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data))
                strText = FromUtf8(std::string(data.GetText().utf8_str()));
        }
        wxTheClipboard->Close();
    }
    return strText;
}

} // namespace

std::u16string GetClipboardText()
{
    std::function<std::u16string()> provider;
    {
        // The provider is copied under the lock and called outside it, so a slow provider never
        // holds the mutex, and a concurrent replacement cannot destroy the function while it runs.
        std::lock_guard lock(g_clipMutex);
        provider = g_clipProvider;
    }
    if (!provider)
        return {};
    try {
        return provider();
    } catch (...) {
        return {}; // a failing provider reads as an empty clipboard
    }
}

void SetClipboardTextProvider(std::function<std::u16string()> provider)
{
    std::lock_guard lock(g_clipMutex);
    g_clipProvider = std::move(provider);
}

void InstallClipboardProvider()
{
    SetClipboardTextProvider([]() -> std::u16string {
        if (wxThread::IsMain())
            return ReadClipboard();
        if (!wxTheApp)
            return u"";
        // The shared pointer keeps the promise alive until the posted call has set it. The calling
        // thread blocks in get until the UI thread's event loop runs that call.
        auto pDone = std::make_shared<std::promise<std::u16string>>();
        auto fut = pDone->get_future();
        wxTheApp->CallAfter([pDone] { pDone->set_value(ReadClipboard()); });
        return fut.get();
    });
}
