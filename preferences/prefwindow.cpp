#include "preferences/prefwindow.h"

#include "core/app.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/typedamount.h"
#include "core/util.h"
#include "framework/clock.h"
#include "framework/dialogs.h"
#include "framework/pluginhost.h"
#include "framework/windowregistry.h"
#include "platform/frontprocess.h"
#include "projectwindow/docwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <limits>

namespace {

QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

// The geometry is given at 72 units per inch, where a point is a pixel; fonts sized in pixels keep the
// captions inside their controls on any screen, as in the project window.
QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// Typing may make a text no longer than the limit, or than the text already is: the limit must never cut what
// the preference file holds, as a fixed maximum length would when the stored text is set.
void keepTypingLimit(QLineEdit* field, int limit)
{
    field->setMaxLength(std::max(limit, static_cast<int>(field->text().size())));
}

void setStoredText(QLineEdit* field, const QString& text, int limit)
{
    field->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    field->setText(text);
}

// Break times that have a row: 0 is "nie", whole minutes 1 to 20 their number (90 s shows "1"). Anything
// else selects no row, and 1 to 59 s above all: "nie" there would switch running breaks off on OK.
int pauseRow(qint32 seconds)
{
    if (seconds == 0)
        return 0;
    if (seconds < 60 || seconds > 20 * 60)
        return -1;
    return seconds / 60;
}

int rowOrNone(qint32 value, int rows)
{
    return value >= 0 && value < rows ? value : -1;
}

} // namespace

