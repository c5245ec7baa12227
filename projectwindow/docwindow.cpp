#include "projectwindow/docwindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pictures.h"
#include "core/pref.h"
#include "core/processqvx.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/notifier.h"
#include "preferences/prefwindow.h"
#include "projectwindow/budget.h"
#include "projectwindow/canvasbutton.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/latenessprobe.h"
#include "projectwindow/mybar.h"
#include "tracking/docpalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {
constexpr int kBaseWidth = 790;
constexpr int kBaseHeight = 494;
constexpr int kRefreshDelayMs = 50;
// The longest a refresh waits for a database another program holds, as long as a booking does, and how soon
// it tries again.
constexpr int kBusyWaitMs = 250;
constexpr int kBusyRetryMs = 1000;

QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

// The window's geometry is laid out at 72 units per inch, where a point is a pixel; sizing the fonts in
// pixels keeps the captions inside their fields on a 96-dpi screen.
QFont smallFont(int points)
{
    QFont font = QApplication::font();
    font.setPixelSize(points);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

const ::pref* preferences()
{
    const App* app = App::instance();
    return app ? app->pref.get() : nullptr;
}
} // namespace

// The rows of one refresh; cell texts are made when the list paints them. The window titles are read when
// the first of them is asked for (a shown title column, an export, a sort by titles).
class EntrySource : public ListBox::Source {
public:
    EntrySource(std::shared_ptr<const EntryList> list, EntryFormatter formatter,
                std::function<void()> loadTitles)
        : list(std::move(list)), formatter(std::move(formatter)), loadTitles(std::move(loadTitles))
    {
    }
    int rowCount() const override { return int(list->rows.size()); }
    QString cellText(int row, int column) const override
    {
        if (column == EntryColumn::Fenstertitel && !list->titles && loadTitles)
            loadTitles();
        return formatter.cellText(*list, list->rows[size_t(row)], column);
    }
    qint64 cellTag(int row, int column) const override
    {
        return EntryFormatter::cellTag(list->rows[size_t(row)], column).value_or(0);
    }
    QString rowKey(int row) const override
    {
        const EntryRow& r = list->rows[size_t(row)];
        return r.has(EntryRow::Group) ? QString() : QString::number(r.rowId);
    }
    // The kept rows change in place at a booking, so the copy takes them with their strings; the titles are
    // in it only when they were read before.
    std::shared_ptr<const ListBox::Source> frozen() const override
    {
        return std::make_shared<EntrySource>(std::make_shared<const EntryList>(*list), formatter, nullptr);
    }

    std::shared_ptr<const EntryList> list;
    EntryFormatter formatter;
    std::function<void()> loadTitles;
};

DocWindow::DocWindow() : cache_(std::make_unique<EntryCache>())
{
    setMenuBar(Menu::instance()->createMenuBar());
    DesktopNotifier::setBeep([] { QApplication::beep(); });
    content_ = new QWidget(this);
    setCentralWidget(content_);
    content_->setMinimumSize(690, 406);
    content_->setMaximumSize(32000, 32000);
    content_->installEventFilter(this);
    CreateControls();
    AddMenuHandlers();
    resize(kBaseWidth, kBaseHeight + menuBar()->sizeHint().height());
    // Event_Open: titled, placed, columns laid out; still hidden.
    setWindowTitle(L("Kalupter"));
    move(20, 100);
    updatelayout();
    if (qEnvironmentVariableIsSet(LatenessProbe::kEnvironmentVariable)) {
        probe_ = new LatenessProbe(
            [](const QString& line) {
                if (App* app = App::instance())
                    app->Log(line);
            },
            10, this);
    }
}

DocWindow::~DocWindow() = default;

void DocWindow::place(QWidget* widget, QRect base, bool left, bool top, bool right, bool bottom)
{
    placed_.push_back({widget, base, left, top, right, bottom});
    widget->setGeometry(base);
}

