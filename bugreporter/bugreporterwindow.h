#pragma once
// The report window: the user describes what happened, looks at the details and saves or sends the report.
#include "bugreporter/reportcontent.h"
#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class BugReporterWindow : public QDialog {
    Q_OBJECT
public:
    // Where reports go. The build sets them (all empty by default: nothing is sent, reports are saved).
    struct Delivery {
        QUrl endpoint;                 // https, or http to 127.0.0.1 only
        QStringList probeHosts;        // five names; three must resolve before sending is offered
        QString supportAddress;        // named in the message after saving
        int probeBudgetMs = 3000;      // all probes together
        int transferTimeoutMs = 30000; // one post
    };
    static Delivery& delivery();

    // Host-name look-up for the reachability probe; tests install one that answers from a list.
    class Resolver {
    public:
        virtual ~Resolver() = default;
        // Calls done(true) when the name resolves, done(false) when not; may never call it.
        virtual void lookup(const QString& host, QObject* context, std::function<void(bool)> done) = 0;
    };
    // nullptr restores the look-up over the network.
    static void installResolver(std::unique_ptr<Resolver> resolver);

    static constexpr int compactHeight = 414;
    static constexpr int detailsHeight = 812;
    static constexpr int detailsFieldHeight = 156;
    static constexpr int minDetailsFieldHeight = 60;
    static constexpr int statusTop = 772;

    explicit BugReporterWindow(QWidget* parent = nullptr);
    ~BugReporterWindow() override;

    void SetClassificationBugReport();
    void SetClassificationFeatureRequest();
    void DisableSteps();
    void setReason(const QString& text);
    // Fills the details from the machine and the record; with a record of a failure also the subject.
    void SetDetails(const QString& context, const CrashRecord& record, const SystemFacts& facts);
    // Probes the network (3 s at most) and sets the send button's caption.
    void CheckSending();
    QStringList MakeReport() const;
    void DoSend();
    void DoSave();
    bool haveInternet() const { return haveInternet_; }
    // The crash record this window reports; it is deleted once the report was delivered or saved.
    void setRecordPath(const QString& path) { recordPath_ = path; }

    // The report of a crashed process, from its record (an empty path: a report without record).
    static void showCrashReport(const QString& recordPath);
    // The report of an exception in this process, when no crash record can be written.
    static void showExceptionReport(const QString& type, const QString& message, int errorNumber,
                                    const QString& context);
    static void showBugReport(const QString& context);
    static void CheckForCrashes(const QString& context);
    static void showFeatureRequest(const QString& context);

private:
    static void showReport(const CrashRecord& record, const QString& recordPath);
    void sendAction();
    void updateCaption();
    void stopAutoSend();
    void autoSendTick();
    void setDetailsShown(bool shown);
    void replyFinished(QNetworkReply* reply);
    void reportDone();

    QLabel* status_;
    QLineEdit* name_;
    QLabel* labelName_;
    QLineEdit* company_;
    QLineEdit* email_;
    QPlainTextEdit* description_;
    QLabel* descriptionLabel_;
    QLineEdit* subject_;
    QLineEdit* product_;
    QLabel* stepLabel_;
    QPlainTextEdit* steps_;
    QPushButton* sendButton_;
    QPushButton* cancelButton_;
    QCheckBox* checkDetails_;
    QPlainTextEdit* details_;
    QComboBox* classification_;
    QLabel* reason_;
    QLabel* countdown_;
    QTimer* timer1_;
    QTimer* autoSendTimer_;
    QNetworkAccessManager* network_;
    int secondsLeft_ = 10;
    bool haveInternet_ = false;
    QString recordPath_;
};
