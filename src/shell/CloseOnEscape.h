// Escape and the close box for dialogs that have no cancel button of their own.
//
// The toolkit maps Escape and the close box of such a dialog to its OK button, so a settings
// dialog would save what the user meant to throw away. After CloseOnEscape both only close the
// window: a modal dialog ends with wxID_CANCEL (unless its own close handler says otherwise),
// and a dialog that handles closing itself (hiding, say) gets the same close event for Escape.
//
// UI thread only.
#pragma once

class wxDialog;

void CloseOnEscape(wxDialog* pDlg);
