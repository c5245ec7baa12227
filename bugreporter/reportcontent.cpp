/*
 * Turns a crash record and the facts of the machine into the text of an error report.
 * CrashRecord::read parses the "Key: value" lines that the fault hand-off wrote,
 * SystemFacts::collect asks the running system, and detailLines merges both into lines, logging
 * them on the way. makeReport then sets the entered fields before the description, steps and
 * details, and formBody encodes the result. No state is kept here between calls: the pieces are
 * passed on as plain values.
 */
#include "bugreporter/reportcontent.h"
#include "bugreporter/bugreporter.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "platform/userinfo.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSysInfo>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 maxRecordSize = 64 * 1024;

QString orNotAvailable(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("n/a") : text;
}

// "123456 kB" from /proc becomes bytes; anything else is not a figure.
QString bytesOfResidentSize(const QString& text)
{
    // The unit must follow the number: "123456 kB" gives 126418944. An empty text has no parts,
    // value(0) is then an empty string, the conversion fails and the result is "n/a".
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = false;
    const quint64 kilobytes = parts.value(0).toULongLong(&ok);
    if (!ok || parts.value(1) != QLatin1String("kB"))
        return QStringLiteral("n/a");
    return QString::number(kilobytes * 1024);
}

std::optional<QDateTime> birthTime(const QString& path)
{
    struct statx info {};
    // statx can succeed on a file system that keeps no birth time, so the returned mask has to be
    // checked as well before stx_btime is used.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &info) != 0 ||
        !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(info.stx_btime.tv_sec);
}
} // namespace

CrashRecord CrashRecord::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A longer record is cut at the limit. The backtrace is written last, so the cut costs the end
    // of the frames before it costs the fields ahead of them.
    return parse(file.read(maxRecordSize));
}

CrashRecord CrashRecord::parse(const QByteArray& text)
{
    CrashRecord record;
    bool inFrames = false;
    // Undoes the escaping by which handOffException keeps a message or context on one line:
    // backslash and n become a real line end again.
    const auto unescape = [](QString value) {
        return value.replace(QLatin1String("\\n"), QLatin1String("\n"))
            .replace(QLatin1String("\\r"), QLatin1String("\r"));
    };
    // Reads line by line in two states: fields first, then frames. A key without a branch below is
    // dropped, and of a repeated key the last value stays.
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // There is no way back from the frames to the fields, so a frame containing ": " is never
        // taken for a field. The note about an abandoned trace ends up among the frames too.
        if (inFrames) {
            if (!line.isEmpty())
                record.frames << line;
            continue;
        }
        if (line == QLatin1String("Backtrace:")) {
            inFrames = true;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        // Skips lines without a separator (-1) and lines with nothing before it (0). Only the
        // first ": " splits, so "Message: a: b" keeps "a: b" as its value.
        if (colon <= 0)
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 2);
        if (key == QLatin1String("Kind"))
            record.kind = value;
        else if (key == QLatin1String("Signal"))
            record.signal = value.toInt();
        else if (key == QLatin1String("Code"))
            record.code = value;
        else if (key == QLatin1String("Address"))
            record.address = value;
        else if (key == QLatin1String("Type"))
            record.type = value;
        else if (key == QLatin1String("Message"))
            record.message = unescape(value);
        else if (key == QLatin1String("ErrorNumber"))
            record.errorNumber = value;
        else if (key == QLatin1String("Context"))
            record.context = unescape(value);
        else if (key == QLatin1String("Pid"))
            record.pid = value;
        else if (key == QLatin1String("CommandLine"))
            record.commandLine = value;
        else if (key == QLatin1String("VmRSS"))
            record.residentSize = value;
    }
    // toInt gives 0 for a missing or unreadable number. Clearing the kind makes subject() empty
    // and lets detailLines leave out the signal lines and the frames.
    if (record.kind == QLatin1String("signal") && record.signal <= 0)
        record.kind.clear();
    return record;
}

