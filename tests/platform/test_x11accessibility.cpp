// The accessibility backend against a real X server (Xvfb with openbox) and real xterms: the walk from the
// desktop to the front window's title, window geometry and its changes, actions, keyboard input, the
// observer's notifications, and what bad input and a vanished window give.
#include "platform/sys/axobserver.h"
#include "platform/sys/x11accessibility.h"
#include "x11fixture.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

namespace {

// Keeps the event loop running until done() holds or the time is up.
bool processUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // done() is asked before the clock, so a condition that already holds passes even with a
    // timeout of 0, and the last sleep is still followed by one more look at it before false comes
    // back.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // processEvents returns as soon as nothing is pending, the 50 ms being an upper bound, so
        // the sleep is what keeps this loop from spinning. Deliveries queued for this thread run
        // inside this call.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

void processFor(int ms)
{
    processUntil([] { return false; }, ms);
}

// Gives each test a new backend on the connection of the desktop fixture. The helpers read the
// same facts along two routes, through the backend and through command line tools such as xdotool
// and xwininfo, so that a test can hold one against the other.
class X11AccessibilityTest : public X11Desktop {
protected:
    void SetUp() override
    {
        // The base goes first because the backend is built on its connection. TearDown runs the
        // other way round, so the backend is gone before the desktop under it is taken down.
        X11Desktop::SetUp();
        ax = std::make_unique<X11Accessibility>(connection);
    }
    void TearDown() override
    {
        ax.reset();
        X11Desktop::TearDown();
    }

