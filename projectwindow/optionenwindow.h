#pragma once
// The project-options dialog: the current project's budget, its finished flag, the warning option, and a
// reset of the budget-used-up flag. run() fills it from the Projekt row, shows it modally and, when it is
// confirmed, writes the row back. After Cancel it stays hidden and the next run() reuses it.
#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class OptionenWindow : public QDialog {
    Q_OBJECT
public:
    OptionenWindow();

    // Needs a current project; beeps and shows nothing when its row cannot be read. Returns when the
    // dialog is hidden again; after a confirmed write the dialog is closed and gone. False when another
    // program held the database, at the start or at OK: the user was told, and nothing was written.
    bool run();

    bool ok = false;
    bool warn = false; // what BudgetVerbraucht receives

    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QGroupBox* GroupBox1() const { return groupBox1_; }
    QCheckBox* CheckAbgeschlossen() const { return checkAbgeschlossen_; }
    QLabel* StaticText2() const { return staticText2_; }
    QGroupBox* GroupBox2() const { return groupBox2_; }
    QLabel* StaticText1() const { return staticText1_; }
    QLineEdit* geld() const { return geld_; }
    QCheckBox* CheckWarnung() const { return checkWarnung_; }
    QLabel* Budgetwarnung() const { return budgetwarnung_; }
    QPushButton* ResetButton() const { return resetButton_; }

    void OkButton_Action();
    void CancelButton_Action();
    void ResetButton_Action();

public slots:
    // Escape and the window manager's close both mean Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showWarningState(bool given);

    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QGroupBox* groupBox1_ = nullptr;
    QCheckBox* checkAbgeschlossen_ = nullptr;
    QLabel* staticText2_ = nullptr;
    QGroupBox* groupBox2_ = nullptr;
    QLabel* staticText1_ = nullptr;
    QLineEdit* geld_ = nullptr;
    QCheckBox* checkWarnung_ = nullptr;
    QLabel* budgetwarnung_ = nullptr;
    QPushButton* resetButton_ = nullptr;

    QString projectId_;      // the project the dialog shows; its row is the one written
    qint64 budgetCents_ = 0; // the budget text as read when OK was pressed
    bool closing_ = false;
};