QString CrashRecord::subject() const
{
    if (kind == QLatin1String("signal"))
        return QStringLiteral("Unhandled Signal %1 on Linux").arg(signal);
    if (kind == QLatin1String("exception"))
        return QStringLiteral("Unhandled ") + orNotAvailable(type);
    return {};
}

// Describes the process that calls it, not the crashed one; the command line and memory size of
// the latter come from its record.
SystemFacts SystemFacts::collect()
{
    SystemFacts facts;
    facts.now = QDateTime::currentDateTime();
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // When no file is found at the program's path, executablePath stays empty, which detailLines
    // takes as the sign to omit the whole executable block.
    if (executable.exists()) {
        facts.executablePath = executable.absoluteFilePath();
        facts.executableSize = executable.size();
        facts.executableModified = executable.lastModified();
        facts.executableBorn = birthTime(facts.executablePath);
    }
    facts.version = QCoreApplication::applicationVersion();
    facts.userName = UserInfo::userName();
    facts.computerName = QSysInfo::machineHostName();
    facts.osName = QSysInfo::productType();
    facts.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() +
                      QStringLiteral(")");
    // Widened before the multiplication, so that the product does not overflow where long has 32
    // bits.
    facts.physicalRam = static_cast<qint64>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    facts.processorCount = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        // Only the first address of an interface is reported. One without addresses yields a
        // default entry and still gets its place in the list.
        const QNetworkAddressEntry entry = entries.value(0);
        facts.interfaces.append(
            {entry.ip().toString(), interface.hardwareAddress(), entry.netmask().toString()});
    }
    return facts;
}

