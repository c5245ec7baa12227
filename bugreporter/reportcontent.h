#pragma once
// What an error report says: the crash record left by the failed process, the facts of this machine, the
// detail lines built from both, the report's lines and the form body that carries them. No window here.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// A crash record as the fault hand-off wrote it. Missing fields stay empty ("n/a" in the report).
struct CrashRecord {
    QString kind; // "signal" or "exception"
    int signal = 0;
    QString code;
    QString address;
    QString type;
    QString message;
    QString errorNumber;
    QString context;
    QString pid;
    QString commandLine;
    QString residentSize;
    QStringList frames;
    QString file; // the record's file name when it is reported as a recent crash

    // Reads at most 64 KB; a missing or garbled file gives an empty record.
    static CrashRecord read(const QString& path);
    static CrashRecord parse(const QByteArray& text);
    // "Unhandled Signal 11 on Linux", "Unhandled NilObjectException"; "" when the record says nothing.
    QString subject() const;
};

// Facts of the machine and the program that the report shows; collected by collect(), fixed in tests.
struct SystemFacts {
    QDateTime now;
    QString executablePath; // empty: the executable lines are left out
    qint64 executableSize = 0;
    QDateTime executableModified;
    std::optional<QDateTime> executableBorn; // statx birth time when the file system keeps one
    QString version;
    QString userName;
    QString computerName;
    QString osName;
    QString osVersion;
    qint64 physicalRam = 0;
    int processorCount = 0;
    struct Interface {
        QString ip, mac, mask;
    };
    QList<Interface> interfaces;

    static SystemFacts collect();
};

namespace ReportContent {
// The class name of an exception as the report names it.
QString GetExceptionName(const std::exception& e);
// "n/a" for no date, else "yyyy-MM-dd HH:mm:ss" in local time.
QString DateString(const std::optional<QDateTime>& date);
// The detail lines of a report; each is also written to the system log.
QStringList detailLines(const SystemFacts& facts, const CrashRecord& record, const QString& context);

struct Fields {
    QString name, company, email, subject, product, classification, description, steps, details;
};
// The report proper: the fields, then description, steps and details split at any line end.
QStringList makeReport(const Fields& fields);
// "text=" and the report's lines joined by LF, percent-encoded as a form needs it.
QByteArray formBody(const QStringList& lines);
} // namespace ReportContent
