// The main window's fixture with the login window's real input: typing an address and filling
// the web app's login form by keyboard.
#pragma once

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "ShellTestSupport.h"
#include "shell/DlgWebOpen.h"

namespace shelltest {

class WebLoginFixture : public WindowFixture {
  protected:
    // Types strText into the login window's address box, replacing what is there, and presses
    // Enter.
    static void TypeAddress(CDlgWebOpen* pWeb, const std::string& strText)
    {
        // Plain Xvfb has no window manager to give the window the keyboard on a click.
        pWeb->Raise();
        pWeb->AddressBox()->SetFocus();
        Click(pWeb->AddressBox());
        // A page that has just loaded may still take the keyboard for one of its fields.
        EXPECT_TRUE(PumpUntil([&] { return pWeb->AddressBox()->HasFocus(); }, 3000));
        pWeb->AddressBox()->SelectAll();
        wxUIActionSimulator sim;
        sim.Text(strText.c_str());
        PumpEvents(100); // every key reaches the box before Enter does
        sim.Char(WXK_RETURN);
        PumpEvents(100);
    }
    // Fills the web app's login form (shown in pWeb) by keyboard and sends it.
    static void FillLoginForm(CDlgWebOpen* pWeb)
    {
        PumpEvents(300);
        pWeb->Raise();
        pWeb->Browser()->SetFocus();
        Click(pWeb->Browser(), wxPoint(100, 26)); // the user-name field at the top of the page
        wxUIActionSimulator sim;
        sim.Text("demo");
        sim.Char(WXK_TAB);
        sim.Text("secret");
        sim.Char(WXK_RETURN);
    }
};

} // namespace shelltest
