// The program's own tray icon and project menu on a private display and bus: exported to a
// StatusNotifierItem host, docked in trayer's XEmbed tray, and absent without any tray; and a quit with each
// kind of tray that ends cleanly with the running slice booked.
#include "core/pictures.h"
#include "core/util.h"
#include "dbusmenulayout.h"
#include "framework/database.h"
#include "programdatabase.h"
#include "statusnotifiersession.h"
#include "trayer.h"
#include "xsession.h"
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>
#include <tuple>

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

class ProgramTrayE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (qEnvironmentVariableIsSet("KALUPTER_KEEP_SHOTS")) {
            dir.setAutoRemove(false);
            std::printf("screenshots in %s\n", qPrintable(dir.path()));
        }
    }
    void TearDown() override
    {
        program.reset();
        stopTrayer(trayer);
    }

    // The database with the projects (name, finished), none of them current.
    void writeProjects(const QList<std::pair<QString, bool>>& projects)
    {
        ASSERT_FALSE(writeProjectDatabase(QStringLiteral("Erstes")).isEmpty());
        Database db;
        ASSERT_TRUE(db.connect(databasePath()));
        ASSERT_TRUE(db.execute("DELETE FROM Projekt"));
        for (const auto& [name, finished] : projects)
            ASSERT_TRUE(
                db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, "
                           "Abgeschlossen, ImProjektWechsler, ProfilID) VALUES (?, '', '', 0, 0, ?, 0, 1)",
                           {name, finished ? 1 : 0}));
    }
    // "ROWID/ImProjektWechsler" of the project; empty when there is no such row.
    QString projectRow(const QString& name)
    {
        const QList<QVariantList> rows = ProgramDatabase::rows(
            databasePath(), "SELECT ROWID, ImProjektWechsler FROM Projekt WHERE Name = ?", {name});
        return rows.isEmpty() ? QString() : rows[0][0].toString() + "/" + rows[0][1].toString();
    }

    void startProgram()
    {
        program = std::make_unique<ProgramRun>(x, dir.path());
        if (!sni.address().isEmpty())
            program->environment().insert("DBUS_SESSION_BUS_ADDRESS", sni.address());
        program->process().setProcessChannelMode(QProcess::ForwardedChannels);
        program->start();
    }
    void startTrayer() { ::startTrayer(trayer, x); }
    // The program's visible windows and their places.
    QMap<QString, QRect> programWindows() { return x.windowsOf(program->process().processId()); }
    // The docked icon: a small window of the program in trayer's strip at the top right.
    QRect dockedIcon() { return ::dockedIcon(x, program->process().processId()); }
    QString shot(const QString& name)
    {
        const QString path = dir.path() + "/" + name + ".png";
        EXPECT_TRUE(x.screenshot(path));
        return path;
    }
    QList<MenuEntry> layout(const StatusNotifierSession::Item& item, QString* menuPath)
    {
        *menuPath = sni.itemProperty(item, "Menu").value<QDBusObjectPath>().path();
        return layoutEntries(
            sni.call(item.service, *menuPath, kMenuInterface, "GetLayout", {0, -1, QStringList()}));
    }

    StatusNotifierSession sni;
    QProcess trayer;
    std::unique_ptr<ProgramRun> program;
};

// A label as the host shows it: "__" is an underscore, a lone "_" marks a mnemonic and is not shown.
QString shown(const QString& label)
{
    QString text;
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] != '_')
            text += label[i];
        else if (i + 1 < label.size() && label[i + 1] == '_')
            text += label[++i];
    }
    return text;
}

// The item's picture is the program's 16 x 16 icon with its mask: IconPixmap holds it as ARGB32 in network
// byte order.
void expectProgramIcon(const QVariant& property)
{
    const Picture icon = Util::BuildPicture(Icon16(), Icon16mask());
    ASSERT_TRUE(icon);
    const QImage expected = icon->convertToFormat(QImage::Format_ARGB32);
    const QDBusArgument pixmaps = property.value<QDBusArgument>();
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
        int differing = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const auto* px = reinterpret_cast<const uchar*>(data.constData()) + (y * 16 + x) * 4;
                const QRgb want = expected.pixel(x, y);
                const bool same = px[0] == qAlpha(want) &&
                                  (qAlpha(want) < 255 ||
                                   (px[1] == qRed(want) && px[2] == qGreen(want) && px[3] == qBlue(want)));
                differing += same ? 0 : 1;
            }
        EXPECT_EQ(differing, 0) << "pixels unlike the program's icon";
    }
    pixmaps.endArray();
    EXPECT_TRUE(found) << "no 16 x 16 picture in IconPixmap";
}

