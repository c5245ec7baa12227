// Where a click on a tray icon goes, and how a tray's appearance reaches its listeners.
#include "platform/sys/statusbarmenumirror.h"
#include "recordingstatusbarbackend.h"
#include <gtest/gtest.h>

namespace {
using Click = StatusBarIcon::Click;
using Route = StatusBarIcon::Route;

struct RouteCase {
    const char* name;
    Click click;
    bool enabled;
    bool hasMenu;
    unsigned mask;
    Route expected;
};

class ClickRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ClickRouting, GoesWhereTheStateSays)
{
    const RouteCase& c = GetParam();
    EXPECT_EQ(StatusBarIcon::route(c.click, c.enabled, c.hasMenu, c.mask), c.expected);
}

constexpr unsigned kAll = ~0u;
constexpr unsigned kDefault = StatusBarIcon::kDefaultClickMask;

INSTANTIATE_TEST_SUITE_P(
    Table, ClickRouting,
    ::testing::Values(
        // A menu: the left click opens it at the icon, the context click leaves it to the tray, and the
        // second click of a double click or a middle click does nothing, whatever the mask says.
        RouteCase{"MenuLeft", Click::Left, true, true, 0, Route::OpenMenu},
        RouteCase{"MenuContext", Click::Context, true, true, kAll, Route::TrayMenu},
        RouteCase{"MenuDouble", Click::Double, true, true, kAll, Route::Ignore},
        RouteCase{"MenuOther", Click::Other, true, true, kAll, Route::Ignore},
        // Disabled: nothing at all, menu or not.
        RouteCase{"DisabledMenuLeft", Click::Left, false, true, kAll, Route::Ignore},
        RouteCase{"DisabledMenuContext", Click::Context, false, true, kAll, Route::Ignore},
        RouteCase{"DisabledLeft", Click::Left, false, false, kAll, Route::Ignore},
        RouteCase{"DisabledDouble", Click::Double, false, false, kAll, Route::Ignore},
        // No menu: the default mask passes left clicks only.
        RouteCase{"DefaultLeft", Click::Left, true, false, kDefault, Route::Action},
        RouteCase{"DefaultDouble", Click::Double, true, false, kDefault, Route::DoubleAction},
        RouteCase{"DefaultContext", Click::Context, true, false, kDefault, Route::Ignore},
        RouteCase{"DefaultOther", Click::Other, true, false, kDefault, Route::Ignore},
        // Either bit of a button lets its clicks through; another button's bits do not.
        RouteCase{"LeftDownBit", Click::Left, true, false, StatusBarIcon::LeftMouseDown, Route::Action},
        RouteCase{"RightDownBit", Click::Context, true, false, StatusBarIcon::RightMouseDown, Route::Action},
        RouteCase{"RightUpBit", Click::Context, true, false, StatusBarIcon::RightMouseUp, Route::Action},
        RouteCase{"OtherUpBit", Click::Other, true, false, StatusBarIcon::OtherMouseUp, Route::Action},
        RouteCase{"RightBitsNotLeft", Click::Left, true, false,
                  StatusBarIcon::RightMouseDown | StatusBarIcon::RightMouseUp, Route::Ignore},
        RouteCase{"LeftBitsNotOther", Click::Other, true, false,
                  StatusBarIcon::LeftMouseDown | StatusBarIcon::LeftMouseUp, Route::Ignore},
        RouteCase{"NoBits", Click::Left, true, false, 0, Route::Ignore}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(StatusBarIcon, AClickHandlerMayCloseItsIcon)
{
    RecordingStatusBarBackend backend;
    std::unique_ptr<StatusBarIcon> icon = backend.createIcon();
    auto* recording = backend.icons().at(0);
    int clicks = 0;
    icon->setClickHandlers(
        [&] {
            ++clicks;
            icon.reset();
        },
        {});
    EXPECT_EQ(recording->simulate(Click::Left), Route::Action);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(backend.icons().empty());
}

TEST(StatusBarBackend, AnnouncementReachesEachListenerOnce)
{
    RecordingStatusBarBackend backend;
    std::vector<std::string> calls;
    int second = 0;
    int added = 0;
    // The first listener removes the second and adds a third: the second does not run any more, and the
    // third only from the next announcement on.
    backend.addTrayListener([&] {
        calls.push_back("first");
        backend.removeTrayListener(second);
        if (!added)
            added = backend.addTrayListener([&] { calls.push_back("third"); });
    });
    second = backend.addTrayListener([&] { calls.push_back("second"); });
    backend.announce();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    backend.announce();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "third"}));
}

TEST(StatusBarBackend, ListenerThatRemovesItselfRunsToItsEnd)
{
    RecordingStatusBarBackend backend;
    int id = 0;
    std::string seen;
    // Removing itself destroys the stored function while it runs, unless the announcement holds a copy.
    const std::string text = "a text long enough to live on the heap, not in the small buffer";
    id = backend.addTrayListener([&backend, &id, &seen, text] {
        backend.removeTrayListener(id);
        seen = text;
    });
    backend.announce();
    EXPECT_EQ(seen, text);
    seen.clear();
    backend.announce();
    EXPECT_TRUE(seen.empty());
}

struct ExportCase {
    const char* actionText; // as a QAction holds it: "&&" is an ampersand, a lone "&" marks a mnemonic
    const char* expected;   // for Qt's exporter, which turns the first "&" into the mark "_"
};

class MenuExportText : public ::testing::TestWithParam<ExportCase> {};

TEST_P(MenuExportText, ShowsTheTextWithoutAMnemonic)
{
    EXPECT_EQ(StatusBarMenuMirror::exportText(QString::fromUtf8(GetParam().actionText)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, MenuExportText,
                         ::testing::Values(ExportCase{"Plain", "Plain"}, ExportCase{"", ""},
                                           ExportCase{"Alpha && Omega", "Alpha && Omega"},
                                           ExportCase{"A && B && C", "A && B & C"},
                                           ExportCase{"&&Lead", "&&Lead"}, ExportCase{"Trail &&", "Trail &"},
                                           ExportCase{"Beta_gamma", "Beta__gamma"}, ExportCase{"__", "____"},
                                           ExportCase{"&File", "File"}, ExportCase{"Dangling &", "Dangling "},
                                           ExportCase{"x_ && y", "x__ && y"},
                                           ExportCase{"Umlaut äö && 日本", "Umlaut äö && 日本"}));
} // namespace