QString ReportContent::GetExceptionName(const std::exception& e)
{
    // Subclasses before their bases, so the more specific name wins.
    if (dynamic_cast<const IllegalCastException*>(&e))
        return QStringLiteral("IllegalCastException");
    if (dynamic_cast<const NilObjectException*>(&e))
        return QStringLiteral("NilObjectException");
    if (dynamic_cast<const StackOverflowException*>(&e))
        return QStringLiteral("StackOverflowException");
    if (dynamic_cast<const OutOfBoundsException*>(&e))
        return QStringLiteral("OutOfBoundsException");
    // The standard allocation failure shares the name of the framework's own exception.
    if (dynamic_cast<const OutOfMemoryException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("OutOfMemoryException");
    if (dynamic_cast<const TypeMismatchException*>(&e))
        return QStringLiteral("TypeMismatchException");
    if (dynamic_cast<const UnsupportedFormatException*>(&e))
        return QStringLiteral("UnsupportedFormatException");
    // Whatever matched none of the tests above ends here, a plain std::runtime_error included.
    return QStringLiteral("RuntimeException");
}

QString ReportContent::DateString(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return QStringLiteral("n/a");
    return date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList ReportContent::detailLines(const SystemFacts& facts, const CrashRecord& record,
                                       const QString& context)
{
    QStringList lines;
    // Keeps the log and the returned list in step; add({}) makes the blank line between blocks.
    // Each call of detailLines logs everything again.
    const auto add = [&lines](const QString& line) {
        SystemLog::write(line, SystemLog::Level::Error);
        lines << line;
    };
    add(QStringLiteral("Current date: ") + DateString(facts.now));
    add({});
    if (!facts.executablePath.isEmpty()) {
        add(QStringLiteral("Executable Name: ") + QFileInfo(facts.executablePath).fileName());
        add(QStringLiteral("Executable Path: ") + facts.executablePath);
        add(QStringLiteral("Executable Size: ") + QString::number(facts.executableSize));
        add(QStringLiteral("Executable Modification Date: ") + DateString(facts.executableModified));
        add(QStringLiteral("Executable Creation Date: ") + DateString(facts.executableBorn));
        add({});
    }
    QStringList numbers = facts.version.split(QLatin1Char('.'));
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    add(QStringLiteral("Version: ") + numbers.mid(0, 4).join(QLatin1Char('.')));
    add(QStringLiteral("Long Version: ") + facts.version);
    add(QStringLiteral("Short Version: ") + facts.version);
    add(QStringLiteral("Package Info: APPLKalT"));
    add({});
    add(QStringLiteral("User name: ") + facts.userName);
    add(QStringLiteral("Computer name: ") + facts.computerName);
    add(QStringLiteral("OS Name: ") + facts.osName);
    add(QStringLiteral("OS Version: ") + facts.osVersion);
    add(QStringLiteral("PhysicalRAM: ") + QString::number(facts.physicalRam));
    add(QStringLiteral("ProcessorCount: ") + QString::number(facts.processorCount));
    add(QStringLiteral("CommandLine: ") + orNotAvailable(record.commandLine));
    add(QStringLiteral("Runtime.MemoryUsed: ") + bytesOfResidentSize(record.residentSize));
    add(QStringLiteral("Runtime.ObjectCount: n/a"));
    add(QStringLiteral("Network Inteface count: ") + QString::number(facts.interfaces.size()));
    for (const SystemFacts::Interface& interface : facts.interfaces) {
        add(QStringLiteral("IPAddress: ") + interface.ip);
        add(QStringLiteral("MACAddress: ") + interface.mac);
        add(QStringLiteral("SubnetMask: ") + interface.mask);
    }
    add({});
    // The caller's context wins; the one from the record serves only when none is given.
    add(QStringLiteral("Context: ") + (context.isEmpty() ? record.context : context));
    add({});
    if (record.kind == QLatin1String("exception")) {
        add(QStringLiteral("Type: ") + orNotAvailable(record.type));
        add(QStringLiteral("Message: ") + record.message);
        add(QStringLiteral("Error Number: ") + orNotAvailable(record.errorNumber));
        add({});
    } else if (record.kind == QLatin1String("signal")) {
        add(QStringLiteral("Signal: %1").arg(record.signal));
        add(QStringLiteral("Code: ") + orNotAvailable(record.code));
        add(QStringLiteral("Address: ") + orNotAvailable(record.address));
        add({});
    }
    // Frames are shown for both kinds of crash. With an empty kind even the closing blank line is
    // left out.
    if (!record.kind.isEmpty()) {
        for (const QString& frame : record.frames)
            add(frame);
        add({});
    }
    // Neither read nor parse sets the file, so this block appears only when the caller filled it
    // in.
    if (!record.file.isEmpty()) {
        add(QStringLiteral("Crashreport: ") + record.file);
        add({});
    }
    add(QStringLiteral("Just a test for the application state"));
    add({});
    if (const QString custom = BugReporter::CustomData(); !custom.isEmpty()) {
        add(custom);
        add({});
    }
    return lines;
}

namespace {
QStringList splitLines(const QString& text)
{
    QString normal = text;
    // CR LF pairs must go first, otherwise each would count as two line ends. "a\r\nb\rc" gives a,
    // b and c.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}
} // namespace

QStringList ReportContent::makeReport(const Fields& fields)
{
    QStringList lines{
        QStringLiteral("Name: ") + fields.name,
        QStringLiteral("Company: ") + fields.company,
        QStringLiteral("Email: ") + fields.email,
        QStringLiteral("Subject: ") + fields.subject,
        QStringLiteral("Product: ") + fields.product,
        QStringLiteral("Classification: ") + fields.classification,
        QString(),
    };
    // An empty text still splits into one empty line, so each section keeps its place, followed by
    // a blank line.
    lines << splitLines(fields.description) << QString();
    lines << splitLines(fields.steps) << QString();
    lines << splitLines(fields.details) << QString();
    return lines;
}

QByteArray ReportContent::formBody(const QStringList& lines)
{
    // Percent-encoding also covers "&" and "=", so the text cannot end the field early. The lines
    // "a b" and "c" become "text=a%20b%0Ac".
    return QByteArrayLiteral("text=") + lines.join(QLatin1Char('\n')).toUtf8().toPercentEncoding();
}
