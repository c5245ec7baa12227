// The X11 desktop sources against a real X server (Xvfb with openbox) and real X clients: which application
// is in front, its title, the user's idle time, and what happens when the desktop gives no answer.
#include "platform/appidentity.h"
#include "platform/x11frontprocess.h"
#include "platform/x11idletime.h"
#include "tempdir.h"
#include "testdoubles.h"
#include "x11fixture.h"
#include "xsession.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using X11Sources = X11Desktop;

TEST_F(X11Sources, TheActiveXtermIsSampledAndSwitchingWindowsChangesTheSample)
{
    QProcess* alphaProcess = nullptr;
    QProcess* betaProcess = nullptr;
    const QString alpha = startXterm("KalAlpha", "alpha-window", &alphaProcess);
    const QString beta = startXterm("KalBeta", "beta-window", &betaProcess);
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());

    activate(alpha);
    FrontProcessInfo sample = source->frontProcess();
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.pid, alphaProcess->processId());
    EXPECT_EQ(sample.name, "KalAlpha");
    EXPECT_EQ(sample.bundleId, "KalAlpha");
    EXPECT_EQ(sample.macType, "APPL");
    EXPECT_EQ(sample.macCreator, "????");
    EXPECT_EQ(source->frontWindowTitle(), "alpha-window");

    activate(beta);
    sample = source->frontProcess();
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.pid, betaProcess->processId());
    EXPECT_EQ(sample.bundleId, "KalBeta");
    EXPECT_EQ(source->frontWindowTitle(), "beta-window");

    // Only the title changes here, so the application must stay the same. The source is asked
    // without polling and has to give the new title at the first question.
    session->run("xdotool", {"set_window", "--name", "Bericht – März.txt", beta});
    EXPECT_EQ(source->frontWindowTitle(), "Bericht – März.txt");
    EXPECT_EQ(source->frontProcess().bundleId, "KalBeta");

    // A window that renames its class is another application from then on; the class is Latin-1.
    RawX raw(session->display());
    // WM_CLASS holds two strings, instance and class, each ended by a NUL, and the application is
    // named by the second. sizeof counts the literal's own NUL as well: 7 + 1 + 8 + 1 = 17 bytes.
    // The break before the e keeps it out of the escape \xdf.
    const char latin1Class[] = "renamed\0KalGr\xfc\xdf"
                               "e";
    raw.setBytes(beta.toUInt(), "WM_CLASS", XCB_ATOM_STRING, QByteArray(latin1Class, sizeof latin1Class));
    EXPECT_EQ(source->frontProcess().bundleId, QString::fromUtf8("KalGrüße"));
    // The length is given because a QByteArray made from the bare literal would stop at the first
    // NUL. The 20 bytes are 7 + 1 + 10, the written NUL and the literal's own; the extra one must
    // not change the name.
    raw.setBytes(beta.toUInt(), "WM_CLASS", XCB_ATOM_STRING, QByteArray("renamed\0KalRenamed\0", 20));
    EXPECT_EQ(source->frontProcess().bundleId, "KalRenamed");

    activate(alpha);
    EXPECT_EQ(source->frontProcess().bundleId, "KalAlpha");
    EXPECT_EQ(source->frontWindowTitle(), "alpha-window");

    // The front window closes: the sample no longer names it.
    activate(beta);
    EXPECT_EQ(source->frontProcess().bundleId, "KalRenamed");
    betaProcess->kill();
    betaProcess->waitForFinished(3000);
    // Gives the window about 2 seconds to leave the screen, then the window manager another 100 ms
    // to settle which window is active.
    for (int i = 0; i < 20 && session->windowVisible("^Bericht"); ++i)
        QThread::msleep(100);
    QThread::msleep(100);
    const FrontProcessInfo afterClose = source->frontProcess();
    // Which window comes to the front after the close is up to the window manager, so the sample
    // is only required not to be the closed one.
    EXPECT_NE(afterClose.bundleId, "KalRenamed");
    EXPECT_NE(source->frontWindowTitle(), "Bericht – März.txt");
    // Log lines are accepted only together with an invalid sample; a valid one has to come without
    // any.
    EXPECT_TRUE(seams.log->lines.isEmpty() || !afterClose.valid) << seams.log->lines.join('\n').toStdString();
}

TEST_F(X11Sources, ADesktopFileWithStartupWMClassNamesTheApplication)
{
    const QString file = home.dataHome() + "/applications/com.example.Gamma.desktop";
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // StartupWMClass ties the file to windows whose class is KalGamma. The expected name is the
    // one under Name[de], so the translated entry has to win over the plain Name.
    f.write("[Desktop Entry]\nType=Application\nName=Gamma Terminal\nName[de]=Gamma-Terminal\n"
            "StartupWMClass=KalGamma\nExec=xterm\n");
    // Closing writes the buffered text to disk; the rescan that follows could otherwise read an
    // empty file.
    f.close();
    AppIdentity::rescan();

    const QString gamma = startXterm("KalGamma", "gamma-window");
    ASSERT_FALSE(gamma.isEmpty());
    activate(gamma);
    const FrontProcessInfo sample = source->frontProcess();
    ASSERT_TRUE(sample.valid);
    EXPECT_EQ(sample.bundleId, "com.example.Gamma");
    EXPECT_EQ(sample.name, "Gamma-Terminal");
}

