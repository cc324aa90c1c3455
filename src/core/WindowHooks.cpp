/*
 * Provides the core's default notice and question texts, and a front end that does nothing.
 * NoticeText and QuestionText map each enum value to a text, deciphering some stored texts with
 * kNoticeKey. WindowHooks::Notify and Ask show those texts through the virtual MessageBox.
 * NullWindowHooks hands out one shared do-nothing instance whose MessageBox answers IDNO, so every
 * Ask made to it returns false.
 */
#include "core/WindowHooks.h"

#include "text/StringCtrl.h"

namespace {

// Notices kept enciphered like the program's other fixed texts.
constexpr char16_t kNoticeKey[] = u"Gramvista";
constexpr char16_t kMsgEmptyAddress[] = u"7F66515A437244604C12425C46512348447E0A6C2B4A5F21";
constexpr char16_t kMsgNoScheme[] =
    u"75754825316746362C0358635A3E35204C75726956795B42E48BCEEAC8B7B1BD3264E48BCEEAC8FEA4BDA6292646290D49"
    u"53785C6D3953480F";
constexpr char16_t kMsgNoAlbum[] = u"7F66515A5D4C436B2C594C4E2364405C5A3F6C7C4C38465458532B7C427E2068";
constexpr char16_t kAskStopped[] =
    u"6A5C53315F2F377A5619402254254649443C1B2154553E6743494A605F4F29785E2D3E230D49532E4F3A2F34";

// Passes the stored text to XorEscapeCodec with kNoticeKey.
std::u16string Deciphered(const char16_t* pszStored)
{
    return XorEscapeCodec(pszStored, false, kNoticeKey);
}

class CNullHooks final : public WindowHooks {
  public:
    void BeginListUI() override {}
    void EndListUI() override {}
    void BeginDownloadUI() override {}
    void EndDownloadUI() override {}
    void RunDownloadCommand(const ST_RUNREQUEST&) override {}
    void AddAlbumRow(int) override {}
    void FitRowHeights() override {}
    void RedrawGrid() override {}
    void SelectEverything() override {}
    void ShowStatus(EStatus, const std::u16string&) override {}
    void ResetHistory(EHistory) override {}
    void AddHistoryEntry(EHistory, const std::u16string&) override {}
    // Answering IDNO makes WindowHooks::Ask return false, so every question put to this front end
    // is declined.
    int MessageBox(const std::u16string&, const std::u16string&, int) override { return IDNO; }
    void OpenFolder(const std::u16string&) override {}
    void DownNotify(uint32_t, uint32_t) override {}
};

} // namespace

WindowHooks& NullWindowHooks()
{
    // A function-local static, built once on first use and shared by every caller.
    static CNullHooks hooks;
    return hooks;
}

std::u16string NoticeText(ENotice eNotice, const std::u16string& strDetail)
{
    switch (eNotice) {
    case ENotice::EmptyAddress:
        return Deciphered(kMsgEmptyAddress);
    case ENotice::NoScheme:
        return Deciphered(kMsgNoScheme);
    case ENotice::NoSaveFolder:
        return u"请先设置保存路径";
    case ENotice::FolderNotCreated:
        // The caller's detail text is the whole notice here.
        return strDetail;
    case ENotice::SaveFolderUnusable:
        return u"请检测设置的保存路径是否有误";
    case ENotice::NoAlbumChosen:
        return Deciphered(kMsgNoAlbum);
    case ENotice::UnknownSite:
        return u"Error ListType Code.";
    case ENotice::ThreadFailed:
        return u"Create thread:DownPicFunc failed.";
    case ENotice::UnsafeAlbumFile:
        return strDetail;
    }
    // Reached only for a value outside the enum; the detail text is returned unchanged.
    return strDetail;
}

std::u16string QuestionText(EQuestion eQuestion)
{
    switch (eQuestion) {
    case EQuestion::KeepStoppedPictures:
        return Deciphered(kAskStopped);
    }
    // Any other value gives an empty text.
    return {};
}

void WindowHooks::Notify(ENotice eNotice, const std::u16string& strDetail)
{
    // Shown with an empty caption and MB_OK, the MessageBox defaults.
    MessageBox(NoticeText(eNotice, strDetail));
}

bool WindowHooks::Ask(EQuestion eQuestion)
{
    // Only IDYES counts as yes; IDNO or any other answer gives false.
    return MessageBox(QuestionText(eQuestion), u"", MB_YESNO | MB_ICONQUESTION) == IDYES;
}