void DocWindow::layoutControls()
{
    const int dw = content_->width() - kBaseWidth;
    const int dh = content_->height() - kBaseHeight;
    for (const Placed& p : placed_) {
        QRect r = p.base;
        if (p.lockRight && p.lockLeft)
            r.setWidth(r.width() + dw);
        else if (p.lockRight)
            r.moveLeft(r.left() + dw);
        if (p.lockBottom && p.lockTop)
            r.setHeight(r.height() + dh);
        else if (p.lockBottom)
            r.moveTop(r.top() + dh);
        p.widget->setGeometry(r);
    }
}

void DocWindow::fitSums()
{
    // The amount keeps its right edge and, with the time and "Summe:", moves left as far as a long sum needs
    // (a project of years reaches millions), rather than losing its first digits.
    const auto needed = [](const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()) + 4; };
    const int geldWidth = std::max(80, needed(summeGeld_));
    const int zeitRight = std::min(674, 770 - geldWidth - 6);
    const int zeitWidth = std::max(80, needed(summeZeit_));
    const int textRight = std::min(582, zeitRight - zeitWidth - 6);
    const int textWidth = std::max(50, needed(textSumme_));
    // "Kosten hinzufügen..." keeps its distance to "Summe:" when that has to move over.
    const int addLeft = std::min(367, textRight - textWidth - 9 - 156);
    bool moved = false;
    const auto setBase = [&](Placed& p, const QRect& base) {
        moved = moved || p.base != base;
        p.base = base;
    };
    for (Placed& p : placed_) {
        if (p.widget == summeGeld_)
            setBase(p, {770 - geldWidth, 425, geldWidth, 20});
        else if (p.widget == summeZeit_)
            setBase(p, {zeitRight - zeitWidth, 425, zeitWidth, 20});
        else if (p.widget == textSumme_)
            setBase(p, {textRight - textWidth, 424, textWidth, 20});
        else if (p.widget == pushAdd_)
            setBase(p, {addLeft, 425, 156, 18});
    }
    if (moved)
        layoutControls();
}

void DocWindow::fitBudget()
{
    // As with the sums: the share keeps its right edge and grows to the left, the Optionen button moving
    // with it, so a project far over its budget ("26573,7% vom Budget.") loses no digit. The budget under
    // the bar stays centred beneath it while it fits, else it moves left so that it ends inside the window.
    const auto needed = [](const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()) + 4; };
    const int shareWidth = std::max(126, needed(budget_));
    const int buttonLeft = std::min(449, 658 - shareWidth - 9 - 74);
    const int amountWidth = std::max(100, needed(budgettext_));
    const int amountLeft = std::min(720 - amountWidth / 2, kBaseWidth - 2 - amountWidth);
    bool moved = false;
    const auto setBase = [&](Placed& p, const QRect& base) {
        moved = moved || p.base != base;
        p.base = base;
    };
    for (Placed& p : placed_) {
        if (p.widget == budget_)
            setBase(p, {658 - shareWidth, 457, shareWidth, 20});
        else if (p.widget == budgetButton_)
            setBase(p, {buttonLeft, 455, 74, 18});
        else if (p.widget == budgettext_)
            setBase(p, {amountLeft, 474, amountWidth, 18});
    }
    if (moved)
        layoutControls();
}

