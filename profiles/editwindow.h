#pragma once
// The entry editor: a small modal dialog with an entry's name, creator code and bundle identifier as fixed
// texts, its hourly rate to type and its ignore flag. It reads and writes no data; the program list window
// fills it, shows it, reads ok and the two inputs, and closes it.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class editWindow : public QDialog {
    Q_OBJECT
public:
    editWindow();

    QLabel* appname() const { return appname_; }
    QLabel* appcode() const { return appcode_; }
    QLabel* appbundleid() const { return appbundleid_; }
    QLineEdit* eingabe() const { return eingabe_; }
    QCheckBox* CheckIgnore() const { return ignore_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    void fill(const QString& name, const QString& creator, const QString& bundleId, const QString& rate,
              bool ignore);
    // Runs the dialog modally; ok is false unless OK (or Return) ended the run.
    void ShowModal();

    bool ok = false;

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* appname_ = nullptr;
    QLabel* appcode_ = nullptr;
    QLabel* appbundleid_ = nullptr;
    QLineEdit* eingabe_ = nullptr;
    QCheckBox* ignore_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
