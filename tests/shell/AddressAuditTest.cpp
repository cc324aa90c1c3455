// Nothing the window opens leaves for a domain the project does not control: the program starts
// with a logging proxy in its environment, every menu entry that leads to a page is chosen with
// real clicks and keys, the home link is clicked, and every host the proxy saw (configuration,
// login window) and every page handed to the system's browser is on a reserved *.example name,
// the web root, or a described service's own login page.
#include "ShellTestSupport.h"

#include "shell/MenuCommands.h"
#include "support/LoopbackServer.h"

#include <wx/menu.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace shelltest;

namespace {

// A proxy that answers everything itself and only writes down the host each request was for:
// plain requests get a small page without sub-resources, tunnels are refused.
class CLoggingProxy {
  public:
    CLoggingProxy()
        : m_srv([this](LoopbackConn& c) {
              const std::string strHead = c.ReadRequest();
              if (strHead.empty())
                  return;
              std::istringstream line(strHead.substr(0, strHead.find("\r\n")));
              std::string strMethod, strTarget;
              line >> strMethod >> strTarget;
              Log(strMethod == "CONNECT" ? strTarget : strTarget.substr(strTarget.find("://") + 3));
              if (strMethod == "CONNECT") {
                  c.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                  return;
              }
              const std::string strBody = "<html><body>proxied</body></html>";
              c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     std::to_string(strBody.size()) + "\r\nConnection: close\r\n\r\n" + strBody);
          })
    {
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_srv.Port()); }
    std::vector<std::string> Hosts()
    {
        std::lock_guard lock(m_mtx);
        return m_vecHosts;
    }

  private:
    // The host of "host[:port][/path]".
    void Log(const std::string& strAuthorityAndPath)
    {
        std::string strHost = strAuthorityAndPath.substr(0, strAuthorityAndPath.find('/'));
        strHost =
            strHost.substr(0, strHost.rfind(':') == std::string::npos ? strHost.size() : strHost.rfind(':'));
        std::lock_guard lock(m_mtx);
        m_vecHosts.push_back(strHost);
    }
    std::mutex m_mtx;
    std::vector<std::string> m_vecHosts;
    LoopbackServer m_srv;
};

std::string HostOfUrl(const std::string& strUrl)
{
    const size_t nStart = strUrl.find("://");
    if (nStart == std::string::npos)
        return {};
    std::string strHost = strUrl.substr(nStart + 3);
    strHost = strHost.substr(0, strHost.find_first_of("/?#"));
    return strHost.substr(0, strHost.find(':'));
}

// The hosts the program may reach: reserved names, the web root, and the login pages of the
// services the "登录" menu names.
bool Allowed(const std::string& strHost)
{
    static const std::set<std::string> kLoginHosts = {
        "www.instagram.com", // the web root (the extension INI names none here)
        "qzone.qq.com",      "user.qzone.qq.com", "t.qq.com",      "passport.baidu.com",
        "reg.163.com",       "www.renren.com",    "www.yupoo.com", "www.moko.cc",
        "weibo.com",         "login.taobao.com",  "www.56.com",    "passport.hupu.com",
    };
    return strHost.ends_with(".example") || kLoginHosts.count(strHost) != 0;
}

// Screen rectangle of a menu bar title (the toolkit does not tell where its titles are).
wxRect MenuTitleRect(wxMenuBar* pBar, int nIndex)
{
    GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pBar->GetHandle()));
    GtkWidget* pItem = static_cast<GtkWidget*>(g_list_nth_data(pChildren, nIndex));
    g_list_free(pChildren);
    if (!pItem)
        return {};
    GtkAllocation a;
    gtk_widget_get_allocation(pItem, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(pItem), &x, &y);
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

std::vector<std::string> Lines(const fs::path& file)
{
    std::vector<std::string> vec;
    std::ifstream in(file);
    for (std::string s; std::getline(in, s);)
        if (!s.empty())
            vec.push_back(s);
    return vec;
}

class AddressAuditTest : public WindowFixture {};

