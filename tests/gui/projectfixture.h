/*
 * Builds a test database, an application object with preferences, a beep-counting notifier and one
 * project before each test, and tears them down afterwards. A test adds rows first, then calls
 * openWindow, which makes the project current and waits until the list is filled. After later
 * changes to the data, refresh brings the list up to date. The current project and the database
 * are globals in DBUtil, so TearDown has to clear them for the next test.
 */
#pragma once
// A project window over a real database with one project, for the tests of its commands. The seams are
// scripted; the notifier records beeps.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "platform/notifier.h"
#include "projectwindow/docwindow.h"
#include "tests/support/openwindows.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

class BeepCounter : public Notifier {
public:
    void notice(const QString&) override {}
    void beep() override { ++beeps; }
    int beeps = 0;
};

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside the helper leaves only the helper; this macro ends SetUp too,
        // before app is used.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        auto counter = std::make_unique<BeepCounter>();
        // Taken before the move, which leaves counter empty. TearDown installs another notifier,
        // so the pointer is for use within the test body.
        notifier = counter.get();
        Notifier::install(std::move(counter));
        project = insertProject("Umbau");
    }
    void TearDown() override
    {
        // Windows go first, while the database still exists.
        deleteOpenWindows();
        Notifier::install(nullptr);
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
    }
    Database& db() { return *DBUtil::myDatabase; }
    QString insertProject(const char* name)
    {
        db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES (?)"), {QString::fromUtf8(name)});
        return QString::number(db().lastRowId());
    }
    // A time entry of the project on 5 March 2024; returns its row id.
    qint64 addEntry(const char* appName, const char* time, qint64 dauer, bool deleted = false)
    {
        const QString moment = QStringLiteral("2024-03-05 ") + QString::fromLatin1(time);
        db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, "
                                    "Stundenlohn, Deleted, Ignore, Pause, SortDate) "
                                    "VALUES (?, ?, ?, ?, ?, 100, 0, 6000, ?, 0, 0, 20240008)"),
                     {project.toLongLong(), QString::fromUtf8(appName), moment, moment, dauer, int(deleted)});
        return db().lastRowId();
    }
    qint64 scalar(const QString& sql)
    {
        const auto rs = db().select(sql);
        // Gives -1 for a failed query as well as for an empty result.
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }
    DocWindow* openWindow(bool summed)
    {
        window = Implicit<DocWindow>();
        window->show();
        DBUtil::CurrentProjectID = project;
        window->CheckSumme()->setChecked(summed);
        // A timeout in refresh fails the test but returns only from refresh, so the window is
        // still handed back.
        refresh();
        return window;
    }
    void refresh()
    {
        QSignalSpy spy(window, &DocWindow::listRefreshed);
        window->UpdateList();
        ASSERT_TRUE(spy.wait(2000));
    }

    // Members are destroyed in reverse order: app goes before the seams and the temporary home.
    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    BeepCounter* notifier = nullptr;
    QString project;
    DocWindow* window = nullptr;
};
