// The project-options dialog, driven from the project window's button over a real database.
#include "projectfixture.h"
#include "projectwindow/mybar.h"
#include "projectwindow/optionenwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

// Drives the modal options dialog through the project window's button and checks what its controls
// show and what ends up in the project's Projekt row. A test prepares the row with setRow, opens
// the window and hands runDialog a callback, which acts on the dialog while the button's action is
// still blocking; row() then returns the stored columns as one string to compare. How the dialog
// ends decides its life: Cancel, Escape or an OK that finds no row leave the hidden object for the
// next run, while a successful OK has it deleted.
class OptionenTest : public ProjectFixture {
protected:
    // Presses the Optionen button; `inDialog` runs once the dialog is up and must end it.
    void runDialog(const std::function<void(OptionenWindow*)>& inDialog)
    {
        bool ran = false;
        // Queued before the button action because that call returns only when the dialog has
        // ended; the timer fires inside the dialog's own event loop. The locals captured by
        // reference are still alive then. A failing ASSERT in here leaves just the lambda, so the
        // dialog stays up until the guard ends it.
        QTimer::singleShot(0, [&] {
            OptionenWindow* dialog = Find<OptionenWindow>();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            ran = true;
            inDialog(dialog);
        });
        // A test that leaves the dialog open would hang; this ends it as Cancel.
        QTimer guard;
        // The guard is a local object, so it dies with this call and cannot fire into a later
        // dialog.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (OptionenWindow* dialog = Find<OptionenWindow>())
                dialog->hide();
        });
        guard.start(5000);
        window->BudgetButton_Action();
        EXPECT_TRUE(ran);
    }
    void setRow(const QString& assignments)
    {
        // The assignments are spliced in as SQL text, so callers write column names and literals;
        // columns they leave out keep their value. An ASSERT failing here ends this helper, not
        // the calling test.
        ASSERT_TRUE(
            db().execute(QStringLiteral("UPDATE Projekt SET %1 WHERE ROWID = %2").arg(assignments, project)));
    }
    QString row()
    {
        // The expected strings follow this column order. "1000 NULL 1 1 1" is a budget of 1000
        // cents, Abgeschlossen never written, and the other three set to 1.
        const auto rs =
            db().select(QStringLiteral("SELECT Budget, Abgeschlossen, BudgetWarnung, BudgetVerbraucht, "
                                       "ImProjektWechsler FROM Projekt WHERE ROWID = ?"),
                        {project.toLongLong()});
        QStringList cells;
        // NULL is kept apart from 0, so a test can tell a column that was never written from one
        // written as false.
        for (int c = 0; c < 5; ++c)
            cells << (rs->isNull(c) ? QStringLiteral("NULL") : rs->text(c));
        return cells.join(QLatin1Char(' '));
    }
};

} // namespace