void DocWindow::CreateControls()
{
    liste_ = new ListBox(content_);
    liste_->setHeadings({L("Programm"), L("Datum"), L("Startzeit"), L("Endzeit"), L("Profil"), L("Details"),
                         L("Fenstertitel"), L("Benutzer"), L("Zeit"), L("Betrag"), QStringLiteral("ID"),
                         QStringLiteral("Stundenlohn"), QStringLiteral("Deleted?")});
    liste_->setVisibleColumnCount(EntryColumn::kVisible);
    liste_->setFontPointSize(10);
    liste_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    liste_->setEnableDragReorder(true);
    for (int c : {EntryColumn::Datum, EntryColumn::Startzeit, EntryColumn::Endzeit})
        liste_->setColumnAlignment(c, Qt::AlignCenter);
    liste_->setColumnAlignment(EntryColumn::Details, Qt::AlignLeft | Qt::AlignVCenter);
    liste_->setColumnAlignment(EntryColumn::Zeit, Qt::AlignRight | Qt::AlignVCenter);
    liste_->setColumnAlignment(EntryColumn::Betrag, Qt::AlignRight | Qt::AlignVCenter);
    const auto compare = [this](int a, int b, int column) {
        if (!source_)
            return 0;
        return compareEntryRows(source_->list->rows[size_t(a)], source_->list->rows[size_t(b)], column)
            .value_or(0);
    };
    for (int c : {EntryColumn::Datum, EntryColumn::Startzeit, EntryColumn::Endzeit, EntryColumn::Betrag}) {
        liste_->setColumnCompare(c, compare);
        // The rows of a million entries are sorted in a fraction of the time the compare takes.
        liste_->setColumnSortKey(c, [this, c](int row) {
            return source_ ? entrySortKey(source_->list->rows[size_t(row)], c).value_or(0) : 0;
        });
    }
    // The newest entry first.
    liste_->sortByColumn(EntryColumn::Datum, Qt::DescendingOrder);
    connect(liste_, &ListBox::rowSelectionChanged, this, &DocWindow::Liste_Change);
    connect(liste_, &ListBox::rowDoubleClicked, this, [this] { Liste_DoubleClick(liste_); });
    liste_->setKeyDown([this](const QString& key) { return Liste_KeyDown(key); });
    place(liste_, {-1, 79, 792, 333}, true, true, true, true);

    checkSumme_ = new QCheckBox(L("Addierte Anzeige"), content_);
    checkSumme_->setFont(smallFont(11));
    checkSumme_->setChecked(true);
    connect(checkSumme_, &QCheckBox::toggled, this, [this] {
        updatelayout();
        UpdateList();
    });
    place(checkSumme_, {20, 424, 160, 20}, true, false, false, true);

    pushAdd_ = new QPushButton(L("Kosten hinzufügen..."), content_);
    pushAdd_->setFont(smallFont(11));
    pushAdd_->setEnabled(false);
    connect(pushAdd_, &QPushButton::clicked, this, [this] {
        // Adding an expense needs a project; without one the button only turns itself off.
        if (DBUtil::CurrentProjectID.isEmpty())
            pushAdd_->setEnabled(false);
        else
            AddSpesen();
    });
    place(pushAdd_, {367, 425, 156, 18}, false, false, true, true);

    const auto label = [this](const QString& text, int points, Qt::Alignment align) {
        auto* l = new QLabel(text, content_);
        l->setFont(smallFont(points));
        l->setAlignment(align | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    summeZeit_ = label({}, 11, Qt::AlignRight);
    place(summeZeit_, {594, 425, 80, 20}, false, false, true, true);
    summeGeld_ = label({}, 11, Qt::AlignRight);
    place(summeGeld_, {690, 425, 80, 20}, false, false, true, true);

    budgetButton_ = new QPushButton(L("Optionen"), content_);
    budgetButton_->setFont(smallFont(11));
    budgetButton_->setEnabled(false);
    connect(budgetButton_, &QPushButton::clicked, this, &DocWindow::BudgetButton_Action);
    place(budgetButton_, {449, 455, 74, 18}, false, false, true, true);

    budget_ = label({}, 11, Qt::AlignRight);
    budget_->hide();
    place(budget_, {532, 457, 126, 20}, false, false, true, true);
    budgetbar_ = new Mybar(content_);
    budgetbar_->hide();
    place(budgetbar_, {670, 461, 100, 12}, false, false, true, true);
    budgettext_ = label(L(""), 11, Qt::AlignHCenter);
    budgettext_->setWordWrap(true);
    budgettext_->hide();
    place(budgettext_, {670, 474, 100, 18}, false, false, true, true);

    struct Tool {
        int left;
        Picture (*pict)();
        Picture (*mask)();
        int captionLeft, captionWidth;
        const char* caption;
    };
    const Tool tools[8] = {
        {32, oeffnen_pict, oeffnen_mask, 30, 40, "Öffnen"},
        {106, projekt_pict, projekt_mask, 92, 66, "Neues Projekt"},
        {200, projektset_pict, projektset_mask, 185, 80, "Neues Projektset"},
        {288, stundensaetze_pict, Stundensaetze_mask, 283, 68, "Stundensätze"},
        {366, loeschen_pict, loeschen_mask, 348, 83, "Löschen"},
        {440, update_pict, update_mask, 426, 83, "Aktualisieren"},
        {528, einstellungen_pict, einstellungen_mask, 519, 67, "Einstellungen"},
        {605, drucker_pict, drucker_mask, 606, 40, "Drucken"},
    };
    for (int i = 0; i < 8; ++i) {
        canvas_[i] = new CanvasButton(content_);
        canvas_[i]->setBackdrop(Util::BuildPicture(tools[i].pict(), tools[i].mask()));
        place(canvas_[i], {tools[i].left, 14, 40, 40}, false, true, false, false);
    }
    for (int i = 0; i < 8; ++i) {
        captions_[i] = label(L(tools[i].caption), 10, Qt::AlignHCenter);
        // A caption wider than its field grows about its centre instead of losing its first and last letters.
        QRect field(tools[i].captionLeft, 56, tools[i].captionWidth, 20);
        const int needed = captions_[i]->fontMetrics().horizontalAdvance(captions_[i]->text()) + 4;
        if (needed > field.width())
            field.adjust(-(needed - field.width()) / 2, 0, (needed - field.width() + 1) / 2, 0);
        place(captions_[i], field, false, true, false, false);
    }
    textSumme_ = label(L("Summe:"), 11, Qt::AlignRight);
    place(textSumme_, {532, 424, 50, 20}, false, false, true, true);

    delbutton()->setEnabled(false);
    delbuttonText()->setEnabled(false);
    DruckButton()->setEnabled(false);

    connect(Canvas1(), &CanvasButton::Action, this, [] {
        if (App* app = App::instance())
            app->DoFileOpen();
    });
    connect(Canvas2(), &CanvasButton::Action, this, [] {
        if (App* app = App::instance())
            app->NewProject();
    });
    connect(Canvas3(), &CanvasButton::Action, this, [] {
        if (App* app = App::instance())
            app->NewProjektSet();
    });
    connect(Canvas4(), &CanvasButton::Action, this, [] { DBUtil::EditCurrentProfile(); });
    connect(delbutton(), &CanvasButton::Action, this, &DocWindow::DoDelete);
    connect(Canvas6(), &CanvasButton::Action, this, &DocWindow::updatespesen);
    connect(DruckButton(), &CanvasButton::Action, this, &DocWindow::PrintProjekt);
    connect(Canvas7(), &CanvasButton::Action, this, [] { Implicit<prefWindow>()->ShowModal(); });
}

void DocWindow::CloseFile()
{
    // The running slice belongs to the project that ends here; asked without creating the palette.
    if (Util::DoesDocPaletteExist())
        Find<DocPalette>()->savefile();
    source_.reset();
    cache_->clear();
    liste_->clear();
    delbutton()->setEnabled(false);
    delbuttonText()->setEnabled(false);
    budgetButton_->setEnabled(false);
    summeZeit_->clear();
    summeGeld_->clear();
    budget_->clear();
    budgettext_->clear();
    budgetbar_->resetValue(0);
    DruckButton()->setEnabled(false);
    pushAdd_->setEnabled(false);
    setWindowTitle(L("Kalupter"));
    DBUtil::CurrentProjectID.clear();
    // A check for missing profiles still under way belongs to the project that ends here.
    ++profileCheck_;
}

void DocWindow::OpenedFile()
{
    Implicit<DocPalette>()->show();
    updatelayout();
    UpdateList();
    pushAdd_->setEnabled(true);
    budgetButton_->setEnabled(true);
    DruckButton()->setEnabled(true);
    CheckForMissingProfiles();
    UpdateWindowTitle();
    if (ApplicationProcessExtension::FrontmostQVX()) {
        show();
        raise();
        activateWindow();
    }
}

void DocWindow::UpdateWindowTitle()
{
    QString title;
    if (DBUtil::CurrentProjectID.isEmpty()) {
        title = L("Kalupter");
    } else {
        title = DBUtil::CurrentProjektName();
        const QString profile = DBUtil::CurrentProfilName();
        if (!profile.isEmpty())
            title += QStringLiteral(" (") + profile + QLatin1Char(')');
    }
    // A project becomes current only after the palette is up, so an absent palette has nothing to show.
    if (DocPalette* palette = Find<DocPalette>())
        palette->setPrjname(title);
    setWindowTitle(title);
}

void DocWindow::UpdateList()
{
    refreshIn(kRefreshDelayMs);
}

void DocWindow::refreshIn(int ms)
{
    // Replacing the pending timer drops it unfired: only the last request of a burst refreshes.
    delete zeit_.data();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, [] {
        if (DocWindow* window = Util::FindDocWindow())
            window->UpdateListTimed();
    });
    zeit_ = timer;
    timer->start();
}

void DocWindow::UpdateListTimed()
{
    if (zeit_)
        zeit_->deleteLater();
    zeit_.clear();
    std::optional<qint64> costs;
    const char* read = "none"; // for the lateness probe's line
    BusyBudget wait(DBUtil::myDatabase.get(), databaseHeld_ ? 0 : kBusyWaitMs);
    // Shown or hidden (another application in front, with autohide on), the refresh does the same work: the
    // kept rows take a booking in place and the budget line comes from their sums, never from a pass over
    // the project. The list follows the kept rows in either case, since they change in place.
    if (!DBUtil::CurrentProjectID.isEmpty() && DBUtil::myDatabase) {
        const ::pref* p = preferences();
        EntryListOptions options;
        options.summed = checkSumme_->isChecked();
        options.hideUnpaidApps = p && p->HideUnpaidApps;
        options.userColumn = p && p->UserNameSpalte;
        QElapsedTimer step;
        step.start();
        int rows = 0;
        // A large project is read in steps, so that the window paints and takes input meanwhile; what the
        // list shows changes once, when the read has ended.
        const auto pause = [&] { return (++rows & 255) == 0 && step.elapsed() >= readStepMs; };
        const EntryCache::Outcome outcome =
            cache_->refresh(*DBUtil::myDatabase, DBUtil::CurrentProjectID, options, pause);
        databaseHeld_ = outcome == EntryCache::Outcome::Busy;
        if (databaseHeld_) {
            refreshIn(kBusyRetryMs);
            if (probe_)
                probe_->report(QStringLiteral("List refreshed: %1 rows, busy").arg(liste_->rowCount()));
            return;
        }
        if (outcome == EntryCache::Outcome::Reading) {
            // The next step once the events that came meanwhile are handled; the probe's line follows the
            // end of the read and covers every step.
            refreshIn(0);
            return;
        }
        read = outcome == EntryCache::Outcome::Read      ? "read"
               : outcome == EntryCache::Outcome::Updated ? "updated"
                                                         : "unchanged";
        const std::shared_ptr<const EntryList> list = cache_->list();
        EntryFormatter formatter = EntryFormatter::fromPreferences();
        const bool showsList = source_ && source_->list == list && liste_->source() == source_;
        if (outcome == EntryCache::Outcome::Updated && showsList) {
            // The rows changed in place; the list places the changed ones again and carries the selection by
            // the keys the replaced rows had.
            const RowChange& change = cache_->lastChange();
            liste_->updateSource(source_, change.first, change.oldEnd, change.newEnd, [&change](int row) {
                const EntryRow& old = change.replaced[size_t(row - change.first)];
                return old.has(EntryRow::Group) ? QString() : QString::number(old.rowId);
            });
        }
        if (!showsList || !(source_->formatter == formatter)) {
            // The list's compare reads the window's source: it must be the new one before the list sorts.
            // A title column of width 0 paints nothing worth reading the titles for; whoever reads the column
            // otherwise (exports, a sort by titles) calls loadTitles first.
            source_ = std::make_shared<EntrySource>(list, std::move(formatter), [this] {
                if (liste_->columnWidths().value(EntryColumn::Fenstertitel) > 0)
                    loadTitles();
            });
            liste_->setSource(source_);
        }
        summeZeit_->setText(Util::FormatDauer(list->sums.paidTicks));
        summeGeld_->setText(DBUtil::FormatGeldBetrag(list->sums.costs, true));
        fitSums();
        Liste_Change();
        // Sums of a read that failed half-way are not the project's costs.
        if (list->message.isEmpty())
            costs = list->sums.costs;
        else
            showOnce(list->message);
        // Writes made while a read went on that it could not take in: read again.
        if (cache_->pending())
            UpdateList();
    } else {
        databaseHeld_ = false;
        source_.reset();
        cache_->clear();
        liste_->clear();
    }
    updatebudget(costs);
    if (probe_)
        probe_->report(
            QStringLiteral("List refreshed: %1 rows, %2").arg(liste_->rowCount()).arg(QLatin1String(read)));
    emit listRefreshed();
}

std::shared_ptr<const EntryList> DocWindow::shownList() const
{
    if (!source_ || liste_->source() != source_)
        return nullptr;
    return source_->list;
}

bool DocWindow::loadTitlesInParts()
{
    // A project of 200,000 entries takes a few tenths of a second to read its titles.
    constexpr qint64 kPartMs = 30;
    constexpr int kTurnMs = 20;
    const QPointer<DocWindow> self(this);
    while (DBUtil::myDatabase &&
           cache_->loadTitlesFor(*DBUtil::myDatabase, kPartMs) == EntryCache::TitleRead::More) {
        Quit::processEventsNested(kTurnMs);
        if (!self || Quit::pending())
            return false;
    }
    return true;
}

std::shared_ptr<const ListBox::FrozenRows> DocWindow::frozenRowsInParts(bool withTitles)
{
    constexpr qint64 kPartMs = 20;
    constexpr int kTurnMs = 10;
    const QPointer<DocWindow> self(this);
    // A read that ends meanwhile gives the list other rows (without their titles), and the copy starts over
    // with them; after a few of those the copy is made at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (withTitles && !loadTitlesInParts())
            return nullptr;
        const std::shared_ptr<EntrySource> source = source_;
        if (!source || liste_->source() != source)
            return liste_->frozenRows();
        EntryListCopy copy(source->list);
        bool done = copy.step(kPartMs);
        while (!done) {
            Quit::processEventsNested(kTurnMs);
            if (!self || Quit::pending())
                return nullptr;
            if (source_ != source || liste_->source() != source)
                break;
            done = copy.step(kPartMs);
        }
        if (done && (!withTitles || copy.result()->titles))
            return liste_->frozenRows(std::make_shared<EntrySource>(copy.result(), source->formatter, nullptr));
    }
    return liste_->frozenRows();
}

