#include "profiles/profilwahldialog.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "profiles/windowtexts.h"
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>

namespace {
using WindowTexts::smallSystemFont;
constexpr int kBase = 300;
} // namespace

ProfilWahlDialog::ProfilWahlDialog()
{
    setModal(true);
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Profil wählen")));
    setMinimumSize(kBase, kBase);
    setMaximumSize(500, 500);
    resize(kBase, kBase);

    list_ = new ListBox(this);
    list_->setHeadings({QStringLiteral("Name"), QStringLiteral("ID")});
    list_->setVisibleColumnCount(1);
    list_->horizontalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFont(smallSystemFont());
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A double click confirms, also one below the last row with nothing selected.
    list_->viewport()->installEventFilter(this);

    defaultButton_ = new QPushButton(LocalizationModule::GetLocalized(QStringLiteral("Auswählen")), this);
    defaultButton_->setFont(smallSystemFont());
    defaultButton_->setDefault(true);
    connect(defaultButton_, &QPushButton::clicked, this, &ProfilWahlDialog::DefaultButton_Action);

    cancelButton_ = new QPushButton(LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), this);
    cancelButton_->setFont(smallSystemFont());
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &ProfilWahlDialog::CancelButton_Action);

    setTabOrder(list_, defaultButton_);
    setTabOrder(defaultButton_, cancelButton_);
    // Escape and the close box reject the dialog: the same as "Abbrechen".
    connect(this, &QDialog::rejected, this, [this] { ok = false; });
    Update();
}

void ProfilWahlDialog::ShowModal()
{
    ok = false;
    // The instance outlives its showings: a list from an earlier one could offer a deleted profile.
    Update();
    // exec() deletes a dialog that deletes itself on close; this one must outlive the run for its result.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    exec();
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
}

void ProfilWahlDialog::Update()
{
    auto rows = std::make_shared<ListBox::VectorSource>();
    if (DBUtil::myDatabase) {
        // A failed query was logged by MySQLSelect; the list stays empty.
        const auto rs = DBUtil::MySQLSelect(
            *DBUtil::myDatabase, QStringLiteral("SELECT ROWID,Name FROM Profil WHERE not Deleted"));
        for (; rs && !rs->eof(); rs->moveNext())
            rows->addRow({rs->text(1), rs->text(0)});
    }
    list_->setSource(rows);
    list_->setSelectedRows({});
}

QString ProfilWahlDialog::GetProfilID() const
{
    const std::vector<int> selected = list_->selectedRows();
    if (selected.empty() || !list_->source())
        return {};
    return list_->source()->cellText(selected.front(), 1);
}

void ProfilWahlDialog::DefaultButton_Action()
{
    ok = true;
    done(Accepted);
}

void ProfilWahlDialog::CancelButton_Action()
{
    ok = false;
    done(Rejected);
}

void ProfilWahlDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int dw = width() - kBase;
    const int dh = height() - kBase;
    list_->setGeometry(20, 14, 260 + dw, 234 + dh);
    defaultButton_->setGeometry(199 + dw, 260 + dh, 81, 20);
    cancelButton_->setGeometry(106 + dw, 260 + dh, 81, 20);
}

bool ProfilWahlDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The row under the pointer is the one confirmed, even when no press selected it before.
        const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid())
            list_->setSelectedRows({list_->sourceRowAt(index.row())});
        defaultButton_->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
