/*
 * Makes a window draw a one-pixel outline of its client area, in the system button-shadow colour,
 * every time it paints.
 */
#include "controls/ThinBorder.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/window.h>

void DrawThinBorder(wxWindow* pWindow)
{
    pWindow->Bind(wxEVT_PAINT, [pWindow](wxPaintEvent&) {
        wxPaintDC dc(pWindow);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        // The transparent brush leaves the inside unpainted, so only the outline is drawn.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxPoint(0, 0), pWindow->GetClientSize());
    });
}