TEST_F(OptionenTest, GivenWarningCanBeResetAndCancelKeepsTheDialogForTheNextRun)
{
    setRow(QStringLiteral("Budget = 1000, BudgetVerbraucht = 1, BudgetWarnung = 1, ImProjektWechsler = 1"));
    addEntry("Editor", "10:00:00", 600); // costs 1,00 € of 10,00 €
    openWindow(true);

    // A QPointer turns null when its object is deleted, which separates a hidden dialog from a
    // destroyed one.
    QPointer<OptionenWindow> first;
    runDialog([&](OptionenWindow* d) {
        first = d;
        EXPECT_EQ(d->Budgetwarnung()->text(), QStringLiteral("Warnung wurde angezeigt."));
        EXPECT_TRUE(d->ResetButton()->isEnabled());
        EXPECT_TRUE(d->warn);
        EXPECT_EQ(d->geld()->text(), QStringLiteral("10,00"));
        EXPECT_TRUE(d->CheckWarnung()->isChecked());
        EXPECT_FALSE(d->CheckAbgeschlossen()->isChecked());
        d->ResetButton()->click();
        EXPECT_EQ(d->Budgetwarnung()->text(), QStringLiteral("Warnung wird noch kommen."));
        EXPECT_FALSE(d->ResetButton()->isEnabled());
        // Stored, this would make the budget 9900; the next run must show 10,00 again, read from
        // the row and not left over in the field.
        d->geld()->setText(QStringLiteral("99"));
        d->CancelButton()->click();
    });
    EXPECT_EQ(row(), QStringLiteral("1000 NULL 1 1 1")) << "Cancel writes nothing";
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    // 100 of 1000 cents are 10%. Had the cancelled 99 been taken over, the share would be about
    // 1%.
    EXPECT_EQ(window->budget()->text(), QStringLiteral("10% vom Budget."));

    // The next run reuses the hidden dialog and fills it anew.
    runDialog([&](OptionenWindow* d) {
        EXPECT_EQ(d, first.data());
        EXPECT_EQ(d->geld()->text(), QStringLiteral("10,00"));
        // The reset of the first run was cancelled, so BudgetVerbraucht is still 1 and there is a
        // warning to reset again.
        EXPECT_TRUE(d->ResetButton()->isEnabled());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(row(), QStringLiteral("1000 NULL 1 1 1"));
    EXPECT_TRUE(first) << "Escape is Cancel";
}

TEST_F(OptionenTest, ResetAndOkArmTheBudgetWarningAgain)
{
    // BudgetVerbraucht = 1 marks the warning as given, so opening the window stays silent although
    // the costs reach the budget. The message checked below can then come only from the dialog's
    // OK.
    setRow(QStringLiteral("Budget = 100, BudgetVerbraucht = 1"));
    addEntry("Editor", "10:00:00", 600); // costs 1,00 €: the budget is used up
    openWindow(true);
    ASSERT_TRUE(seams.dialogs->messages.isEmpty());

    QPointer<OptionenWindow> dialog;
    runDialog([&](OptionenWindow* d) {
        dialog = d;
        d->ResetButton()->click();
        d->OkButton()->click();
    });
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{QStringLiteral("Das Budget für das Projekt Kalupter ist aufgebraucht.")})
        << "the warning comes right after the dialog closes";
    // Abgeschlossen and BudgetWarnung turn from NULL to 0 because OK writes them.
    // ImProjektWechsler stays NULL, as the project was not finished.
    EXPECT_EQ(row(), QStringLiteral("100 0 0 1 NULL")) << "written as cleared, then set by the warning";
    // The dialog is deleted through a posted event, and no event loop runs here to deliver it, so
    // it is flushed by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "a confirmed dialog is closed";
    EXPECT_EQ(Find<OptionenWindow>(), nullptr);
}

TEST_F(OptionenTest, OkWritesAllFourColumnsAndFinishingLeavesTheSwitcher)
{
    setRow(QStringLiteral("Budget = 0, ImProjektWechsler = 1"));
    openWindow(true);
    runDialog([&](OptionenWindow* d) {
        EXPECT_EQ(d->geld()->text(), QStringLiteral("0,00"));
        EXPECT_FALSE(d->CheckWarnung()->isChecked()) << "BudgetWarnung NULL reads as false";
        EXPECT_FALSE(d->ResetButton()->isEnabled());
        EXPECT_FALSE(d->warn);
        d->OkButton()->click();
    });
    // The three NULL columns become 0, while ImProjektWechsler keeps its 1 because the project is
    // not finished.
    EXPECT_EQ(row(), QStringLiteral("0 0 0 0 1")) << "unchanged values are written too";

    runDialog([&](OptionenWindow* d) {
        d->CheckAbgeschlossen()->setChecked(true);
        d->CheckWarnung()->setChecked(true);
        // The point groups thousands and the comma starts the decimals: 1234.565 is 123456.5
        // cents, stored as 123457.
        d->geld()->setText(QStringLiteral("1.234,565"));
        // Return in the amount field has to reach the default button, OK.
        QTest::keyClick(d->geld(), Qt::Key_Return);
    });
    EXPECT_EQ(row(), QStringLiteral("123457 1 1 0 0"));
    // isVisibleTo looks at the label's own state relative to the window, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(window->budget()->isVisibleTo(window));

    // Clearing the flag again keeps the project out of the switcher; a text without a number is no budget.
    runDialog([&](OptionenWindow* d) {
        EXPECT_EQ(d->geld()->text(), QStringLiteral("1234,57"));
        EXPECT_TRUE(d->CheckAbgeschlossen()->isChecked());
        d->CheckAbgeschlossen()->setChecked(false);
        d->geld()->setText(QStringLiteral("viel"));
        d->OkButton()->click();
    });
    EXPECT_EQ(row(), QStringLiteral("0 0 1 0 0"));
    EXPECT_FALSE(window->budget()->isVisibleTo(window));
}

TEST_F(OptionenTest, AmountsThatCannotBeStoredAreRefusedAndTheDialogStaysOpen)
{
    setRow(QStringLiteral("Budget = 500"));
    openWindow(true);
    runDialog([&](OptionenWindow* d) {
        // All three texts go through one dialog run, since a refused OK does not end it. The first
        // and last are far beyond a 64-bit count of cents; "nan" is no number at all.
        for (const char* text : {"1e30", "nan", "99999999999999999999"}) {
            d->geld()->setText(QString::fromLatin1(text));
            d->OkButton()->click();
            EXPECT_TRUE(d->isVisible()) << text;
        }
        // A storable amount is needed to end the run; without it the dialog would stay until the
        // guard fires.
        d->geld()->setText(QStringLiteral("-7,5"));
        d->OkButton()->click();
    });
    // One message per refused text and none for -7,5. The ASSERT also protects the index below.
    ASSERT_EQ(seams.dialogs->messages.size(), 3);
    EXPECT_EQ(seams.dialogs->messages[0],
              QStringLiteral("Der Betrag 1e30 ist zu groß oder keine gültige Zahl."));
    EXPECT_TRUE(row().startsWith(QStringLiteral("-750 ")))
        << "a negative budget is stored: it counts as none";
}

TEST_F(OptionenTest, WritesTheProjectItShowedAndBeepsForAMissingRow)
{
    const QString other = insertProject("Anderes");
    openWindow(true);
    runDialog([&](OptionenWindow* d) {
        // Another project becomes current while the dialog is open.
        DBUtil::CurrentProjectID = other;
        // The 12 must go to the project the dialog was filled from, as 1200 cents, and not to the
        // one that is current at OK.
        d->geld()->setText(QStringLiteral("12"));
        d->OkButton()->click();
    });
    EXPECT_TRUE(row().startsWith(QStringLiteral("1200 ")));
    // ifnull turns an unwritten budget into -1, so -1 here means the other project was left alone.
    EXPECT_EQ(scalar(QStringLiteral("SELECT ifnull(Budget, -1) FROM Projekt WHERE ROWID = %1").arg(other)),
              -1);

    // The row vanishes while the dialog is open: nothing written, a beep, the dialog stays for later.
    DBUtil::CurrentProjectID = project;
    runDialog([&](OptionenWindow* d) {
        // Deleted after the dialog was filled, so OK still has values to write but finds no row
        // for them.
        db().execute(QStringLiteral("DELETE FROM Projekt WHERE ROWID = %1").arg(project));
        d->OkButton()->click();
    });
    EXPECT_EQ(notifier->beeps, 1);
    EXPECT_NE(Find<OptionenWindow>(), nullptr);

    // Gone before the dialog opens: a beep and no dialog.
    Find<OptionenWindow>()->run();
    // run() is called directly, with no callback or guard waiting. It has to return by itself,
    // which it does only if no dialog opens.
    EXPECT_EQ(notifier->beeps, 2);
}

TEST_F(OptionenTest, LayoutTextsAndPicture)
{
    openWindow(true);
    auto* d = Implicit<OptionenWindow>();
    EXPECT_EQ(d->size(), QSize(418, 310));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Optionen"));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    // Maps each control's corner into dialog coordinates, so the expected rectangles hold whether
    // a control sits in the dialog itself or inside a group box.
    const auto at = [d](QWidget* w) { return QRect(w->mapTo(d, QPoint(0, 0)), w->size()); };
    EXPECT_EQ(at(d->OkButton()), QRect(308, 273, 90, 20));
    EXPECT_EQ(at(d->CancelButton()), QRect(206, 273, 90, 20));
    EXPECT_EQ(at(d->GroupBox1()), QRect(20, 14, 378, 100));
    EXPECT_EQ(at(d->CheckAbgeschlossen()), QRect(40, 40, 338, 20));
    EXPECT_EQ(at(d->StaticText2()), QRect(63, 72, 320, 37));
    EXPECT_EQ(at(d->GroupBox2()), QRect(20, 131, 378, 122));
    EXPECT_EQ(at(d->geld()), QRect(181, 154, 99, 22));
    EXPECT_EQ(at(d->Budgetwarnung()), QRect(40, 219, 248, 20));
    EXPECT_EQ(at(d->ResetButton()), QRect(300, 219, 80, 20));
    EXPECT_EQ(d->CheckAbgeschlossen()->text(), QStringLiteral(" Projekt wurde beendet"));
    EXPECT_EQ(d->CheckWarnung()->text(), QStringLiteral(" Warnung bei Budgetüberschreitung"));
    EXPECT_TRUE(d->OkButton()->isDefault());
    EXPECT_EQ(d->geld()->font().pixelSize(), 11);
    // Every caption fits its control at the 11-pixel font.
    for (QWidget* w : d->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_LE(b->sizeHint().width(), b->width() + 2) << b->text().toStdString();
        }
    }

    // Saves a picture only when the variable names a folder. It comes last because it overwrites
    // the texts of two controls.
    const QString shots = qEnvironmentVariable("KALUPTER_SCREENSHOTS");
    if (!shots.isEmpty()) {
        d->geld()->setText(QStringLiteral("1500,00"));
        d->Budgetwarnung()->setText(QStringLiteral("Warnung wurde angezeigt."));
        d->grab().save(QDir(shots).filePath(QStringLiteral("optionen.png")));
    }
}
