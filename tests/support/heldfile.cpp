/*
 * Plays a second program that locks the database: one connection, opened on first use, holds an
 * exclusive transaction and also reads the file back as text, so its own lock does not stand in
 * its way. The check function compares such texts around an action to see whether it wrote. Each
 * case runs in a fixed order: read, act with the hold, read, release, act again, read.
 */
#include "heldfile.h"
#include "testdoubles.h"
#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

const QString HeldFile::kHeldText = QStringLiteral(
    "Die Datenbank ist gerade von einem anderen Programm belegt. Bitte versuchen Sie es noch einmal, "
    "sobald sie wieder frei ist.");

bool HeldFile::hold()
{
    // SQLite refuses a BEGIN inside a running transaction, so a second call keeps the first one.
    if (held_)
        return true;
    if (!other_.isConnected() && !other_.connect(path_)) {
        ADD_FAILURE() << "cannot open " << path_.toStdString() << ": " << other_.errorMessage().toStdString();
        return false;
    }
    if (!other_.execute(QStringLiteral("BEGIN EXCLUSIVE"))) {
        ADD_FAILURE() << "cannot hold the file: " << other_.errorMessage().toStdString();
        return false;
    }
    held_ = true;
    return true;
}

void HeldFile::release()
{
    if (!held_)
        return;
    other_.execute(QStringLiteral("ROLLBACK"));
    held_ = false;
}

QString HeldFile::content()
{
    if (!other_.isConnected() && !other_.connect(path_)) {
        ADD_FAILURE() << "cannot open " << path_.toStdString() << ": " << other_.errorMessage().toStdString();
        return {};
    }
    // Outside a hold the program under test may have the lock, so the reads wait for it.
    other_.setBusyTimeout(5000);
    QStringList tables;
    for (auto rs = other_.select(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                                "name NOT LIKE 'sqlite_%' ORDER BY name"));
         rs && !rs->eof(); rs->moveNext())
        tables << rs->text(0);
    // A database without tables fails here too; otherwise two failed reads would compare as equal
    // empty texts.
    if (tables.isEmpty())
        ADD_FAILURE() << "no tables read: " << other_.errorMessage().toStdString();
    QStringList lines;
    for (const QString& table : tables) {
        lines << QStringLiteral("[%1]").arg(table);
        // The fixed order makes equal contents give equal texts. The row id leads each line: row 1
        // with the values 5 and NULL becomes "1|5|NULL".
        auto rs = other_.select(QStringLiteral("SELECT ROWID, * FROM \"%1\" ORDER BY ROWID").arg(table));
        if (!rs) {
            ADD_FAILURE() << "cannot read " << table.toStdString() << ": "
                          << other_.errorMessage().toStdString();
            continue;
        }
        for (; !rs->eof(); rs->moveNext()) {
            QStringList cells;
            for (int c = 0; c < rs->columnCount(); ++c)
                cells << (rs->isNull(c) ? QStringLiteral("NULL") : rs->text(c));
            lines << cells.join(QLatin1Char('|'));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void checkHeldActions(HeldFile& held, bool& holding, const SeamGuard& seams, const std::vector<HeldAction>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seams.dialogs->messages.clear();
        const QString before = held.content();
        holding = true;
        c.act();
        // Objects given to deleteLater are destroyed while the file is still held, so a write from
        // their destructors shows in the comparison below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // ASSERT leaves the whole function, so the later cases do not run after this failure.
        ASSERT_TRUE(held.held()) << "the case never took the file";
        EXPECT_EQ(held.content(), before) << "written while another program held the file";
        held.release();
        // Comparing the whole list also catches a text shown twice or a second, different message.
        EXPECT_EQ(seams.dialogs->messages, QStringList{HeldFile::kHeldText});
        EXPECT_TRUE(seams.log->contains("Another program holds the database; not done: " + c.logged))
            << c.logged.toStdString();

        seams.dialogs->messages.clear();
        holding = false;
        c.act();
        EXPECT_FALSE(seams.dialogs->messages.contains(HeldFile::kHeldText));
        // The text from before the held run still serves, since that run must have left the file
        // unchanged.
        EXPECT_NE(held.content(), before) << "the action did nothing once the file was free";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
