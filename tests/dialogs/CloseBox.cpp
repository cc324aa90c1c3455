#include "CloseBox.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

bool SendCloseBox(wxWindow* pWindow)
{
    GdkWindow* pGdk = gtk_widget_get_window(pWindow->GetHandle());
    if (!pGdk || !GDK_IS_X11_WINDOW(pGdk))
        return false;
    Display* pDisplay = GDK_WINDOW_XDISPLAY(pGdk);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(pGdk);
    ev.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(pDisplay, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(pDisplay);
    return true;
}
