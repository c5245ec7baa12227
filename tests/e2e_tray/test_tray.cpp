// The real status bar on a private display and bus: the StatusNotifierItem protocol through
// status-notifier-watcher, and the XEmbed protocol through trayer. A probe program holds one icon.
#include "dbusmenulayout.h"
#include "statusnotifiersession.h"
#include "trayer.h"
#include "xsession.h"
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// The probe's picture: left half red, right half blue.
QRgb expectedPixel(int x)
{
    return x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
}

class TrayProbe {
public:
    TrayProbe(const XSession& x, const QString& busAddress, const QString& home)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", home);
        env.remove("WAYLAND_DISPLAY");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~TrayProbe()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        send("quit");
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    void start(const QStringList& arguments)
    {
        process_.start(QStringLiteral(TRAYPROBE_BINARY), arguments);
        ASSERT_TRUE(process_.waitForStarted(5000));
    }
    void send(const QByteArray& command) { process_.write(command + '\n'); }
    // Waits for a line that starts with prefix, after the lines already taken; the line or empty.
    QString waitFor(const QString& prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        do {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                seen_ << line;
                if (line.startsWith(prefix))
                    return line;
            }
            process_.waitForReadyRead(100);
        } while (!deadline.hasExpired());
        return {};
    }
    // Every line read so far, and those waiting now.
    QStringList lines()
    {
        process_.waitForReadyRead(200);
        while (process_.canReadLine())
            seen_ << QString::fromUtf8(process_.readLine()).trimmed();
        return seen_;
    }
    QRect geometry()
    {
        send("geometry");
        const QStringList parts = waitFor("geometry ").split(' ');
        if (parts.size() != 5)
            return {};
        return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QStringList seen_;
};

class TrayE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        // Keeps the screenshots for a look afterwards.
        if (qEnvironmentVariableIsSet("KALUPTER_KEEP_SHOTS")) {
            dir.setAutoRemove(false);
            std::printf("screenshots in %s\n", qPrintable(dir.path()));
        }
    }
    void TearDown() override
    {
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(3000);
        }
    }
    std::unique_ptr<TrayProbe> probe(const QStringList& arguments)
    {
        auto p = std::make_unique<TrayProbe>(x, sni.address(), dir.path());
        p->start(arguments);
        return p;
    }
    void startTrayer() { ::startTrayer(trayer, x); }
    void stopTrayer() { ::stopTrayer(trayer); }
    // The screenshot as an image, saved in the test's folder under name.
    QImage shot(const QString& name)
    {
        const QString path = dir.path() + "/" + name + ".png";
        EXPECT_TRUE(x.screenshot(path));
        return QImage(path);
    }
    // Whether the probe's picture shows at the icon's place: red on its left half, blue on its right.
    static bool pictureAt(const QImage& screen, const QRect& icon)
    {
        if (!icon.isValid() || screen.isNull())
            return false;
        const QPoint c = icon.center();
        return screen.pixel(c.x() - 3, c.y()) == qRgb(255, 0, 0) &&
               screen.pixel(c.x() + 3, c.y()) == qRgb(0, 0, 255);
    }
    // The icon's place once it shows the probe's picture in trayer (top right; before the tray takes it, the
    // icon stands at the top left corner); empty when it never does.
    QRect dockedIcon(TrayProbe& p, const QString& shotName)
    {
        QRect icon;
        if (pollUntil([&] { return (icon = p.geometry()).x() > 640 && pictureAt(shot(shotName), icon); },
                      10000))
            return icon;
        return {};
    }
    // The probe's visible windows: its docked icon and any menu open.
    QStringList probeWindows(TrayProbe& p)
    {
        return x
            .run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p.process().processId())})
            .split('\n', Qt::SkipEmptyParts);
    }

    XSession x;
    QTemporaryDir dir;
    StatusNotifierSession sni;
    QProcess trayer;
};

// ---- StatusNotifierItem ----

// A dbusmenu label as the host shows it: "__" is an underscore, a single "_" marks the next character as the
// mnemonic and is not shown. marked collects the marked characters.
QString shownLabel(const QString& label, QString* marked)
{
    QString shown;
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            shown += label[i];
        } else if (i + 1 < label.size() && label[i + 1] == '_') {
            shown += '_';
            ++i;
        } else if (i + 1 < label.size()) {
            *marked += label[i + 1];
        }
    }
    return shown;
}

