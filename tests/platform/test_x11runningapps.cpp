// The running applications of a real X display (Xvfb with openbox): each client window's process, found by
// the server's word where the window names none, and the user's windowless processes as background rows.
#include "platform/appidentity.h"
#include "platform/x11runningapps.h"
#include "tempdir.h"
#include "x11fixture.h"
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

class X11RunningApps : public PrivateDisplaySuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session) << startFailure.toStdString();
        // No desktop files: every application is named by its window class.
        qputenv("XDG_DATA_DIRS", (home.path() + "/sys").toLocal8Bit());
        AppIdentity::rescan();
        source = std::make_unique<X11RunningAppsSource>(
            std::make_shared<X11Connection>(session->display().toLocal8Bit()));
    }
    void TearDown() override
    {
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(3000);
        }
        AppIdentity::rescan();
    }

    // Starts an X client on the display and waits for its window of that name; the process or nullptr.
    QProcess* startClient(const QString& program, const QStringList& arguments, const QString& windowName)
    {
        auto client = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", session->display());
        client->setProcessEnvironment(env);
        client->start(program, arguments);
        if (!client->waitForStarted(5000))
            return nullptr;
        clients.push_back(std::move(client));
        if (windowName.isEmpty() || !session->waitForWindow(windowName, 10000).isEmpty())
            return clients.back().get();
        // A map request that reached openbox while it was still starting is never answered; the window
        // exists but stays unmapped. Asking again is what a user's second start would do.
        for (const QString& id : session->run("xdotool", {"search", "--name", windowName}).split('\n'))
            if (!id.isEmpty())
                session->run("xdotool", {"windowmap", id});
        if (session->waitForWindow(windowName, 20000).isEmpty()) {
            ADD_FAILURE() << program.toStdString()
                          << " showed no window; running: " << (clients.back()->state() == QProcess::Running)
                          << ", its errors: " << clients.back()->readAllStandardError().toStdString();
            return nullptr;
        }
        return clients.back().get();
    }

    static const RunningProcess* rowOf(const std::vector<RunningProcess>& rows, qint64 pid)
    {
        for (const RunningProcess& row : rows) {
            if (row.pid == pid)
                return &row;
        }
        return nullptr;
    }
    static QString listed(const std::vector<RunningProcess>& rows)
    {
        QStringList names;
        for (const RunningProcess& row : rows)
            names << QStringLiteral("%1(%2)").arg(row.bundleId).arg(row.pid);
        return names.join(QLatin1Char(' '));
    }

    // The window manager's list of the windows it manages, read on the test's own connection.
    static QList<xcb_window_t> clientList(xcb_connection_t* c, xcb_window_t root)
    {
        static const char name[] = "_NET_CLIENT_LIST";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        QList<xcb_window_t> windows;
        if (!atom)
            return windows;
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            windows = QList<xcb_window_t>(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        std::free(atom);
        return windows;
    }

    TestHome home;
    std::unique_ptr<X11RunningAppsSource> source;
    std::vector<std::unique_ptr<QProcess>> clients;
};

// xlogo sets no _NET_WM_PID: only the server knows which process owns its window.
TEST_F(X11RunningApps, AWindowWithoutAPidPropertyIsListedWithTheProcessTheServerNames)
{
    QProcess* xlogo = startClient("xlogo", {"-geometry", "120x120+300+40"}, "^xlogo$");
    ASSERT_TRUE(xlogo);
    QProcess* xterm = startClient(
        "xterm", {"-class", "KalListed", "-title", "listed-window", "-e", "sleep", "600"}, "^listed-window$");
    ASSERT_TRUE(xterm);

    const std::vector<RunningProcess> rows = source->processes(false);
    const RunningProcess* logo = rowOf(rows, xlogo->processId());
    ASSERT_TRUE(logo) << listed(rows).toStdString();
    EXPECT_EQ(logo->bundleId, "XLogo");
    EXPECT_EQ(logo->name, "XLogo");
    EXPECT_EQ(logo->executable, "/usr/bin/xlogo");
    EXPECT_TRUE(logo->creator.isEmpty());
    EXPECT_FALSE(logo->backgroundOnly);
    const RunningProcess* term = rowOf(rows, xterm->processId());
    ASSERT_TRUE(term) << listed(rows).toStdString();
    EXPECT_EQ(term->bundleId, "KalListed");
    // Without the background rows every row is a windowed process, each once.
    int logoRows = 0;
    for (const RunningProcess& row : rows) {
        EXPECT_FALSE(row.backgroundOnly) << row.bundleId.toStdString();
        EXPECT_NE(row.pid, 0) << row.bundleId.toStdString();
        logoRows += row.pid == xlogo->processId();
    }
    EXPECT_EQ(logoRows, 1);
}