void DocWindow::loadTitles()
{
    if (DBUtil::myDatabase)
        cache_->loadTitles(*DBUtil::myDatabase);
}

void DocWindow::Liste_Change()
{
    const std::vector<int> rows = liste_->selectedRows();
    if (rows.empty() || !source_) {
        liste_->setToolTip({});
        delbutton()->setEnabled(false);
        delbuttonText()->setEnabled(false);
        return;
    }
    // The first selected row as the list shows it, not the lowest source row.
    int first = rows.front();
    for (int r : rows)
        if (liste_->shownRowOf(r) < liste_->shownRowOf(first))
            first = r;
    // Always handed over as rich text made from plain text, so no cell text is ever read as markup.
    const QString details = source_->cellText(first, EntryColumn::Details);
    liste_->setToolTip(details.isEmpty() ? QString() : Qt::convertFromPlainText(details));
    const bool undeleted = source_->cellText(first, EntryColumn::Deleted) == QLatin1String("U");
    delbutton()->setEnabled(undeleted);
    delbuttonText()->setEnabled(undeleted);
}

void DocWindow::updatelayout()
{
    const ::pref* p = preferences();
    const QFontMetrics fm(liste_->font());
    const auto w = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    const QLocale locale;
    const QString dateText = Util::FormatDatum(QDate(2006, 12, 31), p ? p->datumsanzeige : 0, locale);
    const QStringList heads = liste_->headings();
    const int date = qMax(w(dateText), w(heads.value(1))) + 10;
    const int dauer = w(Util::FormatDauer(1080000)) + 10;
    const int time = w(locale.toString(QTime(23, 59), QLocale::ShortFormat));
    const int start = (p && !p->startzeit) ? 0 : qMax(time, w(heads.value(2))) + 10;
    const int end = (p && !p->endzeit) ? 0 : qMax(time, w(heads.value(3))) + 10;
    const int amount = qMax(w(DBUtil::FormatGeldBetrag(100000, true)), w(heads.value(9))) + 10;
    int count = 1;
    int details = 0, profile = 0, title = 0, user = 0;
    if (p && p->DetailsSpalte && !checkSumme_->isChecked()) {
        details = 100;
        ++count;
    }
    if (p && p->ProfilSpalte) {
        profile = 100;
        ++count;
    }
    if (p && p->FensterSpalte) {
        title = qMax(100, w(heads.value(6)) + 10);
        ++count;
    }
    if (p && p->UserNameSpalte) {
        user = qMax(100, w(heads.value(7)) + 10);
        ++count;
    }
    int application = 100;
    const int remaining =
        width() - 15 - date - start - end - dauer - amount - application - details - title - user - profile;
    if (remaining > 0) {
        const int share = remaining / count;
        application += share;
        for (int* col : {&details, &profile, &title, &user})
            if (*col > 0)
                *col += share;
    }
    liste_->setColumnWidths({application, date, start, end, profile, details, title, user, dauer, amount});
}