TEST_F(TrayE2E, StatusNotifierItemShowsThePictureAndExportsThePlainMenu)
{
    QString reason;
    ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    const QStringList titles = {"Alpha & Omega", "Beta_gamma", "Tab\there", "&Gamma", "a & b & c_"};
    QStringList arguments;
    for (const QString& t : titles)
        arguments << "--menu" << t;
    auto p = probe(arguments);
    ASSERT_EQ(p->waitFor("item"), "item");
    ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 10000)) << "the item never registered";
    const StatusNotifierSession::Item item = sni.items().first();

    // The picture, as ARGB32 in network byte order, at its own size.
    const QDBusArgument pixmaps = sni.itemProperty(item, "IconPixmap").value<QDBusArgument>();
    bool found = false;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray data;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> data;
        pixmaps.endStructure();
        if (width != 16 || height != 16 || data.size() != 16 * 16 * 4)
            continue;
        found = true;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const auto* px = reinterpret_cast<const uchar*>(data.constData()) + (y * 16 + x) * 4;
                const QRgb rgb = qRgba(px[1], px[2], px[3], px[0]);
                ASSERT_EQ(rgb, expectedPixel(x)) << "at " << x << "," << y;
            }
    }
    pixmaps.endArray();
    EXPECT_TRUE(found) << "no 16 x 16 picture in IconPixmap";

    // The menu: every title as it stands, without a mnemonic.
    const QString menuPath = sni.itemProperty(item, "Menu").value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    const QDBusMessage layout =
        sni.call(item.service, menuPath, menuInterface, "GetLayout", {0, -1, QStringList()});
    const QList<MenuEntry> entries = layoutEntries(layout);
    ASSERT_EQ(entries.size(), titles.size()) << layout.errorMessage().toStdString();
    const QStringList shown = {"Alpha & Omega", "Beta_gamma", "Tab here", "&Gamma", "a & b & c_"};
    for (int i = 0; i < entries.size(); ++i) {
        QString marked;
        EXPECT_EQ(shownLabel(entries[i].label, &marked), shown[i])
            << "wire label " << entries[i].label.toStdString();
        // Qt always marks the first ampersand; a marked letter would be a mnemonic the title does not have.
        EXPECT_TRUE(marked.isEmpty() || marked == "&") << "wire label " << entries[i].label.toStdString();
    }

    // Choosing an entry in the host's menu triggers it, and only it.
    const QDBusMessage event =
        sni.call(item.service, menuPath, menuInterface, "Event",
                 {entries[2].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    EXPECT_NE(event.type(), QDBusMessage::ErrorMessage) << event.errorMessage().toStdString();
    EXPECT_EQ(p->waitFor("triggered"), "triggered 2");
    // An entry id the menu never had does nothing.
    sni.call(item.service, menuPath, menuInterface, "Event",
             {99999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    p->send("geometry");
    EXPECT_EQ(p->waitFor("geometry"), "geometry 0 0 0 0") << "the item tells no place";
    EXPECT_EQ(p->lines().filter("triggered").size(), 1);
}

// A host that shows the menu while the program refreshes it sends the ids it read before: they still name the
// same entries, which show their new state.
TEST_F(TrayE2E, StatusNotifierMenuKeepsItsIdsThroughARefresh)
{
    QString reason;
    ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    auto p = probe({"--menu", "Alpha", "--menu", "Beta", "--menu", "Gamma"});
    ASSERT_EQ(p->waitFor("item"), "item");
    ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 10000)) << "the item never registered";
    const StatusNotifierSession::Item item = sni.items().first();
    const QString menuPath = sni.itemProperty(item, "Menu").value<QDBusObjectPath>().path();
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    const auto layout = [&] {
        return layoutEntries(
            sni.call(item.service, menuPath, menuInterface, "GetLayout", {0, -1, QStringList()}));
    };
    QList<MenuEntry> before;
    ASSERT_TRUE(pollUntil([&] { return (before = layout()).size() == 3; }, 5000));

    p->send("refresh");
    ASSERT_EQ(p->waitFor("refreshed"), "refreshed");
    const QList<MenuEntry> after = layout();
    ASSERT_EQ(after.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].id, before[i].id) << "entry " << i;
        EXPECT_EQ(after[i].label, before[i].label) << "entry " << i;
    }
    EXPECT_EQ(after[0].toggleState, 1) << "the current entry shows no check mark";

    const QDBusMessage event =
        sni.call(item.service, menuPath, menuInterface, "Event",
                 {before[2].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    EXPECT_NE(event.type(), QDBusMessage::ErrorMessage) << event.errorMessage().toStdString();
    EXPECT_EQ(p->waitFor("triggered"), "triggered 2");
}

TEST_F(TrayE2E, AStatusNotifierTrayStartedLaterIsAnnouncedAndUsed)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    auto p = probe({"--menu", "Alpha"});
    ASSERT_EQ(p->waitFor("no item"), "no item");
    ASSERT_TRUE(sni.startWatcher(&reason)) << reason.toStdString();
    EXPECT_EQ(p->waitFor("tray appeared"), "tray appeared");
    EXPECT_EQ(p->waitFor("item"), "item");
    EXPECT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 10000)) << "the item never registered";
}

