#pragma once
// The project switcher: a small floating list of the projects the user opened and has not removed from it,
// the current one marked. A double click or Enter makes a project current; Backspace or Delete removes it
// from the list (the project itself stays).
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

class ProjekteWindow : public QWidget {
    Q_OBJECT
public:
    ProjekteWindow();

    // Refills the list from the database; the selected project stays selected while it is listed.
    void updateListe();
    QTreeWidget* Liste() const { return liste_; }
    // The row id of the selected project; empty when none is selected.
    QString selectedID() const;

    void Liste_DoubleClick();
    // The key as text ("\b" for Backspace); false so that the list's own handling goes on.
    bool Liste_KeyDown(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* liste_;
};
