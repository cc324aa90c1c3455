#include "core/WindowHooks.h"

namespace {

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
    int MessageBox(const std::u16string&, const std::u16string&, int) override { return IDNO; }
    void OpenFolder(const std::u16string&) override {}
    void DownNotify(uint32_t, uint32_t) override {}
};

} // namespace

WindowHooks& NullWindowHooks()
{
    static CNullHooks hooks;
    return hooks;
}
