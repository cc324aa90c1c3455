/*
 * Moves and, if needed, shrinks a top-level window so it lies wholly inside the client area of its
 * display, falling back to the parent's display and then display 0.
 */
#include "controls/ScreenFit.h"

#include <algorithm>
#include <wx/display.h>
#include <wx/toplevel.h>

wxRect FitRectInArea(const wxRect& rcWindow, const wxRect& rcArea)
{
    wxRect rc = rcWindow;
    // Shrinking first keeps the clamp bounds ordered: with a 1920-wide area, an 800-wide window at
    // x 1500 is clamped to 1120.
    rc.width = std::min(rc.width, rcArea.width);
    rc.height = std::min(rc.height, rcArea.height);
    rc.x = std::clamp(rc.x, rcArea.x, rcArea.GetRight() + 1 - rc.width);
    rc.y = std::clamp(rc.y, rcArea.y, rcArea.GetBottom() + 1 - rc.height);
    return rc;
}

void KeepOnScreen(wxTopLevelWindow* pWindow)
{
    if (!pWindow)
        return;
    int nDisplay = wxDisplay::GetFromWindow(pWindow);
    if (nDisplay == wxNOT_FOUND && pWindow->GetParent())
        nDisplay = wxDisplay::GetFromWindow(pWindow->GetParent());
    const wxDisplay display(nDisplay == wxNOT_FOUND ? 0u : static_cast<unsigned>(nDisplay));
    const wxRect rcWindow = pWindow->GetRect();
    const wxRect rcFit = FitRectInArea(rcWindow, display.GetClientArea());
    // Resizes only when the fitted rectangle differs.
    if (rcFit != rcWindow)
        pWindow->SetSize(rcFit);
}