prefWindow::prefWindow()
{
    setWindowTitle(QStringLiteral("Voreinstellungen"));
    setWindowModality(Qt::ApplicationModal);
    setMinimumSize(64, 64);
    resize(400, 399);
    setFont(smallFont());

    // Created in the order the focus moves through them.
    pushButton1_ = new QPushButton(QStringLiteral("OK"), this);
    pushButton1_->setGeometry(290, 359, 90, 20);
    pushButton1_->setDefault(true);
    pushButton2_ = new QPushButton(L("Abbrechen"), this);
    pushButton2_->setGeometry(188, 359, 90, 20);
    pushButton2_->setAutoDefault(false);
    pushButton1_->setAutoDefault(false);

    tabPanel1_ = new QTabWidget(this);
    tabPanel1_->setGeometry(20, 14, 360, 333);
    QWidget* pages[4];
    const char* captions[] = {"Anzeige", "Optionen", "Profil", "Ausdruck"};
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        tabPanel1_->addTab(pages[i], L(captions[i]));
    }
    // Controls are placed in window coordinates; the page starts below the tab bar.
    const int pageTop = 14 + tabPanel1_->tabBar()->sizeHint().height() + 2;
    const auto at = [pageTop](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(left - 22, top - pageTop, width, height);
    };
    const auto label = [&](QWidget* page, const QString& text, int left, int top, int width, int height) {
        auto* l = new QLabel(text, page);
        l->setTextFormat(Qt::PlainText);
        at(l, left, top, width, height);
        return l;
    };
    const auto check = [&](QWidget* page, const char* caption, int left, int top, int width) {
        auto* c = new QCheckBox(L(caption), page);
        at(c, left, top, width, 20);
        return c;
    };
    const auto field = [&](QWidget* page, int left, int top, int limit, bool* edited) {
        auto* f = new QLineEdit(page);
        at(f, left, top, 40, 22);
        f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        f->setMaxLength(limit);
        connect(f, &QLineEdit::textEdited, this, [edited] { *edited = true; });
        connect(f, &QLineEdit::textChanged, this, [f, limit] { keepTypingLimit(f, limit); });
        return f;
    };

    QWidget* anzeige = pages[0];
    label(anzeige, L("Zeiten:"), 71, 60, 52, 20);
    popupZeit_ = new QComboBox(anzeige);
    at(popupZeit_, 129, 60, 200, 20);
    for (const char* row : {"Ticks", "hh:mm:ss", "hh:mm", "mm:ss", "s", "h"})
        popupZeit_->addItem(L(row));
    label(anzeige, L("Datum:"), 71, 92, 52, 20);
    popupDatum_ = new QComboBox(anzeige);
    at(popupDatum_, 129, 92, 200, 20);
    checkStartzeit_ = check(anzeige, " Spalte für Startzeit", 71, 124, 200);
    checkEndzeit_ = check(anzeige, " Spalte für Endzeit", 71, 156, 200);
    checkDetails_ = check(anzeige, " Spalte für Details", 71, 188, 200);
    checkFenster_ = check(anzeige, " Spalte für Fenstertitel", 71, 220, 200);
    checkname_ = check(anzeige, " Spalte für Benutzername", 71, 252, 200);
    checkProfil_ = check(anzeige, " Spalte für Profil", 71, 284, 200);
    checkHideUnpaidApps_ = check(anzeige, " Unbezahlte Programme ausblenden", 71, 316, 258);

    QWidget* optionen = pages[1];
    checkHide_ = check(optionen, "Projektfenster automatisch ausblenden", 75, 60, 250);
    label(optionen, L("Automatische Pause nach"), 75, 91, 169, 20);
    popuppause_ = new QComboBox(optionen);
    at(popuppause_, 75, 123, 62, 20);
    popuppause_->addItem(L("nie"));
    for (int minutes = 1; minutes <= 20; ++minutes)
        popuppause_->addItem(QString::number(minutes));
    label(optionen, L("Minute(n) Inaktivität."), 149, 123, 204, 20);
    checkRecordTitle_ = check(optionen, "Fenstertitel aufzeichnen.", 75, 155, 250);
    accessibilityText_ = label(optionen, QString(), 75, 187, 278, 20);
    staticText10_ = label(optionen, L("Zugriff für Hilfsgeräte aktivieren"), 75, 219, 278, 69);
    staticText10_->setWordWrap(true);
    staticText10_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QWidget* profil = pages[2];
    label(profil, L("Beim Öffnen eines bestehenden Projektes:"), 56, 60, 296, 20);
    const char* radios[] = {"mit dem zuletzt benutzten Profil öffnen", "mit dem aktuellen Profil öffnen",
                            "beim Öffnen nach dem Profil fragen"};
    for (int i = 0; i < 3; ++i) {
        radioProfil_[i] = new QRadioButton(L(radios[i]), profil);
        at(radioProfil_[i], 56, 90 + 32 * i, 288, 20);
        connect(radioProfil_[i], &QRadioButton::clicked, this, [this, i] { WelchesProfil = i; });
    }

    QWidget* ausdruck = pages[3];
    mwst_ = field(ausdruck, 62, 60, mwstTextLimit, &mwstEdited_);
    // Wider than the other labels: the German text is cut at their width.
    label(ausdruck, L("% Mehrwertsteuer (0 wenn keine MWSt.)"), 114, 60, 256, 20);
    nach_ = field(ausdruck, 62, 94, moneyTextLimit, &nachEdited_);
    label(ausdruck, L("hinter dem Geldbetrag"), 114, 94, 220, 20);
    vor_ = field(ausdruck, 62, 128, moneyTextLimit, &vorEdited_);
    label(ausdruck, L("vor dem Geldbetrag"), 114, 128, 220, 20);
    label(ausdruck, L("Beispiel:"), 114, 160, 58, 20);
    geld_ = label(ausdruck, QString(), 184, 160, 150, 20);
    checkRechnungmitStundensatz_ = check(ausdruck, "Ausdruck mit Stundensatz", 67, 192, 220);
    connect(vor_, &QLineEdit::textChanged, this, &prefWindow::updateinfo);
    connect(nach_, &QLineEdit::textChanged, this, &prefWindow::updateinfo);

    connect(pushButton1_, &QPushButton::clicked, this, &prefWindow::PushButton1_Action);
    connect(pushButton2_, &QPushButton::clicked, this, &prefWindow::PushButton2_Action);

    Event_Open();
    // The first control of the focus order has the focus, so the keyboard reaches every other from it.
    pushButton1_->setFocus();
}

void prefWindow::ShowModal()
{
    // exec() deletes a window that deletes itself on close once it returns; nothing may touch it after.
    exec();
}

void prefWindow::Event_Open()
{
    App* app = App::instance();
    const ::pref defaults;
    const ::pref& p = app && app->pref ? *app->pref : defaults;

    checkHide_->setChecked(p.autohide);
    checkRechnungmitStundensatz_->setChecked(p.rechnung_mit_stundensatz);
    checkDetails_->setChecked(p.DetailsSpalte);
    checkProfil_->setChecked(p.ProfilSpalte);
    checkStartzeit_->setChecked(p.startzeit);
    checkEndzeit_->setChecked(p.endzeit);
    checkHideUnpaidApps_->setChecked(p.HideUnpaidApps);

    WelchesProfil = p.WelchesProfil;
    if (const int row = rowOrNone(p.WelchesProfil, 3); row >= 0)
        radioProfil_[row]->setChecked(true);

    const QDate today = Clock::now().date();
    popupDatum_->clear();
    for (int form = 0; form < 3; ++form)
        popupDatum_->addItem(Util::FormatDatum(today, form, QLocale()));
    popupDatum_->setCurrentIndex(rowOrNone(p.datumsanzeige, popupDatum_->count()));
    popupZeit_->setCurrentIndex(rowOrNone(p.zeitanzeige, popupZeit_->count()));

    setStoredText(vor_, p.geldvorher, moneyTextLimit);
    setStoredText(nach_, p.geldnachher, moneyTextLimit);
    updateinfo();

    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    setStoredText(mwst_, locale.toString(p.mwst, 'f', 2), mwstTextLimit);

    popuppause_->setCurrentIndex(pauseRow(p.savertime));

    checkname_->setChecked(p.UserNameSpalte);
    checkFenster_->setChecked(p.FensterSpalte);
    checkRecordTitle_->setChecked(p.RecordTitle);
    mwstEdited_ = vorEdited_ = nachEdited_ = false;
}

