// The report window: its layout, the automatic push, the send button's caption, the post and the save.
#include "bugreporter/bugreporter.h"
#include "bugreporter/bugreporterwindow.h"
#include "framework/menus.h"
#include "fullfolder.h"
#include "tempdir.h"
#include "testdoubles.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {
// Answers from a fixed set of names, at once; names in `silent` never answer.
class ListResolver : public BugReporterWindow::Resolver {
public:
    // A name in neither set is answered with false, which is how a failed lookup is played.
    ListResolver(std::set<QString> known, std::set<QString> silent = {})
        : known_(std::move(known)), silent_(std::move(silent))
    {
    }
    void lookup(const QString& host, QObject* context, std::function<void(bool)> done) override
    {
        // Returning without calling done plays a lookup that hangs. This check comes first, so a
        // name in both sets stays silent.
        if (silent_.count(host))
            return;
        // The answer comes from the event loop and not from inside lookup(), and it is dropped if
        // the context is destroyed first. The result is worked out before the timer starts, so the
        // callback does not need the resolver any more.
        QTimer::singleShot(0, context, [done, ok = known_.count(host) > 0] { done(ok); });
    }

private:
    std::set<QString> known_, silent_;
};

// A web server of our own on the loopback interface: records one request and answers as told.
class ReportServer : public QObject {
public:
    enum class Answer { Reply, Close, Silence };
    ReportServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back from the listening
        // server.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            socket->setParent(this);
            // One buffer for each connection, because a request can arrive in several pieces. The
            // lambda shares its ownership, so it lives as long as the signal connection.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { read(socket, *buffer); });
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/cgi-bin/bugreporter.php").arg(server_.serverPort()));
    }
    // Set by a test before it sends; read() looks at them only once a request is complete.
    Answer answer = Answer::Reply;
    QByteArray reply;
    QByteArray request;
    int requests = 0;

private:
    // A client whose connection was closed may send its request again: the last one counts.
    void read(QTcpSocket* socket, QByteArray& buffer)
    {
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const qsizetype lengthAt = buffer.toLower().indexOf("content-length: ");
        // The name is searched in a lower-case copy, whose positions are the same as in the
        // original. 16 is the length of "content-length: ", so "Content-Length: 42" yields 42; a
        // request without the header counts as having no body.
        const qsizetype length = lengthAt < 0 ? 0 : buffer.mid(lengthAt + 16).split('\r').first().toLongLong();
        // The 4 is the blank line's "\r\n\r\n". Until the whole body has arrived the buffer is
        // kept and the next piece is awaited.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request = buffer;
        buffer.clear();
        ++requests;
        // Silence matches neither branch: the request is counted, and the connection stays open
        // without an answer.
        if (answer == Answer::Close)
            socket->close();
        else if (answer == Answer::Reply) {
            // disconnectFromHost() waits until the written bytes have gone out, so the reply is
            // not cut off.
            socket->write(reply);
            socket->disconnectFromHost();
        }
    }
    QTcpServer server_;
};

