// Where a click on a tray icon goes, how a tray's appearance reaches its listeners, and the copy of the menu
// that a StatusNotifierItem host gets.
#include "platform/sys/statusbarmenumirror.h"
#include "recordingstatusbarbackend.h"
#include <QActionEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>
#include <map>
#include <memory>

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

// ---- The copy across refreshes of the source menu ----

// Which actions entered and left a menu: an action that leaves a menu loses its place in Qt's export, and
// comes back with a new id.
class Membership : public QObject {
public:
    explicit Membership(QMenu* menu) { menu->installEventFilter(this); }
    QList<QAction*> added;
    QList<QAction*> removed;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ActionAdded)
            added << static_cast<QActionEvent*>(event)->action();
        else if (event->type() == QEvent::ActionRemoved)
            removed << static_cast<QActionEvent*>(event)->action();
        return false;
    }
};

// A source menu refreshed the way the project menu is: every entry taken out, then the actions of the
// entries that stay put back, new ones among them.
class MenuMirror : public ::testing::Test {
protected:
    // An entry of the source menu, which counts how often it is chosen.
    QAction* entry(const QString& text)
    {
        auto* action = new QAction(text, &owner);
        if (text == QLatin1String("-"))
            action->setSeparator(true);
        QObject::connect(action, &QAction::triggered, [this, action] { ++chosen[action]; });
        return action;
    }
    void fill(const QList<QAction*>& entries)
    {
        for (QAction* a : source.actions())
            source.removeAction(a);
        source.addActions(entries);
    }
    // Runs what the refresh left queued: the mirror follows then.
    static void settle() { QCoreApplication::processEvents(); }
    // Each entry as text and state: "Alpha [x]" checked, "[ ]" checkable, "(off)" disabled, "(hidden)".
    static QStringList describe(const QMenu& menu)
    {
        QStringList lines;
        for (const QAction* a : menu.actions()) {
            QString line = a->isSeparator() ? QStringLiteral("-") : a->text();
            if (a->isCheckable())
                line += a->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
            if (!a->isEnabled() && a->isVisible())
                line += QStringLiteral(" (off)");
            if (!a->isVisible())
                line += QStringLiteral(" (hidden)");
            lines << line;
        }
        return lines;
    }

    QObject owner;
    QMenu source;
    std::map<const QAction*, int> chosen;
};

TEST_F(MenuMirror, EntriesThatStayKeepTheirCopyInThePlaceItHad)
{
    QAction* alpha = entry("Alpha");
    QAction* beta = entry("Beta");
    QAction* separator = entry("-");
    QAction* gamma = entry("Gamma");
    fill({alpha, beta, separator, gamma});
    StatusBarMenuMirror mirror(&source);
    const QList<QAction*> before = mirror.menu()->actions();
    ASSERT_EQ(describe(*mirror.menu()), QStringList({"Alpha", "Beta", "-", "Gamma"}));
    const QPointer<QAction> betaCopy = before[1];
    Membership membership(mirror.menu());

    // Beta goes, Epsilon comes first and Delta between the others.
    QAction* epsilon = entry("Epsilon");
    QAction* delta = entry("Delta");
    fill({epsilon, alpha, separator, delta, gamma});
    settle();

    EXPECT_EQ(describe(*mirror.menu()), QStringList({"Epsilon", "Alpha", "-", "Delta", "Gamma"}));
    const QList<QAction*> after = mirror.menu()->actions();
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[4], before[3]);
    // Only the new copies entered the menu, and only Beta's left it, for good.
    EXPECT_EQ(membership.added, QList<QAction*>({after[0], after[3]}));
    EXPECT_EQ(membership.removed.size(), 1);
    EXPECT_TRUE(betaCopy.isNull());
}

TEST_F(MenuMirror, AClickReadBeforeARefreshReachesItsEntryAfterIt)
{
    // Two projects of the same name: only the action tells them apart.
    QAction* first = entry("Alpha");
    QAction* second = entry("Alpha");
    QAction* beta = entry("Beta");
    fill({first, second, beta});
    StatusBarMenuMirror mirror(&source);
    const QPointer<QAction> firstCopy = mirror.menu()->actions()[0];
    QAction* secondCopy = mirror.menu()->actions()[1];
    QAction* betaCopy = mirror.menu()->actions()[2];

    // The first Alpha goes and a third one takes the top place.
    QAction* third = entry("Alpha");
    fill({third, second, beta});
    // Clicks sent before the copy follows: a staying entry gets its own, the one that went gets none.
    betaCopy->trigger();
    firstCopy->trigger();
    EXPECT_EQ(chosen, (std::map<const QAction*, int>{{beta, 1}}));

    settle();
    ASSERT_EQ(describe(*mirror.menu()), QStringList({"Alpha", "Alpha", "Beta"}));
    EXPECT_TRUE(firstCopy.isNull());
    secondCopy->trigger();
    betaCopy->trigger();
    mirror.menu()->actions()[0]->trigger();
    EXPECT_EQ(chosen, (std::map<const QAction*, int>{{third, 1}, {second, 1}, {beta, 2}}));
}

