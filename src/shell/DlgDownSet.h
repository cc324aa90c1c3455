// CDlgDownSet: the modal dialog that edits one site's download parameters (threads, time-out,
// size limits) in place. The caller points it at the live record, runs it, and saves soft.dat
// when it returns wxID_OK; any other ending leaves the record as it was.
//
// UI thread only.
#pragma once

#include <wx/dialog.h>

#include "core/PostInfo.h"
#include "core/SoftDat.h"

class wxTextCtrl;

class CDlgDownSet : public wxDialog {
  public:
    // Control ids (the edits are numbered as in the layout the users know).
    enum {
        IDC_MINSIZE = 1000,
        IDC_MAXSIZE = 1001,
        IDC_THREADS = 1002,
        IDC_TIMEOUT = 1003,
        IDC_OK = 1023,
        IDC_WRITE_META = 1030, // the post options, shown when the dialog is given them
        IDC_EMBED_META = 1031,
        IDC_DATE_IN_NAME = 1032,
    };

    // pDownParam must not be null and must outlive the dialog; so must pMetaSet when given: the
    // dialog then shows the post options below the parameters and writes them back on OK.
    CDlgDownSet(wxWindow* pParent, ST_DOWNPARAM* pDownParam, ST_METASET* pMetaSet = nullptr);

    ST_DOWNPARAM* m_pDownParam;
    ST_METASET* m_pMetaSet;

  private:
    void OnOK(wxCommandEvent& event);
    wxTextCtrl* Edit(int nId) const;
};