// The content length is taken from the body. Text in extra must be complete header lines, each
// with its own "\r\n", because the blank line follows directly.
QByteArray httpReply(int status, const QByteArray& body, const QByteArray& extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Three of these five have to resolve before the window offers to send; the caption test shows two
// falling short.
const QStringList fiveProbes{"a.example", "b.example", "c.example", "d.example", "e.example"};

// The delivery settings and the resolver are static and shared by all windows. The fixture saves
// the settings, points them at its own server and puts them back, so that one test does not change
// the next. Tests adjust single settings before they create their window.
class BugReporterWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = BugReporterWindow::delivery();
        BugReporterWindow::delivery() = {server.url(), fiveProbes, QString(), 3000, 30000};
        // Three of the five probes resolve, just enough for sending, so a test that wants no
        // network has to install another resolver.
        BugReporterWindow::installResolver(
            std::make_unique<ListResolver>(std::set<QString>{"a.example", "b.example", "c.example"}));
    }
    void TearDown() override
    {
        BugReporterWindow::delivery() = saved_;
        BugReporterWindow::installResolver(nullptr);
        // Ends the simulated key state, which would otherwise reach into later tests.
        Keyboard::setOptionKeyForTesting(std::nullopt);
    }
    // Finds a child by type and object name, so the names given to the controls are part of what
    // these tests fix. A missing one is reported by its name.
    template <typename W>
    W* control(BugReporterWindow& window, const char* name)
    {
        W* found = window.findChild<W*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Writes the record anew under the same path each time. The cases below call it for each
    // window, since a report that was delivered or saved removes the file. The file is closed on
    // return, so the content is on disk before the window gets the path.
    QString record(const QByteArray& content = "Kind: signal\nSignal: 11\n")
    {
        const QString path = home.path() + "/r.crash";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    TestHome home;
    SeamGuard seams;
    // As a member it is already listening when SetUp() asks for its address.
    ReportServer server;

private:
    BugReporterWindow::Delivery saved_;
};

TEST_F(BugReporterWindowTest, CompactAndDetailViews)
{
    BugReporterWindow window;
    window.SetClassificationBugReport();
    EXPECT_EQ(window.windowTitle(), "BugReporter");
    EXPECT_EQ(window.size(), QSize(500, 414));
    const std::pair<const char*, const char*> labels[] = {
        {"LabelName", "Your name:"},         {"StaticText2", "Your Company:"},
        {"StaticText3", "Your email address:"}, {"StaticText4", "Description:"},
        {"StaticText5", "Short description:"}, {"StaticText6", "Product:"},
        {"StepLabel", "Steps to reproduce:"}, {"StaticText7", "Classification:"},
        {"Reason", "Reason..."},
    };
    for (const auto& [name, text] : labels)
        EXPECT_EQ(control<QLabel>(window, name)->text(), text) << name;
    EXPECT_EQ(control<QPushButton>(window, "CancelButton")->text(), "Cancel");
    EXPECT_EQ(control<QCheckBox>(window, "CheckDetails")->text(), "Show details");
    EXPECT_EQ(control<QPushButton>(window, "SendButton")->geometry(), QRect(385, 374, 95, 20));
    EXPECT_EQ(control<QPlainTextEdit>(window, "iDetails")->geometry(), QRect(20, 604, 460, 156));
    auto* classification = control<QComboBox>(window, "iClassification");
    QStringList rows;
    // The order counts as well as the text: other code selects rows by index, for example 2 for
    // "Crash".
    for (int i = 0; i < classification->count(); ++i)
        rows << classification->itemText(i);
    EXPECT_EQ(rows, QStringList({"", "not set", "Crash", "Application freezed", "Data loss", "Security Problem",
                                 "Performance", "User Interface", "Usability", "Bug", "Important Bug"}));
    EXPECT_EQ(classification->currentIndex(), 0);

    window.show();
    control<QCheckBox>(window, "CheckDetails")->click();
    // 812 high where the screen has room; on this 800-pixel screen the details field gives way so that the
    // whole window, status line included, stays on the screen.
    const QRect available = window.screen()->availableGeometry();
    // Title bar and borders are known only once the window is shown. With 800 pixels available and
    // a frame of 30, the expected height is min(812, 770) = 770.
    const int frame = window.frameGeometry().height() - window.height();
    EXPECT_EQ(window.height(), std::min(812, available.height() - frame));
    EXPECT_LE(window.frameGeometry().height(), available.height());
    EXPECT_GT(window.height(), 700);
    auto* status = control<QLabel>(window, "Status");
    EXPECT_LE(status->geometry().bottom(), window.height());
    EXPECT_GT(status->geometry().top(), control<QPlainTextEdit>(window, "iDetails")->geometry().bottom());
    // isVisible() is true only when the parents are shown too, so this needs the show() above.
    for (const char* name : {"iDetails", "iName", "iCompany", "iSubject", "iProduct", "iClassification", "iEmail",
                             "LabelName"})
        EXPECT_TRUE(window.findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    control<QCheckBox>(window, "CheckDetails")->click();
    EXPECT_EQ(window.height(), 414);
    EXPECT_FALSE(control<QPlainTextEdit>(window, "iDetails")->isVisible());
}

// The sender's data set through the shared setters fills every new window; custom data ends the details.
TEST_F(BugReporterWindowTest, SharedSenderDataAndCustomData)
{
    // The sender's data is static, so it is cleared in a destructor, which also runs when an
    // ASSERT leaves the test early.
    struct Reset {
        ~Reset()
        {
            BugReporter::SetCompanyName({}, false);
            BugReporter::SetEmailAddress({}, false);
            BugReporter::SetCustomData({});
        }
    } reset;
    {
        // Built before any data is set: empty and editable is the starting state.
        BugReporterWindow plain;
        EXPECT_EQ(control<QLineEdit>(plain, "iCompany")->text(), "");
        EXPECT_FALSE(control<QLineEdit>(plain, "iCompany")->isReadOnly());
        EXPECT_EQ(control<QLineEdit>(plain, "iEmail")->text(), "");
    }
    // The flag decides whether the user may change the prefilled field: true makes the company
    // read-only, false leaves the address editable.
    BugReporter::SetCompanyName("Muster & Söhne", true);
    BugReporter::SetEmailAddress("anna@example.org", false);
    BugReporter::SetCustomData("Lizenz 42");
    BugReporterWindow window;
    EXPECT_EQ(control<QLineEdit>(window, "iCompany")->text(), "Muster & Söhne");
    EXPECT_TRUE(control<QLineEdit>(window, "iCompany")->isReadOnly());
    EXPECT_EQ(control<QLineEdit>(window, "iEmail")->text(), "anna@example.org");
    EXPECT_FALSE(control<QLineEdit>(window, "iEmail")->isReadOnly());
    CrashRecord recent = CrashRecord::parse("Kind: signal\nSignal: 11\n");
    // parse() gets only the text, so the file name is filled in by hand; it shows up in the
    // "Crashreport:" line.
    recent.file = "20261217-093000-4242.crash";
    window.SetDetails({}, recent, SystemFacts::collect());
    const QStringList report = window.MakeReport();
    EXPECT_TRUE(report.contains("Company: Muster & Söhne"));
    EXPECT_TRUE(report.contains("Email: anna@example.org"));
    const QStringList details = control<QPlainTextEdit>(window, "iDetails")->toPlainText().split('\n');
    ASSERT_GE(details.size(), 6);
    // Compares only the tail, since the lines before it depend on the machine. The last empty
    // entry comes from the line break after the custom data.
    EXPECT_EQ(details.mid(details.size() - 6),
              QStringList({"Crashreport: 20261217-093000-4242.crash", "",
                           "Just a test for the application state", "", "Lizenz 42", ""}));
}

TEST_F(BugReporterWindowTest, WhatStopsTheAutomaticPush)
{
    struct Case {
        const char* name;
        std::function<void(BugReporterWindow&)> act;
        bool stops;
    };
    const Case cases[] = {
        {"typing a description",
         [](BugReporterWindow& w) { QTest::keyClick(w.findChild<QPlainTextEdit*>("iDescription"), Qt::Key_A); },
         true},
        {"typing a step",
         [](BugReporterWindow& w) { QTest::keyClick(w.findChild<QPlainTextEdit*>("iSteps"), Qt::Key_A); }, true},
        {"details on and off",
         [](BugReporterWindow& w) {
             // Two clicks bring the view back to where it was, yet the push stays stopped: having
             // touched the details is what counts, not whether they are open.
             w.findChild<QCheckBox*>("CheckDetails")->click();
             w.findChild<QCheckBox*>("CheckDetails")->click();
         },
         true},
        {"name", [](BugReporterWindow& w) { w.findChild<QLineEdit*>("iName")->setText("x"); }, false},
        {"company", [](BugReporterWindow& w) { w.findChild<QLineEdit*>("iCompany")->setText("x"); }, false},
        {"email", [](BugReporterWindow& w) { w.findChild<QLineEdit*>("iEmail")->setText("x"); }, false},
        {"subject", [](BugReporterWindow& w) { w.findChild<QLineEdit*>("iSubject")->setText("x"); }, false},
        {"product", [](BugReporterWindow& w) { w.findChild<QLineEdit*>("iProduct")->setText("x"); }, false},
        {"classification",
         [](BugReporterWindow& w) { w.findChild<QComboBox*>("iClassification")->setCurrentIndex(2); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new window for each case, because a push once stopped would hide what the next action
        // does.
        BugReporterWindow window;
        window.SetClassificationBugReport();
        window.CheckSending();
        window.show();
        // Shows that the countdown was running before the action; otherwise a stopped timer would
        // prove nothing.
        EXPECT_TRUE(window.findChild<QLabel*>("Countdown")->isVisible());
        test.act(window);
        EXPECT_EQ(!window.findChild<QTimer*>("AutoSendTimer")->isActive(), test.stops);
        EXPECT_EQ(!window.findChild<QLabel*>("Countdown")->isVisible(), test.stops);
    }
}

TEST_F(BugReporterWindowTest, AutomaticPushWithoutNetworkOpensTheSaveDialog)
{
    // No name resolves, so the automatic push has nowhere to send and turns to the save instead,
    // without showing a countdown.
    BugReporterWindow::installResolver(std::make_unique<ListResolver>(std::set<QString>{}));
    BugReporterWindow window;
    window.CheckSending();
    window.show();
    EXPECT_FALSE(window.findChild<QLabel*>("Countdown")->isVisible());
    // The limit leaves room for the automatic delay; the check passes as soon as the dialog has
    // been asked for.
    QTRY_COMPARE_WITH_TIMEOUT(seams.dialogs->chooserTitles.size(), 1, 12000);
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(window.isVisible()); // the save was cancelled: the window waits
}

TEST_F(BugReporterWindowTest, CaptionFollowsProbesAndTheOptionKey)
{
    struct Case {
        std::set<QString> known;
        std::set<QString> silent;
        QUrl endpoint;
        QString caption;
    };
    const Case cases[] = {
        {{"a.example", "b.example", "c.example"}, {}, server.url(), "Send"},
        {{"a.example", "b.example"}, {}, server.url(), "Save..."},
        // Names that never answer count as unresolved once the budget is spent.
        {{"a.example", "b.example"}, {"c.example", "d.example"}, server.url(), "Save..."},
        {{"a.example", "b.example", "c.example"}, {"d.example", "e.example"}, server.url(), "Send"},
        // Reports travel in clear only to this machine.
        {{"a.example", "b.example", "c.example"}, {}, QUrl("http://reports.example/cgi-bin/bugreporter.php"),
         "Save..."},
        {{"a.example", "b.example", "c.example"}, {}, QUrl(), "Save..."},
    };
    // With silent names the check waits until this budget is spent, so a short one keeps those
    // cases quick.
    BugReporterWindow::delivery().probeBudgetMs = 300;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.caption.toStdString() + " " + test.endpoint.toString().toStdString());
        BugReporterWindow::delivery().endpoint = test.endpoint;
        // Endpoint and resolver are in place before the window exists, and each case gets a window
        // that has not probed yet.
        BugReporterWindow::installResolver(std::make_unique<ListResolver>(test.known, test.silent));
        BugReporterWindow window;
        window.CheckSending();
        // The caption is read without running the event loop here, although the resolver answers
        // from a timer: CheckSending() itself has to wait for the probes before it returns.
        EXPECT_EQ(window.findChild<QPushButton*>("SendButton")->text(), test.caption);
    }

    BugReporterWindow::delivery().endpoint = server.url();
    BugReporterWindow::installResolver(
        std::make_unique<ListResolver>(std::set<QString>{"a.example", "b.example", "c.example"}));
    BugReporterWindow window;
    window.CheckSending();
    auto* button = window.findChild<QPushButton*>("SendButton");
    // Nothing tells the window about the key, so it has to notice the change by itself within the
    // time allowed.
    Keyboard::setOptionKeyForTesting(true);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Save..."), 700);
    Keyboard::setOptionKeyForTesting(false);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Send"), 700);
    // Held while clicking: saved, not sent.
    Keyboard::setOptionKeyForTesting(true);
    button->click();
    // Checked straight after the click: the save dialog is asked for within click() itself.
    EXPECT_EQ(seams.dialogs->chooserTitles.size(), 1);
    EXPECT_EQ(server.requests, 0);
}

TEST_F(BugReporterWindowTest, ThePostAndWhatItsReplyDoes)
{
    struct Case {
        const char* name;
        ReportServer::Answer answer;
        QByteArray reply;
        bool closes;
        QString status;
    };
    // The window closes only on status 200 with a body that starts with "OK" in upper or lower
    // case. "500 OK" fails on the status and "Error" on the body. The 302 has a fitting body and a
    // target, but it is not followed and counts as a failure.
    const Case cases[] = {
        {"OK", ReportServer::Answer::Reply, httpReply(200, "OK"), true, "Page Received: 200"},
        {"ok", ReportServer::Answer::Reply, httpReply(200, "ok"), true, "Page Received: 200"},
        {"OK, thanks", ReportServer::Answer::Reply, httpReply(200, "OK, thanks"), true, "Page Received: 200"},
        {"Error", ReportServer::Answer::Reply, httpReply(200, "Error"), false, "Page Received: 200"},
        {"500 OK", ReportServer::Answer::Reply, httpReply(500, "OK"), false, "Page Received: 500"},
        {"302", ReportServer::Answer::Reply, httpReply(302, "OK", "Location: http://127.0.0.1:1/\r\n"), false,
         "Page Received: 302"},
        {"closed", ReportServer::Answer::Close, {}, false, "Error: 102"},
        {"silence", ReportServer::Answer::Silence, {}, false, "Error: 5"},
    };
    // Short enough for the silent case to end soon, yet longer than the 450 ms in which
    // "Connected" must be seen below.
    BugReporterWindow::delivery().transferTimeoutMs = 500;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.answer = test.answer;
        server.reply = test.reply;
        // The server is shared by the cases; without this a request left from the case before
        // could pass for the new one.
        server.request.clear();
        const QString path = record();
        BugReporterWindow window;
        window.setRecordPath(path);
        window.CheckSending();
        window.findChild<QLineEdit*>("iName")->setText("Anna + Ben & Co");
        window.show();
        // Counts the closing of the dialog, which must happen exactly once on success and not at
        // all on failure.
        QSignalSpy finished(&window, &QDialog::finished);
        auto* button = window.findChild<QPushButton*>("SendButton");
        button->click();
        // Locked while the post is under way, so a second click cannot send the report twice;
        // after a failure it is enabled again for another try.
        EXPECT_FALSE(button->isEnabled());
        auto* status = window.findChild<QLabel*>("Status");
        // A post that went out on an open connection says so until its outcome arrives.
        if (test.answer == ReportServer::Answer::Silence)
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Connected"), 450);
        // "Connected" is only a state on the way, so the wait goes on until an outcome replaces
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty() && status->text() != "Connected", 5000);
        EXPECT_EQ(status->text(), test.status);
        EXPECT_EQ(finished.size(), test.closes ? 1 : 0);
        EXPECT_EQ(window.isVisible(), !test.closes);
        // The crash record goes only when the server has accepted the report; after a failure it
        // is still there for another try.
        EXPECT_EQ(QFile::exists(path), !test.closes);
        if (!test.closes) {
            EXPECT_TRUE(button->isEnabled());
        }
        EXPECT_TRUE(server.request.startsWith("POST /cgi-bin/bugreporter.php HTTP/1.1\r\n"));
        EXPECT_TRUE(server.request.toLower().contains("content-type: application/x-www-form-urlencoded\r\n"));
        const QByteArray body = server.request.mid(server.request.indexOf("\r\n\r\n") + 4);
        // The report is built again here after the post, so MakeReport() must give the same lines
        // for unchanged fields.
        EXPECT_EQ(body, ReportContent::formBody(window.MakeReport()));
        // The whole report travels as the one field "text". A bare "&" in the name would end that
        // field and a bare "+" would be read as a space, so they become %26 and %2B; a space is
        // %20 and a line break %0A.
        EXPECT_TRUE(body.startsWith("text=Name%3A%20Anna%20%2B%20Ben%20%26%20Co%0ACompany"));
    }
}