TEST_F(X11Sources, HostileTitlesAreRepairedFreedOfControlCharactersAndCapped)
{
    const QString window = startXterm("KalTitles", "titles-window");
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    RawX raw(session->display());
    const xcb_window_t w = window.toUInt();

    QByteArray hostile = "A\xff\xfe"
                         "B\tC\nD\x1b[31m";
    for (int i = 0; i < 3000; ++i)
        hostile += "\xc3\xa9"; // é
    raw.setBytes(w, "_NET_WM_NAME", raw.atom("UTF8_STRING"), hostile);
    const QString title = source->frontWindowTitle();
    EXPECT_EQ(title.size(), X11FrontProcessSource::titleLimit);
    // Each invalid byte becomes one U+FFFD, and tab, newline and escape become one space each.
    // What is left of the colour sequence, [31m, is ordinary text and stays.
    EXPECT_TRUE(title.startsWith(QString::fromUtf8("A\xef\xbf\xbd\xef\xbf\xbd"
                                                   "B C D [31m\xc3\xa9")))
        << title.left(20).toStdString();
    // The two replacement characters sit at positions 1 and 2. None may follow from 3 on, which
    // shows that the cut did not leave half an é behind.
    EXPECT_FALSE(title.contains(QChar(0xFFFD), Qt::CaseSensitive) && title.indexOf(QChar(0xFFFD), 3) >= 0);

    // Without _NET_WM_NAME the old Latin-1 WM_NAME is read.
    raw.deleteProperty(w, "_NET_WM_NAME");
    // These bytes are not valid UTF-8, so the expected text is reached only by reading them as
    // Latin-1; the \x07 turns into the space.
    raw.setBytes(w, "WM_NAME", XCB_ATOM_STRING,
                 "Gr\xfc\xdf\x07"
                 "e");
    EXPECT_EQ(source->frontWindowTitle(), QString::fromUtf8("Grüß e"));
    EXPECT_TRUE(source->frontProcess().valid);
}

// xterm writes its title as WM_NAME: STRING while it is Latin-1, compound text beyond that (switching between
// character sets); a title it is sent by escape sequence also goes to _NET_WM_NAME.
TEST_F(X11Sources, XtermTitlesAreReadAsWrittenInEveryEncoding)
{
    struct Case {
        const char* name;
        QString title;
        bool byEscapeSequence; // also sets _NET_WM_NAME
    };
    const QList<Case> cases = {
        {"ascii", QStringLiteral("t1 plain title"), false},
        {"latin-1", QStringLiteral("t2 Stra\u00DFe caf\u00E9"), false},
        {"en dash", QStringLiteral("t3 alpha \u2013 Stra\u00DFe"), false},
        {"greek and polish", QStringLiteral("t4 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u0141\u00F3d\u017A"),
         false},
        {"japanese", QStringLiteral("t5 \u65E5\u672C\u8A9E \u30C6\u30B9\u30C8"), false},
        {"outside the basic plane", QStringLiteral("t6 Kaffee \U0001F600"), false},
        {"with _NET_WM_NAME", QStringLiteral("t7 gamma \u2013 Stra\u00DFe"), true},
    };
    RawX raw(session->display());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", session->display());
        env.insert("LC_ALL", "C.UTF-8");
        client->setProcessEnvironment(env);
        const QString tag = c.title.section(' ', 0, 0);
        // The window starts with the bare tag as its title and gets the full one from the shell's
        // printf. The title is handed over as $0, so the shell does not interpret its characters
        // and printf does not take it for a format.
        if (c.byEscapeSequence)
            client->start("xterm", {"-class", "KalTitle", "-T", tag, "-e", "sh", "-c",
                                    "printf '\\033]2;%s\\007' \"$0\"; sleep 600", c.title});
        else
            client->start("xterm", {"-class", "KalTitle", "-T", c.title, "-e", "sleep", "600"});
        ASSERT_TRUE(client->waitForStarted(5000));
        // The fixture's list keeps the process from here on and client is null. The xterm has to
        // outlive this round's local variable, or its window would go with it.
        clients.push_back(std::move(client));
        QString window;
        ASSERT_TRUE(pollUntil(
            [&] {
                // The space after the tag matters for the last case: "^t7 " does not match the
                // starting title t7, so the wait ends only when the escape sequence has set the
                // full title.
                window = session->waitForWindow("^" + tag + " ", 200);
                return !window.isEmpty();
            },
            10000));
        activate(window);
        const xcb_window_t w = window.toUInt();
        // Makes sure that the case takes the route it is meant for: without _NET_WM_NAME the title
        // has to come from WM_NAME.
        EXPECT_EQ(raw.data(w, "_NET_WM_NAME").isEmpty(), !c.byEscapeSequence);
        EXPECT_EQ(source->frontWindowTitle(), c.title);
    }
    EXPECT_TRUE(seams.log->lines.isEmpty()) << seams.log->lines.join('\n').toStdString();
}