// Disabling stands an empty menu in for the real one; each time the host sees the empty one and the full one
// again, and the icon goes away cleanly at the end.
TEST_F(TrayE2E, StatusNotifierMenuEmptiesWhileDisabledAsOftenAsItIsToggled)
{
    QString reason;
    ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    auto p = probe({"--menu", "Alpha", "--menu", "Beta"});
    ASSERT_EQ(p->waitFor("item"), "item");
    ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 10000)) << "the item never registered";
    const StatusNotifierSession::Item item = sni.items().first();
    const auto entries = [&] {
        const QString menuPath = sni.itemProperty(item, "Menu").value<QDBusObjectPath>().path();
        return layoutEntries(sni.call(item.service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                      "GetLayout", {0, -1, QStringList()}))
            .size();
    };
    ASSERT_TRUE(pollUntil([&] { return entries() == 2; }, 5000));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p->send("disable");
        ASSERT_EQ(p->waitFor("disabled"), "disabled");
        EXPECT_TRUE(pollUntil([&] { return entries() == 0; }, 5000)) << "the menu stayed while disabled";
        p->send("enable");
        ASSERT_EQ(p->waitFor("enabled"), "enabled");
        EXPECT_TRUE(pollUntil([&] { return entries() == 2; }, 5000)) << "the menu did not come back";
    }
    p->send("disable");
    ASSERT_EQ(p->waitFor("disabled"), "disabled");
    p->send("quit");
    ASSERT_TRUE(p->process().waitForFinished(5000));
    EXPECT_EQ(p->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->process().exitCode(), 0);
}

// ---- XEmbed ----

TEST_F(TrayE2E, XEmbedIconDocksAndALeftClickOpensTheMenu)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    startTrayer();
    auto p = probe({"--menu", "Alpha", "--menu", "Beta", "--menu", "Gamma"});
    ASSERT_EQ(p->waitFor("item"), "item");
    const QRect icon = dockedIcon(*p, "docked");
    ASSERT_TRUE(icon.isValid()) << "the icon never docked";
    p->send("thickness");
    EXPECT_EQ(p->waitFor("thickness"), "thickness 22");

    const QStringList before = probeWindows(*p);
    x.run("xdotool", {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()),
                      "click", "1"});
    QString menuWindow;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (const QString& w : probeWindows(*p)) {
                if (!before.contains(w))
                    menuWindow = w;
            }
            return !menuWindow.isEmpty();
        },
        5000))
        << "no menu opened";
    shot("menu-open");
    // The menu opens at the icon, below it.
    const QString where = x.run("xdotool", {"getwindowgeometry", "--shell", menuWindow});
    QMap<QString, int> g;
    for (const QString& line : where.split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() == 2)
            g[kv[0]] = kv[1].toInt();
    }
    SCOPED_TRACE(where.toStdString());
    EXPECT_GE(g["Y"], icon.bottom() - 2);
    EXPECT_LE(g["Y"], icon.bottom() + 30);
    EXPECT_LE(std::abs(g["X"] + g["WIDTH"] / 2 - icon.center().x()), g["WIDTH"]);

    // The entries share the menu's height; a click in the middle one's band triggers it.
    x.run("xdotool", {"mousemove", QString::number(g["X"] + g["WIDTH"] / 2),
                      QString::number(g["Y"] + g["HEIGHT"] / 2), "click", "1"});
    EXPECT_EQ(p->waitFor("triggered"), "triggered 1");
    EXPECT_TRUE(pollUntil([&] { return probeWindows(*p).size() == before.size(); }, 5000))
        << "the menu stayed open";
}