TEST_F(BugReporterWindowTest, UnresolvableEndpointOffersTheSave)
{
    // The top-level name .invalid is reserved and does not resolve. The probes still succeed
    // through the installed resolver, so the failure shows only when the post is tried.
    BugReporterWindow::delivery().endpoint = QUrl("https://no-such-host.invalid/cgi-bin/bugreporter.php");
    BugReporterWindow window;
    window.CheckSending();
    ASSERT_TRUE(window.haveInternet());
    window.DoSend();
    QTRY_COMPARE_WITH_TIMEOUT(seams.dialogs->chooserTitles.size(), 1, 10000);
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"There is a problem with the internet connection. You can now save the report and send "
                           "it manually by email."}));
    // The failed post overrides the result of the probes.
    EXPECT_FALSE(window.haveInternet());
}

TEST_F(BugReporterWindowTest, SaveCancelledFailedAndDone)
{
    struct Case {
        const char* name;
        QString target;
        QString supportAddress;
        QStringList messages;
        bool saved;
    };
    // An empty target plays the cancelled dialog, which leads to no message. The "missing" folder
    // does not exist, so creating the file there fails.
    const Case cases[] = {
        {"cancelled", QString(), QString(), {}, false},
        {"failed", home.path() + "/missing/Report.txt", QString(), {"Failed to create text file."}, false},
        {"done", home.path() + "/Report.txt", QString(), {"The file was saved. Thank you."}, true},
        {"done with address", home.path() + "/Report2.txt", "help@example.org",
         {"The file was saved. Please email it to help@example.org. Thank you."}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BugReporterWindow::delivery().supportAddress = test.supportAddress;
        seams.dialogs->messages.clear();
        seams.dialogs->paths = {test.target};
        const QString path = record();
        BugReporterWindow window;
        window.setRecordPath(path);
        window.show();
        // A letter outside ASCII and a Windows line ending test the encoding and the line breaks
        // of the saved file.
        window.findChild<QPlainTextEdit*>("iDescription")->setPlainText("ä\r\nzwei");
        window.DoSave();
        EXPECT_EQ(seams.dialogs->messages, test.messages);
        EXPECT_EQ(window.isVisible(), !test.saved);
        // As with sending, the record is removed only after the report was saved; a cancelled or
        // failed save keeps it.
        EXPECT_EQ(QFile::exists(path), !test.saved);
        if (test.saved) {
            QFile file(test.target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The file is UTF-8, with a single "\n" between the lines and one at the end. It is
            // opened without text mode, so no line ending is translated on reading.
            EXPECT_EQ(QString::fromUtf8(file.readAll()), window.MakeReport().join('\n') + '\n');
        }
    }
}
// On a full disk a report is not "saved": the user is told, the old file stays, and the crash record is kept
// for another try.
TEST_F(BugReporterWindowTest, AReportThatDoesNotFitOnTheDiskKeepsTheRecord)
{
    // Where such a folder cannot be set up, the test is skipped with the reason and does not fail.
    FullFolder full;
    if (!full.ready())
        GTEST_SKIP() << full.reason().toStdString();
    ASSERT_TRUE(full.putBeforeFilling("Report.txt", "an older report\n"));
    // One target replaces an existing file, the other would be new; both have to fail in the same
    // way for the user.
    for (const QString& target : {full.path() + "/Report.txt", full.path() + "/Neu.txt"}) {
        SCOPED_TRACE(target.toStdString());
        seams.dialogs->messages.clear();
        seams.dialogs->paths = {target};
        const QString path = record();
        BugReporterWindow window;
        window.setRecordPath(path);
        window.show();
        window.DoSave();
        EXPECT_EQ(seams.dialogs->messages, QStringList{"Failed to create text file."});
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(QFile::exists(path));
    }
    // The failed save must not have touched the older report, neither emptied nor shortened it.
    QFile old(full.path() + "/Report.txt");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "an older report\n");
    // Nor may a failed save leave an empty or partial new file behind.
    EXPECT_FALSE(QFile::exists(full.path() + "/Neu.txt"));
}

} // namespace