TEST_F(X11Sources, AGoneOrMissingActiveWindowGivesAnInvalidSampleAndOneLogLine)
{
    const QString window = startXterm("KalBack", "back-window");
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    ASSERT_TRUE(source->frontProcess().valid);

    RawX raw(session->display());
    // The window closes between the window manager's word and our questions.
    const xcb_window_t gone = raw.createWindow(QByteArray("gone\0Gone\0", 10), false);
    // Destroyed first and named active afterwards, so the source is sent to a window id that was
    // real once and no longer answers.
    raw.destroyWindow(gone);
    raw.setActiveWindow(gone);
    EXPECT_FALSE(source->frontProcess().valid);
    EXPECT_EQ(source->frontWindowTitle(), "");

    raw.setActiveWindow(XCB_WINDOW_NONE);
    EXPECT_FALSE(source->frontProcess().valid);

    raw.deleteProperty(raw.root(), "_NET_ACTIVE_WINDOW");
    // Three rounds of two questions meet the missing property, six in all, yet the count below
    // allows one log line about it over the whole test.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(source->frontProcess().valid);
        EXPECT_EQ(source->frontWindowTitle(), "");
    }
    int missing = 0;
    for (const QString& line : seams.log->lines)
        missing += line.contains("_NET_ACTIVE_WINDOW") ? 1 : 0;
    EXPECT_EQ(missing, 1) << seams.log->lines.join('\n').toStdString();

    // The window manager names a window again: sampling goes on.
    const QString other = startXterm("KalOther", "other-window");
    ASSERT_FALSE(other.isEmpty());
    // The same source object has to recover by itself; it is not rebuilt after the failed samples.
    activate(other);
    EXPECT_EQ(source->frontProcess().bundleId, "KalOther");
}

TEST_F(X11Sources, WindowTitlesAreReadableWhileTheWindowManagerNamesTheActiveWindow)
{
    EXPECT_TRUE(source->windowTitlesReadable()) << "openbox lists _NET_ACTIVE_WINDOW in _NET_SUPPORTED";

    RawX raw(session->display());
    const QByteArray supported = raw.data(raw.root(), "_NET_SUPPORTED");
    ASSERT_FALSE(supported.isEmpty());
    // Atoms a window manager may well announce, but without _NET_ACTIVE_WINDOW: it is not enough
    // that the list exists.
    const xcb_atom_t others[] = {raw.atom("_NET_WM_NAME"), raw.atom("_NET_CLIENT_LIST")};
    raw.setProperty(raw.root(), raw.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, others, 2);
    EXPECT_FALSE(source->windowTitlesReadable()) << "a window manager that does not name the active window";
    raw.deleteProperty(raw.root(), "_NET_SUPPORTED");
    EXPECT_FALSE(source->windowTitlesReadable()) << "no window manager";
    raw.setProperty(raw.root(), raw.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, supported.constData(),
                    uint32_t(supported.size() / 4));
    EXPECT_TRUE(source->windowTitlesReadable());
}