void DocWindow::updatebudget(std::optional<qint64> costs)
{
    const QString project = DBUtil::CurrentProjectID;
    const qint64 budgetCents = project.isEmpty() ? 0 : DBUtil::CurrentProjektBudget();
    if (budgetCents <= 0) {
        if (budget_->isVisibleTo(this)) {
            budget_->hide();
            budgetbar_->hide();
            if (content_->minimumWidth() > 590)
                content_->setMinimumWidth(590);
            budgettext_->hide();
        }
        return;
    }
    if (content_->minimumWidth() < 650) {
        content_->setMinimumWidth(650);
        if (content_->width() < 650)
            resize(width() + 650 - content_->width(), height());
    }
    const BudgetShare share = budgetShare(costs ? *costs : DBUtil::CurrentProjektSumme(), budgetCents);
    budget_->setText(share.percent + L(" vom Budget."));
    if (share.ratio >= 1)
        BudgetVerbraucht();
    budgetbar_->setvalue(share.bar);
    budgettext_->setText(DBUtil::FormatGeldBetrag(budgetCents, true));
    fitBudget();
    for (QWidget* w : {static_cast<QWidget*>(budgetbar_), static_cast<QWidget*>(budget_),
                       static_cast<QWidget*>(budgettext_)})
        if (!w->isVisibleTo(this))
            w->show();
}