bool prefWindow::save()
{
    App* app = App::instance();
    if (!app || !app->pref)
        return true;
    ::pref& p = *app->pref;

    // The rate is checked before anything is stored, so a refusal leaves every field as it was. Below 1 %
    // only 0 is taken: the preference file reads a stored rate under 100 as whole percent, so 0.5 would come
    // back as 50.
    double mwst = p.mwst;
    if (mwstEdited_) {
        const TypedAmount::Reading r = TypedAmount::readWhole(mwst_->text());
        if (r.problem != TypedAmount::Reading::None || r.cents < 0 || (r.cents > 0 && r.cents < 100) ||
            r.cents > std::numeric_limits<qint32>::max()) {
            Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
                QStringLiteral("Der Mehrwertsteuersatz „$1“ ist ungültig. Bitte "
                               "geben Sie 0 oder einen Wert ab 1 ein."),
                mwst_->text()));
            tabPanel1_->setCurrentIndex(3);
            mwst_->setFocus();
            return false;
        }
        mwst = static_cast<double>(r.cents) / 100.0;
    }

    p.autohide = checkHide_->isChecked();
    if (popupZeit_->currentIndex() >= 0)
        p.zeitanzeige = popupZeit_->currentIndex();
    if (popupDatum_->currentIndex() >= 0)
        p.datumsanzeige = popupDatum_->currentIndex();
    p.rechnung_mit_stundensatz = checkRechnungmitStundensatz_->isChecked();
    p.mwst = mwst;
    if (vorEdited_)
        p.geldvorher = vor_->text();
    if (nachEdited_)
        p.geldnachher = nach_->text();
    p.WelchesProfil = WelchesProfil;
    p.FensterSpalte = checkFenster_->isChecked();
    p.UserNameSpalte = checkname_->isChecked();
    p.endzeit = checkEndzeit_->isChecked();
    p.startzeit = checkStartzeit_->isChecked();
    if (const int row = popuppause_->currentIndex(); row >= 0) {
        const qint32 seconds = row * 60;
        if (seconds != p.savertime) {
            p.savertime = seconds;
            app->InitIdleTimer();
        }
    }
    p.DetailsSpalte = checkDetails_->isChecked();
    p.HideUnpaidApps = checkHideUnpaidApps_->isChecked();
    p.ProfilSpalte = checkProfil_->isChecked();
    p.RecordTitle = checkRecordTitle_->isChecked();

    if (DocWindow* window = Find<DocWindow>())
        window->updatelayout();
    return true;
}

void prefWindow::updateinfo()
{
    geld_->setText(vor_->text() + QLocale().toString(123.45, 'f', 2) + nach_->text());
}

// Access as the accessibility plug-in reports it; a program run without the plug-in library asks the
// platform source for the same rule.
static bool accessibilityAllowed()
{
    static const PluginMethod<bool()> enabled = [] {
        const QString text = QStringLiteral("AccessibilityQVX.AXAPIEnabled as boolean");
        QString why;
        return PluginMethod<bool()>(PluginHost::instance().findMember(text, &why), text, &why);
    }();
    return enabled ? enabled() : FrontProcessSource::instance().windowTitlesReadable();
}

void prefWindow::updateAccessibility()
{
    accessibilityText_->setText(accessibilityAllowed() ? L("Der Zugriff für Hilfsgeräte ist erlaubt.")
                                                       : L("Der Zugriff für Hilfsgeräte ist nicht erlaubt."));
}

void prefWindow::PushButton1_Action()
{
    if (save())
        accept();
}

void prefWindow::PushButton2_Action()
{
    reject();
}

bool prefWindow::event(QEvent* event)
{
    // Each activation, so the text is current when the user comes back from changing the session.
    if (event->type() == QEvent::WindowActivate)
        updateAccessibility();
    return QDialog::event(event);
}