    // Hands the value back whether or not the call succeeded. A caller that may meet a failure
    // tests holds<T>() on the result or passes status, which is overwritten on every call.
    AXValue value(const AXElement& element, const QString& attribute, AXError* status = nullptr)
    {
        AXValue v;
        const AXError s = ax->attributeValue(element, attribute, &v);
        if (status)
            *status = s;
        return v;
    }
    // system-wide element -> focused application -> its focused window -> title; empty on any miss, as the
    // program's title reader does it.
    QString walkTitle()
    {
        // Each step asks the element that the step before returned, and holds<>() is tested before
        // get<>(), so a window lost on the way ends in an empty string. An empty result does not
        // tell a missing window from an empty title.
        const AXValue app = value(AXElement::systemWide(), "AXFocusedApplication");
        if (!app.holds<AXElement>())
            return {};
        const AXValue window = value(app.get<AXElement>(), "AXFocusedWindow");
        if (!window.holds<AXElement>())
            return {};
        const AXValue title = value(window.get<AXElement>(), "AXTitle");
        return title.holds<QString>() ? title.get<QString>() : QString();
    }
    AXElement windowElement(const QString& id, QProcess* process)
    {
        return AXElement::windowOf(process->processId(), id.toUInt());
    }
    // The window's inside in screen coordinates as xwininfo reports it. (xdotool's getwindowgeometry adds
    // the window's offset in its frame once more to the position of a framed window.)
    QRect xwininfoGeometry(const QString& id)
    {
        const QString info = session->run("xwininfo", {"-id", id});
        // Picks one number out of the multi-line report: MultilineOption lets ^ and $ match at
        // each line, so a line "  Width: 484" gives 484 for Width. A sign is allowed because a
        // window can start left of or above the screen. A field that is not found gives -1.
        auto field = [&](const char* name) {
            const auto match = QRegularExpression(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(name),
                                                  QRegularExpression::MultilineOption)
                                   .match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height"));
    }
    // The size as xdotool reports it.
    QSize xdotoolSize(const QString& id)
    {
        const QString shell = session->run("xdotool", {"getwindowgeometry", "--shell", id});
        auto field = [&](const char* name) {
            const auto match = QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(name),
                                                  QRegularExpression::MultilineOption)
                                   .match(shell);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QSize(field("WIDTH"), field("HEIGHT"));
    }
    QRect axGeometry(const AXElement& window)
    {
        const AXValue position = value(window, "AXPosition");
        const AXValue size = value(window, "AXSize");
        // A missing value gives the null rectangle, 0,0 with size 0x0, while xwininfoGeometry
        // gives -1 in all four fields when its tool reports nothing. Two failed readings therefore
        // do not compare as equal.
        if (!position.holds<QPointF>() || !size.holds<QSizeF>())
            return {};
        return QRect(position.get<QPointF>().toPoint(), size.get<QSizeF>().toSize());
    }
    QString activeWindow() { return session->run("xdotool", {"getactivewindow"}); }

    std::unique_ptr<X11Accessibility> ax;
};

TEST_F(X11AccessibilityTest, TheTitleWalkGivesWhatTheDirectReaderReads)
{
    QProcess* process = nullptr;
    const QString id = startXterm("KalWalk", "walk-window", &process);
    ASSERT_FALSE(id.isEmpty());
    activate(id);
    RawX raw(session->display());
    const xcb_window_t w = id.toUInt();
    // A connection apart from the backend's, so the expected title does not depend on what the
    // backend's connection has already taken in.
    X11Connection direct(session->display().toLocal8Bit());

    QByteArray tenKilobytes;
    // 10 characters 1000 times make 10000 bytes. The table expects the first 1000 characters,
    // which are 100 whole repeats with the last space included: the title is cut, but not trimmed
    // at its end.
    for (int i = 0; i < 1000; ++i)
        tenKilobytes += "Kapitel 9 ";
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected; // null: whatever the direct reader reads (repaired)
    };
    // The umlaut literal is broken after \x9f because the e that follows is a hex digit and would
    // be read as part of the escape.
    const std::vector<Case> cases = {
        {"ASCII", "report.txt - Editor", "report.txt - Editor"},
        {"umlauts and dash",
         "\xc3\x84rger \xe2\x80\x93 Stra\xc3\x9f"
         "e",
         QString::fromUtf8("Ärger – Straße")},
        {"emoji", "Notiz \xf0\x9f\x93\x9d fertig", QString::fromUtf8("Notiz 📝 fertig")},
        {"right to left", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",
         QString::fromUtf8("שלום עולם")},
        {"hostile bytes", "A\xff\xfe\x01\x1b[2J\nB\xc3", QString()},
        {"10 KB", tenKilobytes, tenKilobytes.left(1000)},
    };
    for (const Case& c : cases) {
        raw.setBytes(w, "_NET_WM_NAME", raw.atom("UTF8_STRING"), c.bytes);
        const QString fromServer = X11Properties::title(direct, w);
        if (!c.expected.isNull()) {
            EXPECT_EQ(fromServer, c.expected) << c.what;
        }
        // The walk gets 3 seconds to show the new title. The desktop source is asked once, after
        // that wait, and has to agree at the first question.
        EXPECT_TRUE(pollUntil([&] { return walkTitle() == fromServer; }, 3000))
            << c.what << ": " << walkTitle().left(40).toStdString();
        EXPECT_EQ(source->frontWindowTitle(), fromServer) << c.what;
        EXPECT_LE(walkTitle().size(), X11Properties::titleLimit) << c.what;
    }

