#pragma once
// The expense dialog: a title and an amount, which may be typed as arithmetic ("3 * 12,50"). The amount is
// evaluated as the user types; Hinzufügen is enabled only for a title and an amount that evaluates. One
// implicit instance (Implicit<AddSpesenWindow>()); Hinzufügen and Abbrechen only hide it, so a caller that
// did not write anything leaves the texts for the next use, and a caller that did closes it.
#include "framework/skriptor.h"

#include <QDialog>
#include <QRect>
#include <vector>

class QEventLoop;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class AddSpesenWindow : public QDialog, public Skriptor::Context {
    Q_OBJECT
public:
    AddSpesenWindow();
    ~AddSpesenWindow() override;

    // True when the dialog ended with Hinzufügen, false with Abbrechen or the close box.
    bool ok = false;
    // The amount is empty or does not evaluate.
    bool error = false;
    // The value of the last evaluation as local number text; empty when it printed nothing.
    QString result;

    // Shows the dialog modal to the window and returns when it is hidden or closed. False, at once, when it
    // is on screen already (a caller must not read an answer that belongs to another).
    bool ShowModalWithin(QWidget* window);

    QLabel* StaticText1() const { return staticText1_; }
    QPlainTextEdit* titel() const { return titel_; }
    QLabel* StaticText2() const { return staticText2_; }
    QLineEdit* preis() const { return preis_; }
    QPushButton* AddButton() const { return addButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    Skriptor& Skriptor1() { return skriptor1_; }

    // The title as typed: line breaks as "\n", every other character kept.
    QString titleText() const;

    // The evaluator's one way back: the value as point number text.
    void PrintResult(const QString& value) override;
    // Return ("\r") and Enter ("\x03") in the amount field; true when the key was consumed.
    bool preis_KeyDown(const QString& key);

    // Evaluates the amount; with setText the field then shows the value (empty when it failed).
    void update(bool setText);
    using QDialog::update;

protected:
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* widget;
        QRect base;
        Qt::Edges edges;
    };
    void CreateControls();
    void titel_TextChange();
    void preis_LostFocus();
    void preis_TextChange();
    void AddButton_Action();
    void CancelButton_Action();
    void Skriptor1_RuntimeError();
    void Skriptor1_CompilerError();

    QLabel* staticText1_ = nullptr;
    QPlainTextEdit* titel_ = nullptr;
    QLabel* staticText2_ = nullptr;
    QLineEdit* preis_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    Skriptor skriptor1_;
    std::vector<Anchored> anchored_;
    QEventLoop* modalLoop_ = nullptr;
};
