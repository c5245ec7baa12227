#pragma once
// A private X display for end-to-end tests: Xvfb with the openbox window manager, and helpers to run the
// program and X clients against it.
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class pref;

class XSession {
public:
    XSession();
    ~XSession();
    // False (with a reason) when Xvfb or openbox cannot be started.
    bool start(QString* reason = nullptr);
    QString display() const { return display_; }

    // Runs an X client (xdotool, import, ...) to its end; its standard output, trimmed.
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
                int* exitCode = nullptr) const;
    // Polls "xdotool search --onlyvisible --name <pattern>" until a window shows; its id or empty.
    QString waitForWindow(const QString& namePattern, int timeoutMs) const;
    bool windowVisible(const QString& namePattern) const;
    // Like waitForWindow, for a dialog window only: a box titled like a main window is told apart by its
    // type.
    QString waitForDialog(const QString& namePattern, int timeoutMs) const;
    // Saves a screenshot of the whole screen.
    bool screenshot(const QString& path) const;
    // The visible windows of a process, by id, with their places on the screen.
    QMap<QString, QRect> windowsOf(qint64 pid) const;
    // Starts an xterm whose WM_CLASS class is cls and whose title is title; it runs until the session ends.
    // Its window id, or empty when it did not show.
    QString startXterm(const QString& cls, const QString& title, const QString& geometry = "60x10+40+40");

private:
    // True once the window manager frames a window mapped now.
    bool waitUntilWindowsAreManaged() const;
    std::vector<std::unique_ptr<QProcess>> clients_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> wm_;
    QString display_;
};

// The program under test, with its own home folders.
class ProgramRun {
public:
    ProgramRun(const XSession& x, const QString& home);
    ~ProgramRun();
    // The program of the build tree, or the one given (a copied installation).
    void start(const QStringList& arguments = {}, const QString& binary = QString());
    void terminate(); // SIGTERM
    // Waits for the end; false on time-out (the process is killed then).
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    QProcess& process() { return process_; }
    QProcessEnvironment& environment() { return env_; }

private:
    QProcess process_;
    QProcessEnvironment env_;
};

// A fixture for whole-program runs: a private X display and home folder. The home has its own runtime folder,
// so the program under test is alone in its session whatever else runs on the machine.
class ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override;
    // The program's database in the home folder, with the base profile and one project on it, and the
    // project's reference file beside the database folder; the reference file's path (empty on failure,
    // with a test failure).
    QString writeProjectDatabase(const QString& projectName) const;
    QString databasePath() const { return dir.path() + "/data/kalupter/kalupter.db"; }

    XSession x;
    QTemporaryDir dir;
};

// Asks done() every 150 ms until it is true (true) or the time is up (false).
bool pollUntil(const std::function<bool()>& done, int timeoutMs);

// Writes the preference file below the private home: the defaults, then change(); false when it cannot be
// written.
bool writePreferences(const QString& home, const std::function<void(pref&)>& change);

// The pixels of the image within tolerance of the colour in each of red, green and blue.
int countPixels(const QImage& image, QRgb colour, int tolerance = 3);
