#pragma once
// The project-set window. Until the full window exists this is its least form: it keeps the set it shows,
// carries the set's name as its title and shows itself.
#include <QString>
#include <QWidget>

class SetWindow : public QWidget {
    Q_OBJECT
public:
    explicit SetWindow(QWidget* parent = nullptr);
    // Shows the set with that row id (decimal text) in place of the one shown before.
    void OpenProjektSet(const QString& id);
    QString shownSet() const { return setId_; }

private:
    QString setId_;
};