QStringList labels(const QList<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& e : entries)
        out << shown(e.label) + (e.toggleState == 1 ? " *" : "") + (e.enabled ? "" : " (aus)");
    return out;
}

// The entries with their ids: a click on an id the menu no longer holds goes nowhere.
QStringList numbered(const QList<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& e : entries)
        out << QString::number(e.id) + " " + shown(e.label);
    return out;
}

TEST_F(ProgramTrayE2E, StatusNotifierMenuListsTheUnfinishedProjectsAndAChoiceMakesOneCurrent)
{
    QString reason;
    ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    writeProjects({{"Zeta", false}, {"alpha & Omega", false}, {"Beta", false}, {"Fertig", true}});
    startProgram();
    ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 30000)) << "the item never registered";
    const StatusNotifierSession::Item item = sni.items().first();
    expectProgramIcon(sni.itemProperty(item, "IconPixmap"));

    // The database's order (capitals first), no entry checked, the ampersand as it stands.
    QString menuPath;
    QList<MenuEntry> entries;
    ASSERT_TRUE(pollUntil([&] { return (entries = layout(item, &menuPath)).size() == 3; }, 15000))
        << labels(entries).join(", ").toStdString();
    EXPECT_EQ(labels(entries), QStringList({"Beta", "Zeta", "alpha & Omega"}));

    // Zeta's row id is taken from the file as it was written, before the click changes anything. One click,
    // as a host sends it: a click that goes nowhere is a fault the test must show.
    const QString zeta = projectRow("Zeta").section('/', 0, 0);
    ASSERT_FALSE(zeta.isEmpty()) << "no row of Zeta";
    const int clicked = entries[1].id;
    const QDBusMessage event =
        sni.call(item.service, menuPath, kMenuInterface, "Event",
                 {clicked, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    EXPECT_NE(event.type(), QDBusMessage::ErrorMessage) << event.errorMessage().toStdString();
    EXPECT_TRUE(pollUntil([&] { return projectRow("Zeta") == zeta + "/1"; }, 15000))
        << "Zeta did not become current: its row reads " << projectRow("Zeta").toStdString()
        << "; the entry clicked was " << clicked << ", the menu now holds "
        << numbered(layout(item, &menuPath)).join(", ").toStdString();
    EXPECT_TRUE(pollUntil([&] { return labels(layout(item, &menuPath)).contains("Zeta *"); }, 15000))
        << labels(layout(item, &menuPath)).join(", ").toStdString();
    // An id the menu never had does nothing harmful.
    sni.call(item.service, menuPath, kMenuInterface, "Event",
             {99999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    // So does an activation that another client sends: at most the menu opens at the pointer.
    sni.call(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"), "Activate", {10, 10});
    QThread::msleep(500);
    EXPECT_EQ(program->process().state(), QProcess::Running);
    EXPECT_TRUE(projectRow("Beta").endsWith("/0")) << "another project became current";
}

TEST_F(ProgramTrayE2E, StatusNotifierMenuWithoutUnfinishedProjectsHoldsKeineProjekte)
{
    QString reason;
    ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    writeProjects({{"Fertig", true}});
    startProgram();
    ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 30000)) << "the item never registered";
    QString menuPath;
    QList<MenuEntry> entries;
    ASSERT_TRUE(
        pollUntil([&] { return !(entries = layout(sni.items().first(), &menuPath)).isEmpty(); }, 15000));
    EXPECT_EQ(labels(entries), QStringList{"Keine Projekte (aus)"});
}

TEST_F(ProgramTrayE2E, XEmbedIconDocksItsMenuOpensAtALeftClickAndAnEntryOpensItsProject)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    writeProjects({{"Anton", false}, {"Berta", false}});
    startProgram();
    // trayer comes 3 s after the program, as a panel at login does.
    QThread::msleep(3000);
    startTrayer();
    const QRect icon = dockedIcon();
    ASSERT_TRUE(icon.isValid()) << "the icon never docked";
    shot("program-docked");

    // Berta's row id before the menu opens; then one click, as a user gives it.
    const QString berta = projectRow("Berta").section('/', 0, 0);
    ASSERT_FALSE(berta.isEmpty()) << "no row of Berta";
    const QRect menu = openTrayMenu(x, program->process().processId(), icon);
    ASSERT_TRUE(menu.isValid()) << "no menu opened";
    shot("program-menu");
    EXPECT_GE(menu.y(), icon.bottom() - 2);
    // Two entries share the menu's height: the lower one is Berta.
    x.run("xdotool", {"mousemove", QString::number(menu.center().x()),
                      QString::number(menu.y() + menu.height() * 3 / 4), "click", "1"});
    EXPECT_TRUE(pollUntil([&] { return projectRow("Berta") == berta + "/1"; }, 15000))
        << "Berta did not open: its row reads " << projectRow("Berta").toStdString();
    EXPECT_FALSE(x.waitForWindow("Berta", 15000).isEmpty()) << "no window of the project";
    shot("program-opened");
}

TEST_F(ProgramTrayE2E, WithoutAnyTrayTheProgramRunsWithoutAnItem)
{
    QString reason;
    ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    writeProjects({{"Anton", false}});
    startProgram();
    QThread::msleep(4000);
    EXPECT_EQ(program->process().state(), QProcess::Running);
    for (const QRect& r : programWindows())
        EXPECT_FALSE(r.width() <= 32 && r.height() <= 32) << "a tray icon window without a tray";
    program->terminate();
    ASSERT_TRUE(program->waitForExit(15000));
    EXPECT_EQ(program->exitCode(), 0);
}

// ---- Quitting with each kind of tray ----

enum class Tray { StatusNotifier, XEmbed, None };
enum class QuitBy { Menu, Sigterm };

class ProgramTrayQuit : public ProgramTrayE2E,
                        public ::testing::WithParamInterface<std::tuple<Tray, QuitBy>> {};

TEST_P(ProgramTrayQuit, EndsWithZeroWithoutAReportAndBooksTheRunningSlice)
{
    const auto [tray, quitBy] = GetParam();
    QString reason;
    if (tray == Tray::StatusNotifier)
        ASSERT_TRUE(sni.start(&reason)) << reason.toStdString();
    else
        ASSERT_TRUE(sni.startBus(&reason)) << reason.toStdString();
    if (tray == Tray::XEmbed)
        startTrayer();
    const QString klp = writeProjectDatabase(QStringLiteral("Erstes"));
    ASSERT_FALSE(klp.isEmpty());
    program = std::make_unique<ProgramRun>(x, dir.path());
    program->environment().insert("DBUS_SESSION_BUS_ADDRESS", sni.address());
    program->start({klp});
    ASSERT_FALSE(x.waitForWindow("^Erstes \\(Basisprofil\\)$", 30000).isEmpty())
        << "the project did not open";
    if (tray == Tray::StatusNotifier)
        ASSERT_TRUE(pollUntil([&] { return sni.items().size() == 1; }, 30000)) << "the item never registered";
    else if (tray == Tray::XEmbed)
        ASSERT_TRUE(dockedIcon().isValid()) << "the icon never docked";

    // An application in front for a while: the slice that runs until the quit.
    const QString alpha = x.startXterm("Alpha", "alpha-eins");
    ASSERT_FALSE(alpha.isEmpty());
    x.run("xdotool", {"windowactivate", "--sync", alpha});
    QThread::msleep(3500);

    if (quitBy == QuitBy::Sigterm) {
        program->terminate();
    } else {
        // Back in front through the switcher, which shows the hidden project window again; there "Beenden"
        // by its shortcut.
        const QString switcher = x.waitForWindow("^Projektwechsler$", 5000);
        ASSERT_FALSE(switcher.isEmpty()) << "no switcher";
        x.run("xdotool", {"windowactivate", "--sync", switcher});
        const QString shown = x.waitForWindow("^Erstes \\(Basisprofil\\)$", 10000);
        ASSERT_FALSE(shown.isEmpty()) << "the project window did not come back";
        x.run("xdotool", {"windowactivate", "--sync", shown});
        QThread::msleep(500);
        x.run("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    }
    const bool ended = program->waitForExit(20000);
    EXPECT_TRUE(x.waitForWindow("^BugReporter$", 1).isEmpty()) << "the error report opened";
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(QDir(dir.path() + "/data/kalupter/crash").entryList({"*.crash"}, QDir::Files).isEmpty())
        << "a crash was recorded";

    Database db;
    ASSERT_TRUE(db.connect(databasePath()));
    auto rs = db.select("SELECT SUM(Dauer) FROM Zeit WHERE AppBundleID = 'Alpha'");
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_GE(rs->int64(0), 2 * 60) << "the time in front of the xterm was not booked";
}

std::string quitCaseName(const ::testing::TestParamInfo<std::tuple<Tray, QuitBy>>& info)
{
    static const char* const trays[] = {"StatusNotifier", "XEmbed", "NoTray"};
    static const char* const ways[] = {"Menu", "Sigterm"};
    return std::string(trays[int(std::get<0>(info.param))]) + "By" + ways[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EachTray, ProgramTrayQuit,
                         ::testing::Combine(::testing::Values(Tray::StatusNotifier, Tray::XEmbed, Tray::None),
                                            ::testing::Values(QuitBy::Menu, QuitBy::Sigterm)),
                         quitCaseName);

} // namespace
