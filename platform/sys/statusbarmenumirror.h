#pragma once
// The copy of a menu that goes to a StatusNotifierItem host. Qt turns the first "&" of an entry's text into
// the dbusmenu mnemonic mark "_" and passes "_" through, so the host would show "A&&B" with a mnemonic and
// "a_b" without its underscore. The copy carries the texts as the host must get them, follows the source
// menu's changes, and a chosen entry triggers the source's action.
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>

class StatusBarMenuMirror : public QObject {
    Q_OBJECT
public:
    explicit StatusBarMenuMirror(QMenu* source);
    QMenu* menu() { return &mirror_; }
    QMenu* source() const { return source_; }

    // The text for Qt's exporter that makes the host show the entry as the source menu does, without a
    // mnemonic. An ampersand keeps Qt's mark before it ("_&"), which hosts show as the ampersand itself.
    static QString exportText(const QString& actionText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void scheduleSync();
    QAction* makeCopy(QAction* original);

    QPointer<QMenu> source_;
    QMenu mirror_;
    // The source action each copy stands for. An entry is the same while its action is: the project menu
    // keeps one action per project and puts it back after each refresh, and two projects may share a name.
    QHash<QAction*, QPointer<QAction>> originals_;
    bool pending_ = false;
};
