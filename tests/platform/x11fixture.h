#pragma once
// What the X11 tests of this folder share: a raw X client of the test's own for what the X tools cannot do,
// and a fixture with a private display (Xvfb with openbox), real xterms and the program's seams.
#include "platform/appidentity.h"
#include "platform/x11frontprocess.h"
#include "tempdir.h"
#include "testdoubles.h"
#include "xsession.h"
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The test's own X client for what the X tools cannot do: raw property bytes and windows of this process.
class RawX {
public:
    explicit RawX(const QString& display) : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~RawX() { xcb_disconnect(c_); }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    void setProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, const void* data,
                     uint32_t count)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
        sync();
    }
    void setBytes(xcb_window_t w, const char* property, xcb_atom_t type, const QByteArray& bytes)
    {
        setProperty(w, atom(property), type, 8, bytes.constData(), bytes.size());
    }
    // A property's data as the server holds it; empty when it is not set.
    QByteArray data(xcb_window_t w, const char* property)
    {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        QByteArray bytes;
        if (reply)
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return bytes;
    }
    void deleteProperty(xcb_window_t w, const char* property)
    {
        xcb_delete_property(c_, w, atom(property));
        sync();
    }
    void setActiveWindow(xcb_window_t w)
    {
        setProperty(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, &w, 1);
    }
    xcb_window_t createWindow(const QByteArray& wmClass, bool map)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            wmClass.size(), wmClass.constData());
        if (map)
            xcb_map_window(c_, w);
        sync();
        return w;
    }
    void destroyWindow(xcb_window_t w)
    {
        xcb_destroy_window(c_, w);
        sync();
    }
    // Once the server has answered, it has carried out every request sent before; the events these caused
    // for other clients leave the server with its next flush, a moment later.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        QThread::msleep(50);
    }
    xcb_window_t root() const { return root_; }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// One private display (Xvfb with openbox) for all tests of a suite; a suite whose display did not start fails
// each test with the reason.
class PrivateDisplaySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new XSession;
        if (!session->start(&startFailure)) {
            delete session;
            session = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

    static inline XSession* session = nullptr;
    static inline QString startFailure;
};

class X11Desktop : public PrivateDisplaySuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session) << startFailure.toStdString();
        qputenv("XDG_DATA_DIRS", (home.path() + "/sys").toLocal8Bit());
        AppIdentity::rescan();
        connection = std::make_shared<X11Connection>(session->display().toLocal8Bit());
        source = std::make_unique<X11FrontProcessSource>(connection);
    }
    void TearDown() override
    {
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(3000);
        }
        AppIdentity::rescan();
    }

    // An xterm of the given class and title; its window id (decimal) once it shows.
    // The command runs in it (a long sleep unless given).
    QString startXterm(const QString& wmClass, const QString& title, QProcess** process = nullptr,
                       const QStringList& command = {"sleep", "600"})
    {
        auto client = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", session->display());
        client->setProcessEnvironment(env);
        client->start("xterm", QStringList{"-class", wmClass, "-title", title, "-e"} + command);
        if (!client->waitForStarted(5000))
            return {};
        if (process)
            *process = client.get();
        clients.push_back(std::move(client));
        return session->waitForWindow("^" + title + "$", 10000);
    }
    void activate(const QString& window)
    {
        int code = -1;
        session->run("xdotool", {"windowactivate", "--sync", window}, 10000, &code);
        ASSERT_EQ(code, 0) << "xdotool could not activate " << window.toStdString();
        // openbox may name no window, or the one before, for a moment after it named the new one (seen on a
        // loaded machine): the desktop has settled once it has named the window for three reads in a row.
        int steady = 0;
        const QDeadlineTimer deadline(5000);
        while (steady < 3 && !deadline.hasExpired()) {
            steady = session->run("xdotool", {"getactivewindow"}) == window ? steady + 1 : 0;
            QThread::msleep(50);
        }
        ASSERT_EQ(steady, 3) << "the window manager did not keep " << window.toStdString() << " active";
    }

    TestHome home;
    SeamGuard seams;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11FrontProcessSource> source;
    std::vector<std::unique_ptr<QProcess>> clients;
};
