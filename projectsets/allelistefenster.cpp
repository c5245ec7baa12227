#include "projectsets/allelistefenster.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectsets/setwindow.h"

#include <QEvent>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>

AlleListeFenster::AlleListeFenster(const Kind& kind) : kind_(kind)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(LocalizationModule::GetLocalized(QString::fromUtf8(kind.title)));
    c_ = FolderList::create(this, LocalizationModule::GetLocalized(QString::fromUtf8(kind.cancelButton)),
                            LocalizationModule::GetLocalized(QStringLiteral("Öffnen")));
    c_.list->viewport()->installEventFilter(this);
    // Filled before the selection is watched: "Öffnen" stays enabled until the user first changes it.
    Update();
    connect(c_.list, &ListBox::rowSelectionChanged, this,
            [this] { c_.defaultButton->setEnabled(!c_.list->selectedRows().empty()); });
    connect(c_.defaultButton, &QPushButton::clicked, this, [this] {
        // Out of the way first: the set window that opens may take the place this list leaves.
        hide();
        Load();
        // Another program holding the database stopped the open, the user told: the list stays for another
        // try.
        if (DBUtil::myDatabase && DBUtil::myDatabase->heldElsewhere()) {
            show();
            return;
        }
        WindowRegistry::close(this);
    });
    connect(c_.cancelButton, &QPushButton::clicked, this, [this] { WindowRegistry::close(this); });
    // A document window has no default button of its own: the keys go to the buttons, which ignore them
    // while disabled.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, c_.defaultButton,
                &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, c_.cancelButton,
            &QPushButton::click);
}

void AlleListeFenster::Update()
{
    FolderList::fill(c_.list, FolderRows::load(kind_.table), kind_.italics);
}

void AlleListeFenster::Load()
{
    const QString id = FolderList::selectedId(c_.list);
    if (!id.isEmpty())
        kind_.open(id);
}

void AlleListeFenster::showEvent(QShowEvent* event)
{
    // Placed once, before the window manager maps it: clear of the palette, which floats above every window
    // and would cover the buttons in the lower right corner, and of the other list and the set window. The
    // projects open at the top of the screen and the sets at its bottom, both centred across it, so that the
    // two lists open one above the other instead of one hiding the other.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        QList<const QWidget*> others;
        for (const QWidget* w : WindowRegistry::windows())
            if (qobject_cast<const AlleListeFenster*>(w) || qobject_cast<const SetWindow*>(w))
                others << w;
        const auto part = kind_.table == FolderRows::Table::Projekt ? FolderList::ScreenPart::Top
                                                                    : FolderList::ScreenPart::Bottom;
        setGeometry(QRect(FolderList::openingPlace(this, part, others), size()));
    }
    QWidget::showEvent(event);
}

void AlleListeFenster::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FolderList::layout(this, c_);
}

bool AlleListeFenster::eventFilter(QObject* watched, QEvent* event)
{
    if (FolderList::confirmsOnDoubleClick(c_, watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}
