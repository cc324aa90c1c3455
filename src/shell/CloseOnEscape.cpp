#include "shell/CloseOnEscape.h"

#include <wx/dialog.h>

void CloseOnEscape(wxDialog* pDlg)
{
    // No button stands for Escape: the close box then ends the dialog with wxID_CANCEL.
    pDlg->SetEscapeId(wxID_NONE);
    pDlg->Bind(wxEVT_CHAR_HOOK, [pDlg](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
            pDlg->Close();
            return;
        }
        event.Skip();
    });
}