    // The application of the walk is the xterm's process, named as the sampler names it.
    const AXValue app = value(AXElement::systemWide(), "AXFocusedApplication");
    ASSERT_TRUE(app.holds<AXElement>());
    EXPECT_EQ(app.get<AXElement>().pid, process->processId());
    EXPECT_EQ(value(app.get<AXElement>(), "AXTitle").get<QString>(), source->frontProcess().name);
    EXPECT_EQ(value(app.get<AXElement>(), "AXRole").get<QString>(), "AXApplication");
    EXPECT_TRUE(value(app.get<AXElement>(), "AXFrontmost").get<bool>());
}

TEST_F(X11AccessibilityTest, WithoutAFocusedWindowTheWalkIsEmpty)
{
    const QString id = startXterm("KalNone", "none-window");
    ASSERT_FALSE(id.isEmpty());
    activate(id);
    // The walk has to find the title first; otherwise the empty result further down would prove
    // nothing.
    ASSERT_EQ(walkTitle(), "none-window");
    RawX raw(session->display());
    // The xterm stays open and only the active window is set to none, so the walk has to follow
    // that and not which windows exist.
    raw.setActiveWindow(XCB_WINDOW_NONE);
    EXPECT_TRUE(pollUntil([&] { return walkTitle().isEmpty(); }, 3000));
    AXError status = AXError::Success;
    value(AXElement::systemWide(), "AXFocusedApplication", &status);
    EXPECT_EQ(status, AXError::NoValue);

    // An application without windows (this test process) has no focused window either.
    value(AXElement::application(::getpid()), "AXFocusedWindow", &status);
    EXPECT_EQ(status, AXError::NoValue);
    EXPECT_TRUE(value(AXElement::application(::getpid()), "AXWindows").get<QList<AXElement>>().isEmpty());
}

TEST_F(X11AccessibilityTest, PositionAndSizeMatchTheXToolsAndSettingThemMovesTheWindow)
{
    QProcess* process = nullptr;
    const QString id = startXterm("KalGeometry", "geometry-window", &process);
    ASSERT_FALSE(id.isEmpty());
    activate(id);
    const AXElement window = windowElement(id, process);
    EXPECT_EQ(axGeometry(window), xwininfoGeometry(id));
    EXPECT_EQ(axGeometry(window).size(), xdotoolSize(id));
    EXPECT_EQ(value(window, "AXRole").get<QString>(), "AXWindow");
    EXPECT_EQ(value(window, "AXSubrole").get<QString>(), "AXStandardWindow");
    EXPECT_EQ(value(window, "AXParent").get<AXElement>(), AXElement::application(process->processId()));

    // Starts false, and the title is asked right after the position, so each call has to write its
    // answer: true first, then false over the true.
    bool settable = false;
    EXPECT_EQ(ax->isAttributeSettable(window, "AXPosition", &settable), AXError::Success);
    EXPECT_TRUE(settable);
    EXPECT_EQ(ax->isAttributeSettable(window, "AXTitle", &settable), AXError::Success);
    EXPECT_FALSE(settable);

    // The window manager puts the window's inside on the spot, give or take the border of its frame.
    const QPoint target(137, 211);
    ASSERT_EQ(ax->setAttributeValue(window, "AXPosition", QPointF(target)), AXError::Success);
    // manhattanLength adds both offsets, so the 2 pixels are for the two axes together: an inside
    // at 138,212 is 1 + 1 away from 137,211 and passes, one at 139,212 does not.
    EXPECT_TRUE(
        pollUntil([&] { return (xwininfoGeometry(id).topLeft() - target).manhattanLength() <= 2; }, 5000))
        << xwininfoGeometry(id).x() << "," << xwininfoGeometry(id).y();
    EXPECT_EQ(axGeometry(window), xwininfoGeometry(id));
    // The place actually reached, not the target, is the reference for the resize below, since the
    // frame may have shifted it.
    const QPoint placed = axGeometry(window).topLeft();

    // xterm resizes in steps of its character cell: the size comes near the request, and both readers agree.
    const QSize before = axGeometry(window).size();
    ASSERT_EQ(ax->setAttributeValue(window, "AXSize", QSizeF(before.width() + 200, before.height() + 100)),
              AXError::Success);
    // 200 pixels more were asked for and anything over 150 is accepted, which leaves room for the
    // cell steps: from a width of 484, 684 is requested and 635 is enough. The height is not
    // waited for but compared between the readers afterwards.
    EXPECT_TRUE(pollUntil([&] { return xwininfoGeometry(id).width() > before.width() + 150; }, 5000));
    EXPECT_EQ(axGeometry(window), xwininfoGeometry(id));
    EXPECT_EQ(axGeometry(window).size(), xdotoolSize(id));
    EXPECT_EQ(axGeometry(window).topLeft(), placed) << "a resize keeps the position";

    // Two kinds of refusal: a value of the wrong type and a size with a zero side are
    // IllegalArgument, while the title, which can be read but not set, is AttributeUnsupported.
    EXPECT_EQ(ax->setAttributeValue(window, "AXPosition", QString("10,10")), AXError::IllegalArgument);
    EXPECT_EQ(ax->setAttributeValue(window, "AXSize", QSizeF(0, 50)), AXError::IllegalArgument);
    EXPECT_EQ(ax->setAttributeValue(window, "AXTitle", QString("x")), AXError::AttributeUnsupported);
}

TEST_F(X11AccessibilityTest, RaiseMainAndMinimizedActivateAndIconifyTheWindow)
{
    QProcess* firstProcess = nullptr;
    QProcess* secondProcess = nullptr;
    const QString first = startXterm("KalFirst", "first-window", &firstProcess);
    const QString second = startXterm("KalSecond", "second-window", &secondProcess);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // Puts the first window in front so that raising the second is a real change; the second could
    // otherwise be active already and the raise would pass without having done anything.
    activate(first);
    const AXElement secondWindow = windowElement(second, secondProcess);
    const AXElement firstWindow = windowElement(first, firstProcess);

    QStringList actions;
    EXPECT_EQ(ax->actionNames(secondWindow, &actions), AXError::Success);
    EXPECT_EQ(actions, QStringList{"AXRaise"});
    EXPECT_EQ(ax->performAction(secondWindow, "AXRaise"), AXError::Success);
    // The window manager acts in its own time, so the result is waited for, first as xdotool sees
    // it and then as the backend reports it. The first window's AXFocused is checked after both.
    EXPECT_TRUE(pollUntil([&] { return activeWindow() == second; }, 5000));
    EXPECT_TRUE(pollUntil([&] { return value(secondWindow, "AXFocused").get<bool>(); }, 3000));
    EXPECT_FALSE(value(firstWindow, "AXFocused").get<bool>());
    EXPECT_TRUE(value(secondWindow, "AXMain").get<bool>());

    EXPECT_EQ(ax->setAttributeValue(firstWindow, "AXMain", true), AXError::Success);
    EXPECT_TRUE(pollUntil([&] { return activeWindow() == first; }, 5000));

    EXPECT_EQ(ax->setAttributeValue(firstWindow, "AXMinimized", true), AXError::Success);
    EXPECT_TRUE(pollUntil([&] { return value(firstWindow, "AXMinimized").get<bool>(); }, 5000));
    // The xterm has a single window, so minimizing that one is enough for its application to count
    // as hidden.
    EXPECT_TRUE(value(AXElement::application(firstProcess->processId()), "AXHidden").get<bool>());
    EXPECT_EQ(ax->setAttributeValue(firstWindow, "AXMinimized", false), AXError::Success);
    EXPECT_TRUE(pollUntil([&] { return !value(firstWindow, "AXMinimized").get<bool>(); }, 5000));
    EXPECT_TRUE(pollUntil([&] { return activeWindow() == first; }, 5000));
}

TEST_F(X11AccessibilityTest, ElementAtPositionFindsTheTopMostWindowUnderThePoint)
{
    QProcess* lowerProcess = nullptr;
    QProcess* upperProcess = nullptr;
    const QString lower = startXterm("KalLower", "lower-window", &lowerProcess);
    const QString upper = startXterm("KalUpper", "upper-window", &upperProcess);
    ASSERT_FALSE(lower.isEmpty());
    ASSERT_FALSE(upper.isEmpty());
    session->run("xdotool", {"windowmove", "--sync", lower, "100", "100"});
    session->run("xdotool", {"windowmove", "--sync", upper, "200", "150"});
    activate(upper);
    const QRect upperRect = xwininfoGeometry(upper);
    const QRect lowerRect = xwininfoGeometry(lower);
    ASSERT_TRUE(upperRect.intersects(lowerRect));

    AXElement found;
    // The centre of the intersection lies inside both windows, so the stacking order alone decides
    // which of them is found.
    const QPoint overlap = upperRect.intersected(lowerRect).center();
    EXPECT_EQ(ax->elementAtPosition(AXElement::systemWide(), overlap.x(), overlap.y(), &found),
              AXError::Success);
    EXPECT_EQ(found, windowElement(upper, upperProcess));
    activate(lower);
    EXPECT_TRUE(pollUntil(
        [&] {
            ax->elementAtPosition(AXElement::systemWide(), overlap.x(), overlap.y(), &found);
            return found == windowElement(lower, lowerProcess);
        },
        3000));
    // Asked of one application, only its windows count.
    EXPECT_EQ(ax->elementAtPosition(AXElement::application(upperProcess->processId()), overlap.x(),
                                    overlap.y(), &found),
              AXError::Success);
    // The lower window covers this point by now, so the upper one has to be found beneath it;
    // looking at the topmost window and then checking its owner would not do.
    EXPECT_EQ(found, windowElement(upper, upperProcess));
    EXPECT_EQ(ax->elementAtPosition(AXElement::systemWide(), 5, 5, &found), AXError::NoValue)
        << "no window covers the desktop's corner";
}

TEST_F(X11AccessibilityTest, KeyboardEventsTypeIntoTheFocusedWindow)
{
    const QString file = home.path() + "/typed.txt";
    const QString id = startXterm("KalTyping", "typing-window", nullptr,
                                  {"sh", "-c", QStringLiteral("cat > '%1'").arg(file)});
    ASSERT_FALSE(id.isEmpty());
    activate(id);
    // The newline at the end is needed: in its usual line mode the terminal passes input on to cat
    // when a line is complete. The capitals and the '!' take a modifier on common layouts, and the
    // double l needs a release between two presses of the same key.
    const QString text = QStringLiteral("Hallo Welt! a=1\n");
    for (const QChar c : text) {
        EXPECT_EQ(ax->postKeyboardEvent(AXElement::systemWide(), c.unicode(), 0, true), AXError::Success)
            << int(c.unicode());
        EXPECT_EQ(ax->postKeyboardEvent(AXElement::systemWide(), c.unicode(), 0, false), AXError::Success);
    }
    // Opens the file anew at each look and gives an empty string while it cannot be opened, so the
    // poll also covers the time before the shell has created it.
    auto typed = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(pollUntil([&] { return typed() == text; }, 5000)) << typed().toStdString();
    // A character that no key of the keyboard map types.
    EXPECT_EQ(ax->postKeyboardEvent(AXElement::systemWide(), 0x4E2D, 0, true), AXError::IllegalArgument);
}

TEST_F(X11AccessibilityTest, BadInputGivesErrorCodesNeverACrash)
{
    QProcess* process = nullptr;
    const QString id = startXterm("KalBad", "bad-window", &process);
    ASSERT_FALSE(id.isEmpty());
    activate(id);
    const AXElement window = windowElement(id, process);
    const AXElement app = AXElement::application(process->processId());
    AXObserver observer(*ax, {});
    ASSERT_EQ(observer.create(process->processId()), AXError::Success);
    // Two cases below lean on this: adding AXMoved again must be refused as a duplicate, while
    // AXResized, which is not added in this test, must be refused on removal.
    ASSERT_EQ(observer.addNotification(app, "AXMoved"), AXError::Success);

    struct Case {
        const char* what;
        std::function<AXError()> call;
        AXError expected;
    };
    AXValue v;
    QString text;
    const std::vector<Case> cases = {
        {"unknown attribute", [&] { return ax->attributeValue(window, "AXNoSuchThing", &v); },
         AXError::AttributeUnsupported},
        {"no children below windows", [&] { return ax->attributeValue(window, "AXChildren", &v); },
         AXError::Success},
        {"unknown action", [&] { return ax->performAction(window, "AXPress"); }, AXError::ActionUnsupported},
        {"action of an application", [&] { return ax->actionDescription(app, "AXRaise", &text); },
         AXError::ActionUnsupported},
        {"notification without a source", [&] { return observer.addNotification(app, "AXValueChanged"); },
         AXError::NotificationUnsupported},
        {"added twice", [&] { return observer.addNotification(app, "AXMoved"); },
         AXError::NotificationAlreadyRegistered},
        {"removed without being added", [&] { return observer.removeNotification(app, "AXResized"); },
         AXError::NotificationNotRegistered},
        {"observer for pid 0",
         [&] {
             AXObserver o(*ax, {});
             return o.create(0);
         },
         AXError::IllegalArgument},
        {"observer for a negative pid",
         [&] {
             AXObserver o(*ax, {});
             return o.create(-7);
         },
         AXError::IllegalArgument},
        {"observer for no such process",
         [&] {
             AXObserver o(*ax, {});
             return o.create(4194304 + 17);
         },
         AXError::IllegalArgument},
        {"window id that never existed",
         [&] { return ax->attributeValue(AXElement::windowOf(1, 0x7ffffff), "AXTitle", &v); },
         AXError::InvalidUIElement},
        {"element of nothing", [&] { return ax->attributeValue(AXElement::application(0), "AXTitle", &v); },
         AXError::InvalidUIElement},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The successful AXChildren call stores a list in v. The failing calls after it may leave v
    // alone or empty it, but may not put another kind of value there.
    EXPECT_TRUE(v.holds<QList<AXElement>>() || v.isEmpty());

    // The window goes away between two steps of a walk: every later question says so.
    process->kill();
    // The end of the process is not yet the end of its window: the X server removes it once it
    // notices the closed connection. Hence the second wait, for the window, before the calls that
    // expect InvalidUIElement.
    process->waitForFinished(3000);
    ASSERT_TRUE(pollUntil([&] { return !session->windowVisible("^bad-window$"); }, 5000));
    // window and app still carry the ids from before, so these calls use elements that look well
    // formed and must be refused because their target is gone, the application included.
    const std::vector<Case> gone = {
        {"title", [&] { return ax->attributeValue(window, "AXTitle", &v); }, AXError::InvalidUIElement},
        {"position", [&] { return ax->attributeValue(window, "AXPosition", &v); }, AXError::InvalidUIElement},
        {"set position", [&] { return ax->setAttributeValue(window, "AXPosition", QPointF(1, 1)); },
         AXError::InvalidUIElement},
        {"raise", [&] { return ax->performAction(window, "AXRaise"); }, AXError::InvalidUIElement},
        {"application", [&] { return ax->attributeValue(app, "AXWindows", &v); }, AXError::InvalidUIElement},
    };
    for (const Case& c : gone)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}

TEST_F(X11AccessibilityTest, AWindowWithoutClassStillHasAnApplicationAndATitle)
{
    RawX raw(session->display());
    const xcb_window_t bare = raw.createWindow(QByteArray(), true);
    raw.setBytes(bare, "_NET_WM_NAME", raw.atom("UTF8_STRING"), "bare-window");
    const QString id = QString::number(bare);
    QDeadlineTimer deadline(30000);
    // The request is repeated in each round because the window manager may not have taken the new
    // window in when the first one comes.
    while (activeWindow() != id && !deadline.hasExpired()) {
        session->run("xdotool", {"windowactivate", id});
        QThread::msleep(100);
    }
    ASSERT_FALSE(deadline.hasExpired()) << "the window manager did not make the window active";
    EXPECT_TRUE(pollUntil([&] { return walkTitle() == "bare-window"; }, 3000)) << walkTitle().toStdString();
    raw.destroyWindow(bare);
}

TEST_F(X11AccessibilityTest, AccessIsOffWithoutAWindowManagerThatNamesTheActiveWindow)
{
    EXPECT_TRUE(ax->apiEnabled());
    RawX raw(session->display());
    const QByteArray supported = raw.data(raw.root(), "_NET_SUPPORTED");
    const xcb_atom_t others[] = {raw.atom("_NET_WM_NAME")};
    // Replaces the list with one that lacks _NET_ACTIVE_WINDOW. The window manager itself keeps
    // running, so it is its announcement that decides whether access counts as on.
    raw.setProperty(raw.root(), raw.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, others, 1);
    EXPECT_TRUE(pollUntil([&] { return !ax->apiEnabled(); }, 3000));
    AXValue v;
    EXPECT_EQ(ax->attributeValue(AXElement::systemWide(), "AXFocusedApplication", &v), AXError::APIDisabled);
    // With format 32 the length counts 4-byte items, so a saved list of 240 bytes goes back as 60
    // atoms. The same backend object must then report access again.
    raw.setProperty(raw.root(), raw.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, supported.constData(),
                    uint32_t(supported.size() / 4));
    EXPECT_TRUE(pollUntil([&] { return ax->apiEnabled(); }, 3000));

    X11Accessibility nowhere(std::make_shared<X11Connection>(":9876"));
    EXPECT_FALSE(nowhere.apiEnabled());
    EXPECT_EQ(nowhere.attributeValue(AXElement::systemWide(), "AXRole", &v), AXError::APIDisabled);
    AXObserver observer(nowhere, {});
    // This process certainly exists, so the refusal has to come from the missing display and not
    // from the pid, which would give IllegalArgument.
    EXPECT_EQ(observer.create(::getpid()), AXError::APIDisabled);
}

TEST_F(X11AccessibilityTest, TheObserverNotifiesEachChangeOnceOnTheGuiThread)
{
    QProcess* observedProcess = nullptr;
    QProcess* otherProcess = nullptr;
    const QString observed = startXterm("KalObserved", "observed-window", &observedProcess);
    const QString other = startXterm("KalOtherApp", "other-app-window", &otherProcess);
    ASSERT_FALSE(observed.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    // Another application has to be in front at the start, or activating the observed window later
    // would be no change to notify.
    activate(other);

    QStringList received;
    // The handler writes to this and to received by reference. Both are declared before the
    // observer and so are destroyed after it.
    bool offThread = false;
    AXObserver observer(*ax, [&](const AXElement& element, const QString& notification, const AXElement&) {
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        received.append(notification);
    });
    const qint64 pid = observedProcess->processId();
    ASSERT_EQ(observer.create(pid), AXError::Success);
    // The names are registered on the application element and not on the window, so changes of the
    // window have to reach the handler through its application.
    for (const QString& name : AXObserver::supportedNotifications())
        ASSERT_EQ(observer.addNotification(AXElement::application(pid), name), AXError::Success)
            << name.toStdString();

    auto run = [&](const QStringList& arguments) { session->run("xdotool", arguments); };
    struct Case {
        const char* what;
        std::function<void()> action;
        QString notification;
    };
    // The order is part of the test, as each case starts from the state the one before left: the
    // window is activated before it is minimized, minimized before it is restored, in front before
    // another application replaces it, and killed last.
    const std::vector<Case> cases = {
        {"move",
         [&] {
             run({"windowmove", "--sync", observed, "250", "180"});
         },
         "AXMoved"},
        {"resize",
         [&] {
             run({"windowsize", "--sync", observed, "520", "330"});
         },
         "AXResized"},
        {"rename",
         [&] {
             run({"set_window", "--name", "renamed-window", observed});
         },
         "AXTitleChanged"},
        {"activate", [&] { activate(observed); }, "AXApplicationActivated"},
        {"minimize",
         [&] {
             run({"windowminimize", "--sync", observed});
         },
         "AXWindowMiniaturized"},
        {"restore", [&] { activate(observed); }, "AXWindowDeminiaturized"},
        {"another application in front", [&] { activate(other); }, "AXApplicationDeactivated"},
        {"close", [&] { observedProcess->kill(); }, "AXUIElementDestroyed"},
    };
    for (const Case& c : cases) {
        received.clear();
        c.action();
        EXPECT_TRUE(processUntil([&] { return received.contains(c.notification); }, 5000))
            << c.what << ": " << received.join(',').toStdString();
        processFor(400); // a late duplicate would come now
        // Only the expected name is counted. An action may bring other notifications with it, as
        // restoring goes through activate(), and those do not fail the case.
        EXPECT_EQ(received.count(c.notification), 1) << c.what << ": " << received.join(',').toStdString();
    }
    EXPECT_FALSE(offThread);
}

TEST_F(X11AccessibilityTest, NothingArrivesAfterTheObserverIsDropped)
{
    QProcess* process = nullptr;
    const QString id = startXterm("KalDropped", "dropped-window", &process);
    ASSERT_FALSE(id.isEmpty());
    int calls = 0;
    auto observer = std::make_unique<AXObserver>(
        *ax, [&](const AXElement&, const QString&, const AXElement&) { ++calls; });
    ASSERT_EQ(observer->create(process->processId()), AXError::Success);
    ASSERT_EQ(observer->addNotification(windowElement(id, process), "AXMoved"), AXError::Success);

    // A move is taken in from the connection and its delivery queued for the event loop.
    auto moveAndTakeIn = [&](int to) {
        session->run("xdotool", {"windowmove", "--sync", id, QString::number(to), QString::number(to)});
        // The pause lets the move's event reach the connection. dispatchEvents then takes it in
        // without running the Qt event loop, which is left to processFor.
        QThread::msleep(300);
        connection->dispatchEvents();
    };
    moveAndTakeIn(300);
    processFor(500);
    // Shows that the path from a move to the handler works; without this, the unchanged count at
    // the end would also be met by an observer that reports nothing.
    ASSERT_EQ(calls, 1) << "a live observer hears the move";

    // The observer goes between the queueing and the delivery, and before further changes.
    moveAndTakeIn(340);
    // The delivery for the move to 340 is queued and has not run yet, so the event loop that
    // follows is where a call to the destroyed observer would show.
    observer.reset();
    processFor(500);
    moveAndTakeIn(380);
    processFor(500);
    EXPECT_EQ(calls, 1);
}

} // namespace