void DocWindow::BudgetVerbraucht()
{
    if (!DBUtil::myDatabase || boxOpen_)
        return;
    if (!claimBudgetWarning(*DBUtil::myDatabase, DBUtil::CurrentProjectID))
        return;
    const QString message = LocalizationModule::GetLocalized(
        QStringLiteral("Das Budget für das Projekt $1 ist aufgebraucht."), windowTitle());
    if (ApplicationProcessExtension::FrontmostQVX())
        Notifier::instance().beep();
    else
        Notifier::instance().notice(message);
    showOnce(message);
}

void DocWindow::showOnce(const QString& text)
{
    if (boxOpen_)
        return;
    boxOpen_ = true;
    const QPointer<DocWindow> self(this);
    Dialogs::instance().messageBox(text);
    if (self)
        boxOpen_ = false;
}

void DocWindow::closeEvent(QCloseEvent* event)
{
    if (App* app = App::instance(); app && app->pref)
        app->pref->save();
    CloseFile();
    MayClosePalette();
    Util::MayUpdateProjekteWindow();
    event->accept();
}

void DocWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !DisableUpdateOnActivate)
        UpdateList();
    QMainWindow::changeEvent(event);
}

void DocWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->text().startsWith(QLatin1Char(' '))) {
        UpdateList();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool DocWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::Resize) {
        layoutControls();
        updatelayout();
    }
    return QMainWindow::eventFilter(watched, event);
}
