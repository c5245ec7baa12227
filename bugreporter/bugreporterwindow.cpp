/*
 * Builds the report form by hand and delivers what it holds, as an HTTP post or as a text file.
 * The static show functions create a window on the stack, fill in classification, reason and
 * details, let CheckSending probe the network, and then run the dialog modally. The probe's
 * result, haveInternet_, steers both the button's caption and what a click does. Two timers run
 * from construction: one refreshes the caption, the other counts down to an automatic click. A
 * report that got through ends in reportDone, which removes the crash record if one was set;
 * Cancel removes nothing.
 */
#include "bugreporter/bugreporterwindow.h"
#include "bugreporter/bugreporter.h"
#include "bugreporter/faulthandoff.h"
#include "core/savedfile.h"
#include "framework/dialogs.h"
#include "framework/menus.h"
#include "framework/systemlog.h"
#include "platform/userinfo.h"
#include "tracking/openslicerecord.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <csignal>

namespace {
// The most that is read out of a server's answer. Only its first two bytes decide, so cutting a
// longer page short changes nothing.
constexpr qint64 maxReplySize = 64 * 1024;

// The resolver used unless another is installed: it asks the system's name service without
// blocking.
class NetworkResolver : public BugReporterWindow::Resolver {
public:
    void lookup(const QString& host, QObject* context, std::function<void(bool)> done) override
    {
        // Qt drops the callback when the context object dies first, so a late answer does not
        // reach a caller that has gone.
        QHostInfo::lookupHost(host, context, [done](const QHostInfo& info) {
            // An answer without an error but also without addresses counts as unresolved.
            done(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
        });
    }
};

// Holds the resolver in use. It is made at the first call, not during static initialisation, and
// installResolver replaces it through the reference.
std::unique_ptr<BugReporterWindow::Resolver>& resolverSlot()
{
    static std::unique_ptr<BugReporterWindow::Resolver> resolver = std::make_unique<NetworkResolver>();
    return resolver;
}

// Reports must not travel in clear over the network: https, or plain http to this machine only.
bool acceptableEndpoint(const QUrl& url)
{
    // A relative or empty address has no host and is refused here, before the scheme is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

QStringList listSetting(const char* text)
{
    // Empty parts are dropped but blanks are kept: "a,,b" gives two names, and an empty text gives
    // none, not one empty name.
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Puts a new widget at a fixed position, as the form has no layout. The parent takes ownership,
// and the pointer comes back with its own type so that creation and placing fit in one expression.
template <typename W>
W* place(W* widget, QWidget* parent, const char* name, int left, int top, int width, int height)
{
    widget->setParent(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height)
{
    auto* result = place(new QLabel(text), parent, name, left, top, width, height);
    // Without this QLabel guesses the format, and a text that looks like HTML would be rendered as
    // such.
    result->setTextFormat(Qt::PlainText);
    return result;
}

// A one-line field of the details view. It starts hidden and setDetailsShown reveals it; hidden
// widgets also stay out of the Tab order.
QLineEdit* field(QWidget* parent, const char* name, int top)
{
    auto* result = place(new QLineEdit, parent, name, 167, top, 313, 22);
    result->hide();
    return result;
}

QPlainTextEdit* area(QWidget* parent, const char* name, int top, int height)
{
    auto* result = place(new QPlainTextEdit, parent, name, 20, top, 460, height);
    result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A report form: Tab moves on to the next field.
    result->setTabChangesFocus(true);
    return result;
}
} // namespace

// The settings start from the build's values at the first call and are handed out by reference.
// CheckSending, DoSend and DoSave read them at each use, so a change also affects a window that is
// already open.
BugReporterWindow::Delivery& BugReporterWindow::delivery()
{
    static Delivery settings{QUrl(QStringLiteral(KALUPTER_REPORT_ENDPOINT)),
                             listSetting(KALUPTER_REPORT_PROBES), QStringLiteral(KALUPTER_SUPPORT_ADDRESS)};
    return settings;
}

void BugReporterWindow::installResolver(std::unique_ptr<Resolver> resolver)
{
    // The slot is never left empty, so CheckSending can call through it without a test. The
    // previous resolver is destroyed here.
    resolverSlot() = resolver ? std::move(resolver) : std::make_unique<NetworkResolver>();
}

BugReporterWindow::BugReporterWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BugReporter"));
    setWindowTitle(QStringLiteral("BugReporter"));
    // CustomizeWindowHint switches off the default title bar buttons, which leaves the ones listed
    // here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setFixedSize(500, compactHeight);

    status_ = label(this, "Status", {}, 20, statusTop, 460, 20);
    status_->setAlignment(Qt::AlignCenter);
    QFont small = status_->font();
    // A relative size follows the desktop's font: 10 points become 8.5. The countdown below uses
    // the same font.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    status_->setFont(small);
    name_ = field(this, "iName", 406);
    name_->setText(UserInfo::userName());
    labelName_ = label(this, "LabelName", QStringLiteral("Your name:"), 20, 407, 135, 20);
    // At 407 this label would reach into the compact view, which ends at 414. The other captions
    // of the detail fields start at 440 or lower, so the window's edge cuts them off and they need
    // no hiding.
    labelName_->hide();
    company_ = field(this, "iCompany", 439);
    company_->setText(BugReporter::CompanyName());
    company_->setReadOnly(BugReporter::CompanyNameReadOnly());
    label(this, "StaticText2", QStringLiteral("Your Company:"), 20, 440, 135, 20);
    // No address book on this system: an empty address stays empty.
    email_ = field(this, "iEmail", 472);
    email_->setText(BugReporter::EmailAddress());
    email_->setReadOnly(BugReporter::EmailAddressReadonly());
    label(this, "StaticText3", QStringLiteral("Your email address:"), 20, 473, 135, 20);
    description_ = area(this, "iDescription", 93, 136);
    descriptionLabel_ = label(this, "StaticText4", QStringLiteral("Description:"), 20, 61, 460, 20);
    subject_ = field(this, "iSubject", 505);
    product_ = field(this, "iProduct", 538);
    product_->setText(QCoreApplication::applicationVersion());
    label(this, "StaticText5", QStringLiteral("Short description:"), 20, 506, 135, 20);
    label(this, "StaticText6", QStringLiteral("Product:"), 20, 539, 135, 20);
    stepLabel_ = label(this, "StepLabel", QStringLiteral("Steps to reproduce:"), 20, 241, 460, 20);
    steps_ = area(this, "iSteps", 273, 89);
    sendButton_ = place(new QPushButton(QStringLiteral("Send")), this, "SendButton", 385, 374, 95, 20);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit would
    // then press one of them.
    sendButton_->setAutoDefault(false);
    cancelButton_ = place(new QPushButton(QStringLiteral("Cancel")), this, "CancelButton", 278, 374, 95, 20);
    cancelButton_->setAutoDefault(false);
    checkDetails_ =
        place(new QCheckBox(QStringLiteral("Show details")), this, "CheckDetails", 20, 374, 218, 20);
    details_ = area(this, "iDetails", 604, detailsFieldHeight);
    // The user can read and copy the details but not change them; MakeReport takes the text from
    // this widget.
    details_->setReadOnly(true);
    details_->hide();
    classification_ = place(new QComboBox, this, "iClassification", 167, 571, 313, 20);
    classification_->hide();
    label(this, "StaticText7", QStringLiteral("Classification:"), 20, 572, 135, 20);
    reason_ = label(this, "Reason", QStringLiteral("Reason..."), 20, 14, 460, 35);
    reason_->setWordWrap(true);
    // The automatic push must never send unseen: its countdown shows in the compact view.
    countdown_ = label(this, "Countdown", {}, 20, 395, 460, 18);
    countdown_->setFont(small);
    countdown_->hide();

    // The chain follows the compact view from top to bottom. Left alone, Qt would use the order of
    // creation, which puts Send before Cancel.
    setTabOrder(description_, steps_);
    setTabOrder(steps_, cancelButton_);
    setTabOrder(cancelButton_, sendButton_);
    setTabOrder(sendButton_, checkDetails_);

    network_ = new QNetworkAccessManager(this);
    // A redirect is not followed, since its target has not passed acceptableEndpoint. The 3xx code
    // reaches replyFinished like any other status and is only displayed.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(network_, &QNetworkAccessManager::finished, this, &BugReporterWindow::replyFinished);

    connect(sendButton_, &QPushButton::clicked, this, &BugReporterWindow::sendAction);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(checkDetails_, &QCheckBox::toggled, this, &BugReporterWindow::setDetailsShown);
    // Typing in either text field ends the countdown, so a report is not sent while the user is
    // still writing it.
    connect(description_, &QPlainTextEdit::textChanged, this, &BugReporterWindow::stopAutoSend);
    connect(steps_, &QPlainTextEdit::textChanged, this, &BugReporterWindow::stopAutoSend);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // The Option key is polled; the caption can lag behind it by up to half a second.
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, &BugReporterWindow::updateCaption);
    timer1_->start();
    // The ten seconds count from the making of the window, one tick a second for the countdown.
    autoSendTimer_ = new QTimer(this);
    autoSendTimer_->setObjectName(QStringLiteral("AutoSendTimer"));
    autoSendTimer_->setInterval(1000);
    connect(autoSendTimer_, &QTimer::timeout, this, &BugReporterWindow::autoSendTick);
    autoSendTimer_->start();
}

BugReporterWindow::~BugReporterWindow() = default;

// Appends to the list, so call just one of the two classification methods, once per window. The
// empty first entry means that an untouched box puts an empty classification in the report.
void BugReporterWindow::SetClassificationBugReport()
{
    classification_->addItems({QString(), QStringLiteral("not set"), QStringLiteral("Crash"),
                               QStringLiteral("Application freezed"), QStringLiteral("Data loss"),
                               QStringLiteral("Security Problem"), QStringLiteral("Performance"),
                               QStringLiteral("User Interface"), QStringLiteral("Usability"),
                               QStringLiteral("Bug"), QStringLiteral("Important Bug")});
    classification_->setCurrentIndex(0);
}

void BugReporterWindow::SetClassificationFeatureRequest()
{
    // The first entry added to an empty box becomes the current one, so the index needs no
    // setting.
    classification_->addItems({QString(), QStringLiteral("Wish"), QStringLiteral("Feature request"),
                               QStringLiteral("Feature order (will cost money)")});
}

// For reports that have no steps. The field stays in place with a fixed text, because MakeReport
// reads it even when hidden.
void BugReporterWindow::DisableSteps()
{
    stepLabel_->hide();
    steps_->hide();
    // Setting the text would otherwise fire textChanged and stop the automatic sending as if the
    // user had typed.
    const QSignalBlocker quiet(steps_);
    steps_->setPlainText(QStringLiteral("n/a"));
    // The description takes over the freed room: from 93 it now reaches 362, where the steps field
    // ended (273 + 89).
    description_->setFixedHeight(269);
}

void BugReporterWindow::setReason(const QString& text)
{
    reason_->setText(text);
}

void BugReporterWindow::SetDetails(const QString& context, const CrashRecord& record,
                                   const SystemFacts& facts)
{
    details_->setPlainText(ReportContent::detailLines(facts, record, context).join(QLatin1Char('\n')));
    // An empty kind marks a record without a failure, as the bug report and feature request pass
    // it; the subject is then left for the user.
    if (!record.kind.isEmpty())
        subject_->setText(record.subject());
}

void BugReporterWindow::CheckSending()
{
    // Saving is the fallback: unless the probe below succeeds, the window offers no sending.
    haveInternet_ = false;
    const Delivery& settings = delivery();
    // With fewer than three names the condition of three resolved ones could not be met, so
    // nothing is looked up.
    if (acceptableEndpoint(settings.endpoint) && settings.probeHosts.size() >= 3) {
        // All names are asked at once; whatever has not answered within the budget counts as unresolved.
        int answered = 0;
        int resolved = 0;
        QEventLoop wait;
        QTimer budget;
        budget.setSingleShot(true);
        connect(&budget, &QTimer::timeout, &wait, &QEventLoop::quit);
        // The callback refers to local variables of this method. A resolver that answers after the
        // return would write into a dead stack frame; the weak pointer lets the callback notice
        // that and leave.
        auto guard = std::make_shared<bool>(true);
        const int total = static_cast<int>(settings.probeHosts.size());
        for (const QString& host : settings.probeHosts) {
            resolverSlot()->lookup(host, &wait, [&, weak = std::weak_ptr<bool>(guard)](bool ok) {
                if (weak.expired())
                    return;
                ++answered;
                resolved += ok ? 1 : 0;
                // Only a full set of answers ends the wait early. With three of five names
                // resolved and two silent, the whole budget passes before sending is offered.
                if (answered == total)
                    wait.quit();
            });
        }
        // A resolver may answer inside lookup. Its quit then came before exec and has no effect,
        // so entering the loop would waste the full budget.
        if (answered < total) {
            budget.start(settings.probeBudgetMs);
            // The nested loop keeps the window's timers running, so the time spent here counts
            // towards the ten seconds.
            wait.exec();
        }
        guard.reset();
        haveInternet_ = resolved >= 3;
    } else if (!settings.endpoint.isEmpty()) {
        // An empty endpoint is the ordinary build without sending and gets no warning.
        SystemLog::write(QStringLiteral("Error reporter: endpoint refused (https only): ") +
                             settings.endpoint.toString(),
                         SystemLog::Level::Warning);
    }
    sendButton_->setText(haveInternet_ ? QStringLiteral("Send") : QStringLiteral("Save..."));
    // The countdown appears only if a post would follow and the user has not already stopped it.
    countdown_->setVisible(haveInternet_ && autoSendTimer_->isActive());
    if (countdown_->isVisible())
        countdown_->setText(QStringLiteral("Sending in %1 s").arg(secondsLeft_));
}

void BugReporterWindow::updateCaption()
{
    // Must stay the same condition as in sendAction, or the caption would promise something other
    // than what the click does.
    const bool saves = Keyboard::OptionKey() || !haveInternet_;
    sendButton_->setText(saves ? QStringLiteral("Save...") : QStringLiteral("Send"));
}

// Final for this window: only the constructor starts the timer.
void BugReporterWindow::stopAutoSend()
{
    autoSendTimer_->stop();
    countdown_->hide();
}

void BugReporterWindow::autoSendTick()
{
    // Starting from 10, the first tick shows 9 and the tenth reaches 0 and clicks the button.
    --secondsLeft_;
    if (secondsLeft_ > 0) {
        countdown_->setText(QStringLiteral("Sending in %1 s").arg(secondsLeft_));
        return;
    }
    // Stop first: the click can open a modal dialog, whose event loop would let this timer go on
    // ticking and click again.
    stopAutoSend();
    // The button is disabled while a post is under way. The click goes through sendAction, so
    // without a connection it leads to the save dialog.
    if (sendButton_->isEnabled())
        sendButton_->click();
}

void BugReporterWindow::setDetailsShown(bool shown)
{
    // Looking at the details counts as activity; closing them does not bring the countdown back.
    if (shown)
        stopAutoSend();
    for (QWidget* widget : {static_cast<QWidget*>(details_), static_cast<QWidget*>(name_),
                            static_cast<QWidget*>(company_), static_cast<QWidget*>(subject_),
                            static_cast<QWidget*>(product_), static_cast<QWidget*>(classification_),
                            static_cast<QWidget*>(email_), static_cast<QWidget*>(labelName_)})
        widget->setVisible(shown);
    // On a screen lower than the details view (800 pixels and a title bar) the details field gives way, so
    // that the status line and the window's lower edge stay on the screen.
    int height = shown ? detailsHeight : compactHeight;
    // Stays 0 in the compact view, so switching back restores the field's full height and the
    // status line's place.
    int shorter = 0;
    if (const QScreen* screen = this->screen(); shown && screen) {
        // Until the window manager has told its frame (a moment after the window shows, longer on a busy
        // machine) the frame reads as none, and the title bar would push the lower edge off the screen.
        const int told = frameGeometry().height() - this->height();
        const int frame = isVisible() && told > 0 ? told : 40;
        // With 768 pixels available and a frame of 40, 812 + 40 - 768 = 84 are missing: the field
        // shrinks from 156 to 72 and the window to 728. The reduction ends at 96, where the field
        // has its minimum of 60.
        shorter = std::clamp(detailsHeight + frame - screen->availableGeometry().height(), 0,
                             detailsFieldHeight - minDetailsFieldHeight);
        height -= shorter;
    }
    details_->setFixedHeight(detailsFieldHeight - shorter);
    // Moves up by what the field lost, which keeps the gap of 12 pixels between them.
    status_->move(status_->x(), statusTop - shorter);
    setFixedSize(500, height);
    // The window grows downwards; on a small screen its lower part (the details) would be out of reach.
    if (const QScreen* screen = this->screen(); screen && isVisible()) {
        const QRect available = screen->availableGeometry();
        // If the lower edge lies 33 pixels below the usable area, the window moves up by 33, but
        // not beyond the top, where its title bar would be lost.
        const int overhang = frameGeometry().bottom() - available.bottom();
        if (overhang > 0)
            move(x(), std::max(available.top(), y() - overhang));
    }
}

void BugReporterWindow::sendAction()
{
    if (Keyboard::OptionKey() || !haveInternet_)
        DoSave();
    else
        DoSend();
}

// Collects the fields as they are now, hidden ones included: a report sent from the compact view
// still carries the prefilled user name and program version.
QStringList BugReporterWindow::MakeReport() const
{
    return ReportContent::makeReport({name_->text(), company_->text(), email_->text(), subject_->text(),
                                      product_->text(), classification_->currentText(),
                                      description_->toPlainText(), steps_->toPlainText(),
                                      details_->toPlainText()});
}

// Starts the post and returns at once; the outcome arrives in replyFinished. The endpoint is not
// checked here: sendAction comes this way only with haveInternet_ set, which requires that
// CheckSending accepted the address.
void BugReporterWindow::DoSend()
{
    QNetworkRequest request(delivery().endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A stalled post is aborted after this time and still ends in replyFinished, which gives the
    // button back.
    request.setTransferTimeout(delivery().transferTimeoutMs);
    // Allows one post at a time, by hand or by the countdown.
    sendButton_->setEnabled(false);
    QNetworkReply* reply = network_->post(request, ReportContent::formBody(MakeReport()));
    // The request went out on an open connection.
    connect(reply, &QNetworkReply::requestSent, this,
            [this] { status_->setText(QStringLiteral("Connected")); });
}

void BugReporterWindow::replyFinished(QNetworkReply* reply)
{
    // The reply is still emitting its signal, so it must not be deleted directly.
    reply->deleteLater();
    // Done before the outcome is known, so that each failure leaves the user another try.
    sendButton_->setEnabled(true);
    const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status code means that the server answered. It is tested before error(), because Qt
    // reports a 404, for instance, as an error too.
    if (httpStatus.isValid()) {
        const int code = httpStatus.toInt();
        status_->setText(QStringLiteral("Page Received: %1").arg(code));
        const QByteArray body = reply->read(maxReplySize);
        // Success needs both a 2xx code and a body starting with "OK" in any case. A 200 with some
        // other page, such as a login form, keeps the window and the record.
        if (code >= 200 && code < 300 && body.left(2).toUpper() == "OK")
            reportDone();
        return;
    }
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        // From now on a click saves; updateCaption changes the caption at its next tick.
        haveInternet_ = false;
        Dialogs::instance().messageBox(
            QStringLiteral("There is a problem with the internet connection. You can "
                           "now save the report and send it manually by email."));
        DoSave();
        return;
    case QNetworkReply::RemoteHostClosedError:
        status_->setText(QStringLiteral("Error: 102"));
        return;
    default:
        // Qt's own error number, for example 1 for a refused connection or 5 for a post that the
        // transfer timeout ended.
        status_->setText(QStringLiteral("Error: %1").arg(static_cast<int>(reply->error())));
    }
}

void BugReporterWindow::DoSave()
{
    const QString path =
        Dialogs::instance().saveFile(QStringLiteral("Save report"), QStringLiteral("Report.txt"),
                                     {{QStringLiteral("text"), {QStringLiteral(".txt")}}});
    // The user cancelled the file dialog: the window stays open and the record is kept.
    if (path.isEmpty())
        return;
    QByteArray report;
    // One line of UTF-8 per entry, each ended by a line feed, the last one too.
    for (const QString& line : MakeReport())
        report += line.toUtf8() + '\n';
    QString error;
    if (!SavedFile::write(path, report, &error)) {
        // The crash record stays, so the report can be made again once there is room.
        SystemLog::write(QStringLiteral("The error report could not be saved to %1: %2").arg(path, error));
        Dialogs::instance().messageBox(QStringLiteral("Failed to create text file."));
        return;
    }
    const QString address = delivery().supportAddress;
    Dialogs::instance().messageBox(
        address.isEmpty()
            ? QStringLiteral("The file was saved. Thank you.")
            : QStringLiteral("The file was saved. Please email it to %1. Thank you.").arg(address));
    reportDone();
}

// The common end of a delivered and a saved report. Accepting ends exec in the show function that
// runs the window.
void BugReporterWindow::reportDone()
{
    // The path is empty for reports that did not come from a record file, and for recent crashes,
    // whose file is already gone.
    if (!recordPath_.isEmpty())
        QFile::remove(recordPath_);
    accept();
}

namespace {
QString crashReason()
{
    return QStringLiteral(
        "This application has produced an error. Please fill this form so we can locate the bug and fix it:");
}
} // namespace

void BugReporterWindow::showCrashReport(const QString& recordPath)
{
    // Without a path the default record has an empty kind, so the window opens with no subject
    // filled in.
    showReport(recordPath.isEmpty() ? CrashRecord() : CrashRecord::read(recordPath), recordPath);
}

// Builds in memory the record that a crashed process would have left in a file. With no path
// given, reportDone has nothing to delete.
void BugReporterWindow::showExceptionReport(const QString& type, const QString& message, int errorNumber,
                                            const QString& context)
{
    CrashRecord record;
    record.kind = QStringLiteral("exception");
    record.type = type;
    record.message = message;
    record.errorNumber = QString::number(errorNumber);
    record.context = context;
    record.pid = QString::number(QCoreApplication::applicationPid());
    showReport(record, QString());
}

void BugReporterWindow::showReport(const CrashRecord& record, const QString& recordPath)
{
    BugReporterWindow window;
    window.SetClassificationBugReport();
    window.setReason(crashReason());
    // The context argument stays empty because a record brings its own.
    window.SetDetails(QString(), record, SystemFacts::collect());
    window.setRecordPath(recordPath);
    // Runs before exec, so the window may appear only after the probe's time budget has passed.
    window.CheckSending();
    window.exec();
}

void BugReporterWindow::showBugReport(const QString& context)
{
    BugReporterWindow window;
    window.SetDetails(context, {}, SystemFacts::collect());
    window.setReason(QStringLiteral("Please enter your bug report in this form:"));
    window.SetClassificationBugReport();
    window.CheckSending();
    window.exec();
}

void BugReporterWindow::showFeatureRequest(const QString& context)
{
    BugReporterWindow window;
    window.descriptionLabel_->setText(QStringLiteral("Your feature request:"));
    window.setReason(QStringLiteral("Please enter your feature request here:"));
    window.SetDetails(context, {}, SystemFacts::collect());
    window.SetClassificationFeatureRequest();
    // Must come before exec, while the countdown is running; the steps text it sets goes into the
    // report.
    window.DisableSteps();
    window.CheckSending();
    window.exec();
}

void BugReporterWindow::CheckForCrashes(const QString& context)
{
    const QString folder = FaultHandoff::crashFolder();
    if (folder.isEmpty())
        return;
    // The record path of this very process is passed over below.
    const QString own = FaultHandoff::recordPath();
    QStringList waiting;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name)) {
        const QString path = info.absoluteFilePath();
        // Links and other files that the reporter would refuse are skipped here as well.
        if (path == own || BugReporter::acceptedRecord(path).isEmpty())
            continue;
        // A reporter still showing this record runs under the pid of the crashed program.
        const qint64 pid = info.completeBaseName().section(QLatin1Char('-'), -1).toLongLong();
        // Signal 0 only asks whether the process exists. For "x-4711.crash" the pid is 4711; a
        // name without a number gives 0 and must not reach kill, where 0 means the caller's own
        // process group.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0)
            continue;
        waiting << path;
    }
    if (waiting.isEmpty())
        return;
    // The list is sorted by name, so this is the record with the highest one. Any others stay in
    // the folder for a later start.
    const QString last = waiting.last();
    // A reporter that never ran has not booked the slice of its crash.
    OpenSliceRecord::bookFromRecord(last);
    // Booking and reading both need the file, so they come before its removal; the window then
    // works from this copy.
    CrashRecord record = CrashRecord::read(last);
    record.file = QFileInfo(last).fileName();
    // Reported once at most, whatever the user does with the window.
    QFile::remove(last);
    BugReporterWindow window;
    window.SetClassificationBugReport();
    window.setReason(QStringLiteral(
        "This application crashed recently. You can send a bug report to us so we can fix it:"));
    // No record path is set on this window, as the file no longer exists. Here the caller's
    // context goes in beside the record's.
    window.SetDetails(context, record, SystemFacts::collect());
    window.CheckSending();
    window.exec();
}
