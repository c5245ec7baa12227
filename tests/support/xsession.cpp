/*
 * Brings up Xvfb and openbox for a test and runs X tools and the program under test against that
 * display. XSession::start() sets display_, which run() hands to the tool it starts, so the
 * helpers need a start() that has succeeded. ProgramRun copies the display name when it is built
 * and so comes after start() too; ProgramE2E keeps that order by starting its session in SetUp().
 * What is on the screen is read from the text that xdotool and xprop print.
 */
#include "xsession.h"
#include "core/pref.h"
#include "core/schema.h"
#include "framework/database.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <xcb/xcb.h>

XSession::XSession() = default;

// Clients go first, while their server still runs, then openbox, then Xvfb. The clients are killed
// outright; the other two get SIGTERM and three seconds before the kill. After a start() that
// failed early wm_ is still null, hence the test of p.
XSession::~XSession()
{
    for (auto& client : clients_) {
        client->kill();
        client->waitForFinished(3000);
    }
    for (auto* p : {wm_.get(), xvfb_.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(2000);
        }
    }
}

bool XSession::start(QString* reason)
{
    xvfb_ = std::make_unique<QProcess>();
    xvfb_->setProgram(QStringLiteral("Xvfb"));
    // -displayfd makes the server pick a free display and print its number. No key repeat: on a loaded
    // machine xdotool's release can come seconds after its press, and the repeated keys would reach
    // whatever window comes next.
    xvfb_->setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                         "-ardelay", "3600000"});
    xvfb_->setProcessChannelMode(QProcess::SeparateChannels);
    xvfb_->start();
    if (!xvfb_->waitForStarted(5000)) {
        if (reason)
            *reason = QStringLiteral("Xvfb did not start");
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(15000);
    // The number may arrive in pieces, so output is gathered up to its newline, for about 15
    // seconds at most. A server that has died ends the loop early.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        xvfb_->waitForReadyRead(200);
        out += xvfb_->readAllStandardOutput();
        if (xvfb_->state() == QProcess::NotRunning)
            break;
    }
    const QByteArray number = out.trimmed();
    if (number.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("Xvfb gave no display: ") +
                      QString::fromLocal8Bit(xvfb_->readAllStandardError());
        return false;
    }
    // The output "99" gives ":99". This must be set before the first run() below, which hands it
    // to xprop.
    display_ = QStringLiteral(":") + QString::fromLatin1(number);

    wm_ = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    wm_->setProcessEnvironment(env);
    wm_->setProgram(QStringLiteral("openbox"));
    wm_->setArguments({"--sm-disable"});
    wm_->start();
    if (!wm_->waitForStarted(5000)) {
        if (reason)
            *reason = QStringLiteral("openbox did not start");
        return false;
    }
    // openbox has taken over once the root window carries _NET_SUPPORTING_WM_CHECK.
    QDeadlineTimer wmDeadline(10000);
    bool annexed = false;
    while (!annexed && !wmDeadline.hasExpired()) {
        // xprop prints "window id" only once the property is there; until then the loop asks again
        // every 100 ms.
        annexed = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        if (!annexed)
            QThread::msleep(100);
    }
    if (!annexed) {
        if (reason)
            *reason = QStringLiteral("openbox did not take over the display");
        return false;
    }
    if (!waitUntilWindowsAreManaged()) {
        if (reason)
            *reason = QStringLiteral("openbox took over the display but never managed a window");
        return false;
    }
    return true;
}