TEST_F(X11Sources, AWindowOfThisProcessIsReportedAsThisProgram)
{
    RawX raw(session->display());
    const xcb_window_t own = raw.createWindow(QByteArray("kalupter\0Kalupter\0", 18), true);
    const QString id = QString::number(own);
    // This window appears a moment after the window manager announced itself, unlike the xterms of the
    // other tests, which take their time to start. Under load openbox may take the window's map request in
    // while it is still starting and then handle it only when its next event comes, which can be never.
    // Each request to activate the window is such an event; ask until the window is the active one.
    const QString listed = QStringLiteral("0x%1").arg(own, 0, 16);
    QDeadlineTimer deadline(60000);
    // xprop prints ids in hex and xdotool takes them in decimal, hence the two forms: a window
    // 0x600001 is looked for as that text and activated as 6291457. The 0x in the pattern keeps a
    // longer number from matching by its last digits.
    while (!session->run("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).endsWith(listed) &&
           !deadline.hasExpired()) {
        session->run("xdotool", {"windowactivate", id});
        QThread::msleep(100);
    }
    ASSERT_FALSE(deadline.hasExpired()) << "the window manager did not make the window active";
    const FrontProcessInfo sample = source->frontProcess();
    ASSERT_TRUE(sample.valid) << seams.log->lines.join('\n').toStdString();
    EXPECT_EQ(sample.pid, ::getpid());
    EXPECT_EQ(sample.macType, "APPL");
    EXPECT_EQ(sample.macCreator, "KalT");
    raw.destroyWindow(own);
}

TEST_F(X11Sources, IdleTimeGrowsWithoutInputAndStartsAgainAfterInput)
{
    X11IdleTimeSource idle(connection);
    session->run("xdotool", {"mousemove", "10", "10"});
    const qint64 before = idle.idleMilliseconds();
    ASSERT_GE(before, 0);
    QThread::msleep(1200);
    const qint64 later = idle.idleMilliseconds();
    EXPECT_GE(later, before + 1000);
    session->run("xdotool", {"mousemove", "300", "200"});
    const qint64 after = idle.idleMilliseconds();
    EXPECT_GE(after, 0);
    // Had the second mouse move not counted as input, the value would be over 1000 here, as later
    // already is.
    EXPECT_LT(after, 500);
    EXPECT_LT(after, later);
}

// Without a usable display every source answers "nothing known", quickly and without a log line per sample.
TEST(X11SourcesWithoutDisplay, GiveInvalidSamplesUnknownIdleTimeAndLogOnce)
{
    struct Case {
        const char* what;
        QByteArray display; // for the connection; empty: $DISPLAY
        QByteArray environmentDisplay;
        QByteArray wayland;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"DISPLAY unset", "", "", "", "DISPLAY is empty"},
        {"no server on the display", ":9876", "", "", "cannot be opened"},
        {"not a display name", "not a display", "", "", "cannot be opened"},
        {"a Wayland session without X", "", "", "wayland-0", "Wayland"},
    };
    for (const Case& c : cases) {
        SeamGuard seams;
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", c.environmentDisplay);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        {
            // The inner block ends the sources and their connection while the case's environment
            // is still set; the old values return only after that.
            auto connection = std::make_shared<X11Connection>(c.display);
            X11FrontProcessSource source(connection);
            X11IdleTimeSource idle(connection);
            // Each round puts four questions to the two sources, twelve in all over one
            // connection, and the count below still allows just one line with the expected text.
            for (int i = 0; i < 3; ++i) {
                EXPECT_FALSE(source.frontProcess().valid) << c.what;
                EXPECT_EQ(source.frontWindowTitle(), "") << c.what;
                EXPECT_EQ(idle.idleMilliseconds(), -1) << c.what;
                EXPECT_FALSE(source.windowTitlesReadable()) << c.what;
            }
        }
        qputenv("DISPLAY", oldDisplay);
        qputenv("WAYLAND_DISPLAY", oldWayland);
        int matching = 0;
        for (const QString& line : seams.log->lines)
            matching += line.contains(c.logged) ? 1 : 0;
        EXPECT_EQ(matching, 1) << c.what << ": " << seams.log->lines.join('\n').toStdString();
    }
}

TEST(X11Title, CleaningRepairsReplacesControlCharactersAndCaps)
{
    // The euro sign takes three bytes and only two are here. With truncated set, the incomplete
    // end is dropped without a U+FFFD in its place, and 999 characters remain.
    const QByteArray split = QByteArray(999, 'x') + "\xe2\x82"; // a euro sign cut in half
    // The emoji is one character but two UTF-16 units, at positions 999 and 1000. A cut after 1000
    // units would keep only its first half, so it is dropped whole, the y behind it goes too, and
    // 999 units are left.
    const QByteArray emoji = QByteArray(999, 'x') + "\xf0\x9f\x98\x80y";
    struct Case {
        QByteArray bytes;
        bool utf8, truncated;
        QString expected;
    };
    // Control characters are replaced one by one and the result is not trimmed, so the \x7f at the
    // end of its case leaves a trailing space. U+2028, a line separator outside ASCII, becomes a
    // space as well.
    const std::vector<Case> cases = {
        {"Plain", true, false, "Plain"},
        {"A\xff"
         "B",
         true, false,
         QString::fromUtf8("A\xef\xbf\xbd"
                           "B")},
        {"a\tb\nc\rd\x01"
         "e\x7f",
         true, false, "a b c d e "},
        {"Gr\xfc\xdf", false, false, QString::fromUtf8("Grüß")},
        {QByteArray(1500, 'x'), true, false, QString(1000, 'x')},
        {split, true, true, QString(999, 'x')},
        {emoji, true, false, QString(999, 'x')},
        {"line\xe2\x80\xa8"
         "sep",
         true, false, "line sep"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11FrontProcessSource::cleanTitle(c.bytes, c.utf8, c.truncated), c.expected)
            << c.bytes.left(20).toHex().constData();
}

} // namespace
