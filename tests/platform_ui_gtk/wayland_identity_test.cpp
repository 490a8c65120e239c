// Popup windows on a Wayland compositor as the desktop sees them: the application they
// belong to (their toplevel's app id, again after every map) and the window they stay
// over. The test runs as the client of a private headless weston (with_wayland.sh), whose
// log of the protocol requests it received is what the desktop learnt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "tests/platform_ui_gtk/popup_windows_fixture.h"

#include <gtk/gtk.h>
#include <gdk/gdkwayland.h>

namespace inkpopup::platform::ui_gtk {
namespace {

using namespace win;

// One xdg_toplevel from its creation to its destruction, as the compositor heard of it.
struct Toplevel {
    std::string object;  // "xdg_toplevel@14" (numbers are reused after a destroy)
    std::string title, appId, parent;
};

// Every toplevel the client made, in the order they were made.
std::vector<Toplevel> ToplevelsIn(const std::string& log) {
    static const std::regex request(R"(\] client \S+ rq (xdg_toplevel@\d+)\.(\w+)\((.*)\)\s*$)");
    std::vector<Toplevel> all;
    std::vector<size_t> live;  // indexes in `all` of toplevels not destroyed yet
    auto current = [&](const std::string& object) -> Toplevel& {
        for (size_t i : live)
            if (all[i].object == object) return all[i];
        all.push_back(Toplevel{object, "", "", ""});
        live.push_back(all.size() - 1);
        return all.back();
    };
    auto unquoted = [](std::string s) { return s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s; };
    std::ifstream in(log);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, request)) continue;
        const std::string object = m[1], what = m[2], argument = m[3];
        Toplevel& t = current(object);
        if (what == "set_title") t.title = unquoted(argument);
        if (what == "set_app_id") t.appId = unquoted(argument);
        if (what == "set_parent") t.parent = argument;
        if (what == "destroy")
            for (auto it = live.begin(); it != live.end(); ++it)
                if (all[*it].object == object) {
                    live.erase(it);
                    break;
                }
    }
    return all;
}

class WaylandIdentityTest : public PopupWindowsTest {
protected:
    void SetUp() override {
        const char* log = std::getenv("INKPOPUP_WAYLAND_LOG");
        if (!log) GTEST_SKIP() << "no private Wayland compositor (weston) to run on";
        log_ = log;
        if (!InstallPresenter()) GTEST_SKIP() << "the Wayland display could not be opened";
        if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "GTK did not open a Wayland display";
    }
    // The toplevels, once the compositor has handled everything sent so far.
    std::vector<Toplevel> Toplevels() {
        gdk_display_sync(gdk_display_get_default());
        return ToplevelsIn(log_);
    }
    static std::vector<Toplevel> Titled(const std::vector<Toplevel>& all, const std::string& title) {
        std::vector<Toplevel> found;
        for (const Toplevel& t : all)
            if (t.title == title) found.push_back(t);
        return found;
    }

    std::string log_;
};

TEST_F(WaylandIdentityTest, APopupIsAnApplicationOfItsOwnAfterEveryMapAndStaysOverTheHostsWindow) {
    HostWindowShown();
    HWND popup = Popup(u"Vornak PX-100 : Low Ink Reminder");
    ShowWindow(popup, SW_SHOW);
    // Hidden and shown again, the window is a new toplevel.
    ShowWindow(popup, SW_HIDE);
    ShowWindow(popup, SW_SHOW);

    const std::vector<Toplevel> all = Toplevels();
    const std::vector<Toplevel> hosts = Titled(all, "Status monitor");
    ASSERT_EQ(hosts.size(), 1u) << "the compositor heard of no host window";
    // The host keeps its own application; the popup names its own, every time it is mapped.
    EXPECT_NE(hosts[0].appId, "inkpopup");
    EXPECT_FALSE(hosts[0].appId.empty());
    const std::vector<Toplevel> popups = Titled(all, "Vornak PX-100 : Low Ink Reminder");
    ASSERT_EQ(popups.size(), 2u);
    for (const Toplevel& t : popups) {
        EXPECT_EQ(t.appId, "inkpopup");
        EXPECT_EQ(t.parent, hosts[0].object) << "not kept over the host's window";
    }
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
