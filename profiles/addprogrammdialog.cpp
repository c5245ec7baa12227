/*
 * Each run starts from a new snapshot of the running processes, put into rows of four columns of
 * which only the name is seen. ShowModal and each activation go through update, which selects the
 * row named in last, while the timer keeps last current as the user moves between applications.
 * The buttons set ok and end the run; the selected row stays in the list to be read afterwards.
 */
#include "profiles/addprogrammdialog.h"
#include "core/localizationmodule.h"
#include "framework/listbox.h"
#include "framework/menus.h"
#include "platform/frontprocess.h"
#include "platform/runningapps.h"
#include "profiles/appicons.h"
#include "profiles/windowtexts.h"
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

namespace {
using WindowTexts::smallSystemFont;
// Width and height for which the positions in resizeEvent are written.
constexpr int kBase = 300;
} // namespace

addprogrammdialog::addprogrammdialog()
{
    setModal(true);
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Laufende Programme")));
    setMinimumSize(64, 64);
    resize(kBase, kBase);

    list_ = new ListBox(this);
    list_->setHeadings({LocalizationModule::GetLocalized(QStringLiteral("Programmname")),
                        QStringLiteral("Creator"), QStringLiteral("BundleID"), QStringLiteral("Name")});
    list_->setVisibleColumnCount(1);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->horizontalHeader()->setSortIndicatorShown(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFont(smallSystemFont());
    list_->setFixedRowHeight(20);
    connect(list_, &ListBox::rowSelectionChanged, this,
            [this] { addButton_->setEnabled(!list_->selectedRows().empty()); });
    // A double click, and Return that the list takes before the default button sees it, add the row.
    const auto addChosen = [this] {
        // Going through the button keeps the setting of ok in one place; with no row selected
        // nothing happens.
        if (addButton_->isEnabled())
            addButton_->click();
    };
    connect(list_, &ListBox::rowDoubleClicked, this, addChosen);
    connect(list_, &ListBox::rowEntered, this, addChosen);

    cancelButton_ = new QPushButton(LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), this);
    cancelButton_->setFont(smallSystemFont());
    // An auto-default button that has the focus would take Return away from the default button.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        ok = false;
        done(Rejected);
    });
    addButton_ = new QPushButton(LocalizationModule::GetLocalized(QStringLiteral("Hinzufügen")), this);
    addButton_->setFont(smallSystemFont());
    addButton_->setDefault(true);
    addButton_->setEnabled(false);
    connect(addButton_, &QPushButton::clicked, this, [this] {
        ok = true;
        done(Accepted);
    });
    // Escape rejects the dialog without a click on either button.
    connect(this, &QDialog::rejected, this, [this] { ok = false; });
    setTabOrder(list_, cancelButton_);
    setTabOrder(cancelButton_, addButton_);

    // Runs while the picker exists, also while it is hidden between two additions.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &addprogrammdialog::Timer1_Action);
    timer_->start();
}

void addprogrammdialog::ShowModal()
{
    // A hidden picker may still say ok from the previous addition.
    ok = false;
    // With this attribute set, exec would delete the dialog on its return, before ok and the
    // selection can be read.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    update();
    exec();
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
}

// Hides QWidget::update: called on this class, the name rebuilds the rows instead of asking for a
// repaint.
void addprogrammdialog::update()
{
    const bool withBackground = Keyboard::OptionKey();
    auto rows = std::make_shared<ListBox::VectorSource>();
    int selected = -1;
    for (const RunningProcess& process : RunningAppsSource::instance().processes(withBackground)) {
        rows->addRow({process.name, process.creator, process.bundleId, process.name});
        rows->setRowPicture(rows->rowCount() - 1, AppIcons::iconFor(process.creator, process.bundleId));
        if (!last.isEmpty() && process.name == last)
            selected = rows->rowCount() - 1; // the later of two rows of that name wins
    }
    list_->setSource(rows);
    // A row picked by hand is not kept, as last alone decides. With rows A, B, B and last B, row 2
    // is selected; if B has quit, none is.
    list_->setSelectedRows(selected >= 0 ? std::vector<int>{selected} : std::vector<int>{});
    addButton_->setEnabled(selected >= 0);
}

void addprogrammdialog::Timer1_Action()
{
    const FrontProcessInfo front = FrontProcessSource::instance().frontProcess();
    // While this program is in front last keeps its value, so the application visited before is
    // still known on the return.
    if (front.valid && front.pid != qint64(::getpid()) && front.macCreator != QLatin1String("KalT"))
        last = front.name;
}

void addprogrammdialog::changeEvent(QEvent* event)
{
    // The event also comes when the activation is lost; only gaining it rebuilds the list.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        update();
    QDialog::changeEvent(event);
}

void addprogrammdialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // At a width of 400 dw is 100: the list becomes 360 wide and the add button ends at 380, so
    // both keep 20 to the right edge.
    const int dw = width() - kBase;
    const int dh = height() - kBase;
    list_->setGeometry(20, 14, 260 + dw, 233 + dh);
    cancelButton_->setGeometry(73 + dw, 259 + dh, 94, 20);
    addButton_->setGeometry(179 + dw, 259 + dh, 101, 20);
}