bool XSession::waitUntilWindowsAreManaged() const
{
    // openbox marks the display as its own before it has finished starting, and a window mapped in that
    // moment is sometimes never managed: it stays unmapped for good (seen in about one start in three when
    // many sessions start together). So a probe window is mapped, again if need be, until openbox frames it.
    xcb_connection_t* c = xcb_connect(display_.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const QDeadlineTimer deadline(15000);
    bool managed = false;
    while (!managed && !deadline.hasExpired()) {
        // Mapping a mapped window does nothing, so the probe is unmapped first, which makes each
        // turn a new request to openbox. A turn lasts about a second, so the 15 seconds allow some
        // 15 tries.
        xcb_unmap_window(c, probe);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const QDeadlineTimer turn(1000);
        while (!managed && !turn.hasExpired()) {
            QThread::msleep(50);
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
            // Framing moves the probe from the root into a window of openbox's, so a parent other
            // than the root is the sign. No reply counts as not managed yet.
            managed = tree && tree->parent != root;
            free(tree);
        }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    xcb_disconnect(c);
    return managed;
}

// A program that cannot be started and one that runs over timeoutMs end alike: empty output and -1
// in exitCode. A search without a hit prints nothing either, so only exitCode tells these apart.
QString XSession::run(const QString& program, const QStringList& arguments, int timeoutMs,
                      int* exitCode) const
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Searches at least once, even with a time-out of 0. The deadline is looked at only between
// searches, and one search may take up to run()'s own 10 seconds, so the wait can exceed
// timeoutMs. With several matches the first id printed wins.
QString XSession::waitForWindow(const QString& namePattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QString out = run("xdotool", {"search", "--onlyvisible", "--name", namePattern});
        if (!out.isEmpty())
            return out.split('\n').first();
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return {};
}

QString XSession::waitForDialog(const QString& namePattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QString out = run("xdotool", {"search", "--onlyvisible", "--name", namePattern});
        // Every match is tried, so a main window of the same title that is listed first does not
        // hide the dialog.
        for (const QString& id : out.split('\n', Qt::SkipEmptyParts)) {
            if (run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_DIALOG"))
                return id;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return {};
}

bool XSession::windowVisible(const QString& namePattern) const
{
    return !run("xdotool", {"search", "--onlyvisible", "--name", namePattern}).isEmpty();
}

bool XSession::screenshot(const QString& path) const
{
    int code = -1;
    run("import", {"-window", "root", path}, 20000, &code);
    return code == 0;
}

QMap<QString, QRect> XSession::windowsOf(qint64 pid) const
{
    QMap<QString, QRect> windows;
    for (const QString& w : run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split('\n', Qt::SkipEmptyParts)) {
        QMap<QString, int> g;
        for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", w}).split('\n')) {
            const QStringList kv = line.split('=');
            // A line such as "X=40" is kept as 40 under X; lines of another shape are skipped. A
            // value that was not printed, as when the window has gone since the search, reads as 0
            // below.
            if (kv.size() == 2)
                g[kv[0]] = kv[1].toInt();
        }
        windows[w] = QRect(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]);
    }
    return windows;
}

QString XSession::startXterm(const QString& cls, const QString& title, const QString& geometry)
{
    auto p = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p->setProcessEnvironment(env);
    // xterm closes when its command ends, so sleep keeps the window up for 900 seconds at most.
    p->start("xterm", {"-class", cls, "-T", title, "-geometry", geometry, "-e", "sleep", "900"});
    p->waitForStarted(5000);
    // clients_ takes the process before the wait for its window, so the destructor ends it even
    // when the window never shows.
    clients_.push_back(std::move(p));
    // xdotool reads the name as a regular expression. Escaped and anchored, the title "a.b" does
    // not find "axb" or "a.b.c".
    return waitForWindow("^" + QRegularExpression::escape(title) + "$", 15000);
}

// LC_ALL is removed because it would override LANG, and the German texts depend on LANG and
// LANGUAGE. The process gets env_ in start(), so changes made through environment() must come
// before that call.
ProgramRun::ProgramRun(const XSession& x, const QString& home)
{
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", x.display());
    env_.insert("HOME", home + "/home");
    env_.insert("XDG_DATA_HOME", home + "/data");
    env_.insert("XDG_CONFIG_HOME", home + "/config");
    env_.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env_.insert("XDG_DATA_DIRS", home + "/no-local-domain");
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("LANG", "de_DE.UTF-8");
    env_.insert("LANGUAGE", "de");
    env_.remove("LC_ALL");
    env_.remove("WAYLAND_DISPLAY");
    QDir(home).mkpath("home");
    QDir(home).mkpath("runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ProgramRun::~ProgramRun()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void ProgramRun::start(const QStringList& arguments, const QString& binary)
{
    process_.setProcessEnvironment(env_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(binary.isEmpty() ? QStringLiteral(KALUPTER_BINARY) : binary, arguments);
    process_.waitForStarted(5000);
}

void ProgramRun::terminate()
{
    // The pid is 0 when nothing runs, and kill() with 0 would signal the test's own process group.
    if (process_.processId() > 0)
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    if (process_.waitForFinished(timeoutMs))
        return true;
    process_.kill();
    process_.waitForFinished(3000);
    return false;
}

int ProgramRun::exitCode() const
{
    // An end by a signal, as after a waitForExit() that timed out, gives -1.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void ProgramE2E::SetUp()
{
    QString reason;
    ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
    ASSERT_TRUE(dir.isValid()) << "no temporary folder for the program's home";
}

QString ProgramE2E::writeProjectDatabase(const QString& projectName) const
{
    EXPECT_TRUE(QDir().mkpath(QFileInfo(databasePath()).path()));
    Database db;
    EXPECT_TRUE(db.createDatabaseFile(databasePath())) << db.errorMessage().toStdString();
    bool written = true;
    // Once a statement has failed, the && skips those after it, the two inserts included.
    for (const QString& sql : Schema::createStatements())
        written = written && db.execute(sql);
    written = written && db.execute("INSERT INTO Profil (Name, Deleted) VALUES ('Basisprofil', 0)") &&
              db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                         "ImProjektWechsler, ProfilID) VALUES (?, '', '', 0, 0, 0, 1, 1)",
                         {projectName});
    EXPECT_TRUE(written) << db.errorMessage().toStdString();
    QFile f(dir.path() + "/" + projectName + ".klp");
    if (!written || !f.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << f.fileName().toStdString();
        return {};
    }
    // lastRowId() must still be that of the project, so no other insert may come between. A
    // project Demo with row id 1 gives the lines "Demo" and "1".
    f.write(projectName.toUtf8() + "\n" + QByteArray::number(db.lastRowId()) + "\n");
    return f.fileName();
}

bool pollUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Asked before the clock is read, so done() runs at least once, and once more after the
        // last sleep.
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(150);
    }
}

int countPixels(const QImage& image, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Each channel is compared by itself: with tolerance 3 a red of 100 matches 97 to 103.
            // A pixel that matches in all three adds 1, any other 0.
            count += std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
                     std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
                     std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
        }
    return count;
}

bool writePreferences(const QString& home, const std::function<void(pref&)>& change)
{
    pref preferences;
    change(preferences);
    // ProgramRun sets this folder as XDG_CONFIG_HOME, so both must be given the same home.
    QDir().mkpath(home + "/config");
    QFile file(home + "/config/" + pref::fileName());
    return file.open(QIODevice::WriteOnly) && file.write(preferences.recordBytes()) > 0;
}