TEST_F(AddressAuditTest, EveryPageTheWindowOpensIsOnAnAllowedHost)
{
    CLoggingProxy proxy;
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        ::setenv(v, proxy.Url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Pages for the system's browser go to a recording script, found as the launcher.
    const fs::path bin = m_dir.path / "bin", record = m_dir.path / "browser.txt";
    fs::create_directory(bin);
    for (const char* psz : {"xdg-open", "browser"}) {
        std::ofstream(bin / psz) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
        ::chmod((bin / psz).c_str(), 0755);
    }
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("BROWSER", (bin / "browser").c_str(), 1);

    Open(true);
    m_pDlg->m_fnOpen = nullptr; // the real launcher
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->IsShown() && m_pDlg->Work().m_bReady.load() == 1; }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return !Text(IDC_SERVER_LINE).empty(); }, 60000));
    m_pDlg->Raise();
    PumpEvents(200);

    wxUIActionSimulator sim;
    wxMenuBar* pBar = m_pDlg->GetMenuBar();
    // Opens pop-up nMenu with a click on its title, then walks down to its nItem-th entry
    // (separators are skipped) and chooses it with Enter.
    auto Choose = [&](int nMenu, int nItem) {
        const wxRect rc = MenuTitleRect(pBar, nMenu);
        ASSERT_FALSE(rc.IsEmpty());
        sim.MouseMove(rc.x + rc.width / 2, rc.y + rc.height / 2);
        PumpEvents(50);
        sim.MouseClick();
        PumpEvents(300);
        for (int i = 0; i <= nItem; ++i) {
            sim.Char(WXK_DOWN);
            PumpEvents(30);
        }
        sim.Char(WXK_RETURN);
    };
    // Waits for the page to be asked for, through the proxy or from the browser script.
    auto Settle = [&](size_t nHostsBefore, size_t nPagesBefore) {
        PumpUntil([&] { return proxy.Hosts().size() > nHostsBefore || Lines(record).size() > nPagesBefore; },
                  8000);
        PumpEvents(300);
        // The login window must not cover the menu bar for the next title click.
        if (m_pDlg->m_pWebLogin)
            m_pDlg->m_pWebLogin->Hide();
        PumpEvents(100);
    };

    // "登录": the check item, then QQ .. 虎扑, Instagram, 自定义登录 (all login windows).
    for (int nItem = 1; nItem <= 13; ++nItem) {
        SCOPED_TRACE(nItem);
        const size_t nHosts = proxy.Hosts().size(), nPages = Lines(record).size();
        Choose(0, nItem);
        Settle(nHosts, nPages);
    }
    EXPECT_NE(m_pDlg->m_pWebLogin, nullptr);
    // "辅助功能" → "文件处理"; "帮助" → "使用说明", "软件咨询", "问题反馈".
    const std::pair<int, int> kPages[] = {{3, 0}, {5, 0}, {5, 1}, {5, 2}};
    for (auto [nMenu, nItem] : kPages) {
        const size_t nHosts = proxy.Hosts().size(), nPages = Lines(record).size();
        Choose(nMenu, nItem);
        Settle(nHosts, nPages);
    }
    // The home link at the bottom of the window.
    {
        const size_t nHosts = proxy.Hosts().size(), nPages = Lines(record).size();
        Click(m_pDlg->FindWindow(IDC_HOME_LINK));
        Settle(nHosts, nPages);
    }
    const std::vector<std::string> vecHosts = proxy.Hosts();
    const std::vector<std::string> vecPages = Lines(record);
    std::string strSeen;
    for (const auto& s : vecHosts)
        strSeen += " " + s;
    // The proxy was used: the configuration exchange and the login window went through it.
    EXPECT_NE(std::find(vecHosts.begin(), vecHosts.end(), "config.gramvista.example"), vecHosts.end())
        << strSeen;
    EXPECT_NE(std::find(vecHosts.begin(), vecHosts.end(), "www.instagram.com"), vecHosts.end()) << strSeen;
    for (const auto& s : vecHosts)
        EXPECT_TRUE(Allowed(s)) << "request for " << s;
    // Four help pages and the home link went to the browser, on reserved names.
    EXPECT_EQ(vecPages.size(), 5u);
    for (const auto& s : vecPages)
        EXPECT_TRUE(HostOfUrl(s).ends_with(".example")) << "browser page " << s;
}

} // namespace