TEST_F(MenuMirror, ChangedStateReachesTheSameCopies)
{
    const QList<QAction*> entries = {entry("Alpha"), entry("Beta"),  entry("Gamma"),
                                     entry("Delta"), entry("Omega"), entry("Sigma")};
    entries[0]->setCheckable(true);
    entries[0]->setChecked(true);
    entries[4]->setEnabled(false);
    entries[5]->setVisible(false);
    fill(entries);
    StatusBarMenuMirror mirror(&source);
    ASSERT_EQ(describe(*mirror.menu()),
              QStringList({"Alpha [x]", "Beta", "Gamma", "Delta", "Omega (off)", "Sigma (hidden)"}));
    const QList<QAction*> before = mirror.menu()->actions();
    Membership membership(mirror.menu());

    // Another project becomes current, one is renamed, one hidden, and the others change back.
    entries[0]->setCheckable(false);
    entries[1]->setCheckable(true);
    entries[1]->setChecked(true);
    entries[2]->setText("Gamma_2 && Co");
    entries[3]->setVisible(false);
    entries[4]->setEnabled(true);
    entries[5]->setVisible(true);
    fill(entries);
    settle();

    // The host gets texts made for it: "__" is an underscore, and the first ampersand goes doubled.
    EXPECT_EQ(describe(*mirror.menu()),
              QStringList({"Alpha", "Beta [x]", "Gamma__2 && Co", "Delta (hidden)", "Omega", "Sigma"}));
    EXPECT_EQ(mirror.menu()->actions(), before);
    EXPECT_TRUE(membership.added.isEmpty());
    EXPECT_TRUE(membership.removed.isEmpty());
}

struct OrderCase {
    const char* name;
    const char* before; // one letter an entry, "-" a separator
    const char* after;  // a letter not in before is a new entry; one missing has gone
    int moved;          // staying copies that must leave the menu to reach their new place
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << '"' << c.before << "\" -> \"" << c.after << '"';
}

class MenuMirrorOrder : public MenuMirror, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(MenuMirrorOrder, FollowsTheOrderAndMovesAsFewCopiesAsCan)
{
    const OrderCase& c = GetParam();
    std::map<QChar, QAction*> byLetter;
    const auto entries = [&](const QString& letters) {
        QList<QAction*> list;
        for (const QChar letter : letters) {
            QAction*& action = byLetter[letter];
            if (!action)
                action = entry(QString(letter));
            list << action;
        }
        return list;
    };
    fill(entries(QString::fromLatin1(c.before)));
    StatusBarMenuMirror mirror(&source);
    std::map<QChar, QAction*> copyOf;
    for (qsizetype i = 0; i < source.actions().size(); ++i)
        copyOf[source.actions()[i]->isSeparator() ? QChar('-') : source.actions()[i]->text()[0]] =
            mirror.menu()->actions()[i];
    Membership membership(mirror.menu());

    const QString after = QString::fromLatin1(c.after);
    fill(entries(after));
    settle();

    QStringList expected;
    for (const QChar letter : after)
        expected << QString(letter);
    ASSERT_EQ(describe(*mirror.menu()), expected);
    int moved = 0;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const auto old = copyOf.find(after[i]);
        if (old == copyOf.end())
            continue;
        EXPECT_EQ(mirror.menu()->actions()[i], old->second) << "the copy of " << after[i].toLatin1();
        moved += int(membership.removed.count(old->second));
    }
    EXPECT_EQ(moved, c.moved);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuMirrorOrder,
    ::testing::Values(OrderCase{"Unchanged", "ABCD", "ABCD", 0}, OrderCase{"NewAndGone", "ABCD", "XAYCZ", 0},
                      OrderCase{"FirstToEnd", "ABCD", "BCDA", 1}, OrderCase{"LastToFront", "ABCD", "DABC", 1},
                      OrderCase{"NeighboursSwapped", "ABCDE", "ABDCE", 1},
                      OrderCase{"EndsSwapped", "ABCDE", "EBCDA", 2}, OrderCase{"Reversed", "ABCD", "DCBA", 3},
                      OrderCase{"SeparatorStays", "A-B", "AC-B", 0},
                      OrderCase{"SeparatorMoves", "A-BC", "ABC-", 1}, OrderCase{"AllGone", "ABC", "", 0},
                      OrderCase{"FromNothing", "", "AB", 0}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });
} // namespace