TEST_F(X11RunningApps, WindowlessProcessesOfTheUserAreBackgroundRowsAndWindowedOnesAreNot)
{
    QProcess* xlogo = startClient("xlogo", {"-geometry", "120x120+300+40"}, "^xlogo$");
    ASSERT_TRUE(xlogo);
    QProcess* sleeper = startClient("sleep", {"600"}, {});
    ASSERT_TRUE(sleeper);

    const std::vector<RunningProcess> rows = source->processes(true);
    const RunningProcess* logo = rowOf(rows, xlogo->processId());
    ASSERT_TRUE(logo) << listed(rows).toStdString();
    EXPECT_FALSE(logo->backgroundOnly);
    const RunningProcess* sleeping = rowOf(rows, sleeper->processId());
    ASSERT_TRUE(sleeping) << listed(rows).toStdString();
    EXPECT_TRUE(sleeping->backgroundOnly);
    EXPECT_EQ(sleeping->executable, "/usr/bin/sleep");
    int logoRows = 0;
    for (const RunningProcess& row : rows)
        logoRows += row.pid == xlogo->processId();
    EXPECT_EQ(logoRows, 1) << "a windowed process must not come back as a background one";
}

// The class of a window is a STRING: Latin-1 by the rules, UTF-8 from many programs. Both spellings must give
// the name the front-process source gives, or a rate added from the list never prices the booked time.
TEST_F(X11RunningApps, AWindowClassIsReadAsLatin1UnlessItIsUtf8)
{
    struct Case {
        QByteArray wmClass;
        QString bundleId;
    };
    const Case cases[] = {
        {QByteArray("kal\0KalGr\xfc\xdf"
                    "e\0",
                    14),
         QString::fromUtf8("KalGrüße")},
        {QByteArray("kal\0KalGr\xc3\xbc\xc3\x9f"
                    "e\0",
                    16),
         QString::fromUtf8("KalGrüße")},
        {QByteArray("kal\0Kal\xe2\x82\xac"
                    "uro\0",
                    14),
         QString::fromUtf8("Kal€uro")},
    };
    xcb_connection_t* c = xcb_connect(session->display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundleId.toStdString());
        // One window of this process at a time: the list shows one row per process.
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            test.wmClass.size(), test.wmClass.constData());
        xcb_map_window(c, w);
        xcb_flush(c);
        // The window manager lists the window once it manages it; from then on the source must show it.
        // A window mapped while openbox is still starting is left unmanaged: it is mapped again then.
        bool managed = pollUntil([&] { return clientList(c, root).contains(w); }, 3000);
        if (!managed) {
            xcb_unmap_window(c, w);
            xcb_map_window(c, w);
            xcb_flush(c);
            managed = pollUntil([&] { return clientList(c, root).contains(w); }, 10000);
        }
        ASSERT_TRUE(managed) << "the window manager never listed the window";
        // Right after its start openbox was seen to drop a window it had just listed and list it again a
        // moment later: the source shows what the list holds, so it is asked until the window is back.
        std::vector<RunningProcess> rows;
        pollUntil(
            [&] {
                rows = source->processes(false);
                return rowOf(rows, ::getpid()) != nullptr;
            },
            5000);
        const RunningProcess* own = rowOf(rows, ::getpid());
        EXPECT_TRUE(own) << listed(rows).toStdString();
        if (own) {
            EXPECT_EQ(own->bundleId, test.bundleId);
            EXPECT_EQ(own->creator, "KalT");
        }
        xcb_destroy_window(c, w);
        xcb_flush(c);
        pollUntil([&] { return !rowOf(source->processes(false), ::getpid()); }, 5000);
    }
    xcb_disconnect(c);
}

} // namespace