TEST_F(TrayE2E, XEmbedClicksFollowTheStateOfTheIcon)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    startTrayer();
    // Without a menu, clicks go to the callbacks as the mask lets them: left clicks only by default.
    auto p = probe({});
    ASSERT_EQ(p->waitFor("item"), "item");
    const QRect icon = dockedIcon(*p, "docked");
    ASSERT_TRUE(icon.isValid()) << "the icon never docked";
    const QString cx = QString::number(icon.center().x()), cy = QString::number(icon.center().y());
    x.run("xdotool", {"mousemove", cx, cy, "click", "3"});
    x.run("xdotool", {"mousemove", cx, cy, "click", "1"});
    EXPECT_EQ(p->waitFor("click"), "click");
    EXPECT_TRUE(p->lines().filter("click").size() == 1) << "the right click went through";
    x.run("xdotool", {"mousemove", cx, cy, "click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_EQ(p->waitFor("double click"), "double click");
    // Disabled: no click goes anywhere.
    p->send("disable");
    ASSERT_EQ(p->waitFor("disabled"), "disabled");
    const int clicks = p->lines().filter("click").size();
    x.run("xdotool", {"mousemove", cx, cy, "click", "1"});
    QThread::msleep(700);
    EXPECT_EQ(p->lines().filter("click").size(), clicks);
}

TEST_F(TrayE2E, XEmbedDisabledIconOpensNoMenu)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    startTrayer();
    auto p = probe({"--menu", "Alpha"});
    ASSERT_EQ(p->waitFor("item"), "item");
    const QRect icon = dockedIcon(*p, "docked");
    ASSERT_TRUE(icon.isValid()) << "the icon never docked";
    p->send("disable");
    ASSERT_EQ(p->waitFor("disabled"), "disabled");
    const int before = probeWindows(*p).size();
    const QString cx = QString::number(icon.center().x()), cy = QString::number(icon.center().y());
    for (const char* button : {"1", "3"}) {
        x.run("xdotool", {"mousemove", cx, cy, "click", button});
        QThread::msleep(700);
        EXPECT_EQ(probeWindows(*p).size(), before) << "button " << button << " opened a menu";
    }
    // Enabled again, the context click opens it (Qt's own path).
    p->send("enable");
    ASSERT_EQ(p->waitFor("enabled"), "enabled");
    x.run("xdotool", {"mousemove", cx, cy, "click", "3"});
    EXPECT_TRUE(pollUntil([&] { return probeWindows(*p).size() > before; }, 5000)) << "no menu opened";
}

TEST_F(TrayE2E, XEmbedTrayStartedLaterIsAnnouncedAndComesBackAfterARestart)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    auto p = probe({"--menu", "Alpha"});
    ASSERT_EQ(p->waitFor("no item"), "no item");
    QThread::msleep(3000);
    startTrayer();
    EXPECT_EQ(p->waitFor("tray appeared"), "tray appeared");
    ASSERT_EQ(p->waitFor("item"), "item");
    ASSERT_TRUE(dockedIcon(*p, "late").isValid()) << "the icon never docked";

    // The tray goes away and comes back: the same icon docks again.
    stopTrayer();
    startTrayer();
    EXPECT_EQ(p->waitFor("tray appeared"), "tray appeared");
    EXPECT_TRUE(dockedIcon(*p, "restarted").isValid()) << "the icon did not come back";
    EXPECT_EQ(p->lines().count("item"), 1) << "a second item was made";
}

struct OrientationCase {
    const char* name;
    const char* value; // nullptr: the property is not set
    const char* expected;
};

class TrayOrientation : public TrayE2E, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(TrayOrientation, VerticalComesFromTheTraysOrientation)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    startTrayer();
    // trayer sets no orientation itself: give it to every top-level window, the tray's selection owner among
    // them (an unnamed window of trayer's).
    if (GetParam().value) {
        const QStringList tree = x.run("xwininfo", {"-root", "-children"}).split('\n');
        for (const QString& line : tree) {
            const QString w = line.trimmed().section(' ', 0, 0);
            if (w.startsWith("0x"))
                x.run("xprop", {"-id", w, "-f", "_NET_SYSTEM_TRAY_ORIENTATION", "32c", "-set",
                                "_NET_SYSTEM_TRAY_ORIENTATION", GetParam().value});
        }
    }
    auto p = probe({});
    ASSERT_EQ(p->waitFor("item"), "item");
    p->send("vertical");
    EXPECT_EQ(p->waitFor("vertical"), QString("vertical ") + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TrayOrientation,
                         ::testing::Values(OrientationCase{"Unset", nullptr, "0"},
                                           OrientationCase{"Horizontal", "0", "0"},
                                           OrientationCase{"Vertical", "1", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- No tray ----

TEST_F(TrayE2E, WithoutAnyTrayThereIsNoItemAndTheProgramRunsOn)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    auto p = probe({"--menu", "Alpha", "--no-picture"});
    EXPECT_EQ(p->waitFor("no item"), "no item");
    p->send("popup");
    p->send("vertical");
    EXPECT_EQ(p->waitFor("vertical"), "vertical 0");
    p->send("quit");
    ASSERT_TRUE(p->process().waitForFinished(5000));
    EXPECT_EQ(p->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->process().exitCode(), 0);
}
} // namespace
