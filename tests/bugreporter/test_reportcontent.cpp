// What a report says, from the record the crashed process left and the facts of the machine.
#include "bugreporter/reportcontent.h"
#include "framework/exceptions.h"
#include "testdoubles.h"
#include <gtest/gtest.h>

namespace {
// The values are constants so that the detail lines can be compared word for word on every
// machine. The creation date of the executable is left unset, and the report must then print n/a
// for it.
SystemFacts fixedFacts()
{
    SystemFacts facts;
    facts.now = QDateTime(QDate(2026, 5, 7), QTime(14, 3, 9));
    facts.executablePath = QStringLiteral("/usr/bin/kalupter");
    facts.executableSize = 123456;
    facts.executableModified = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    facts.version = QStringLiteral("6.0.0");
    facts.userName = QStringLiteral("anna");
    facts.computerName = QStringLiteral("desk");
    facts.osName = QStringLiteral("debian");
    facts.osVersion = QStringLiteral("Debian GNU/Linux 12 (6.1.0)");
    // 8 GiB, a number beyond 32 bits, so a narrower type on the way to the PhysicalRAM line would
    // show up here.
    facts.physicalRam = 8589934592;
    facts.processorCount = 4;
    facts.interfaces = {{QStringLiteral("127.0.0.1"), QStringLiteral("00:00:00:00:00:00"),
                         QStringLiteral("255.0.0.0")}};
    return facts;
}

// The doubled backslash puts a backslash and an n into the record, not a line end, so the message
// stays on one record line; parsing turns the pair into a real line break. Everything after
// "Backtrace:" is taken as frames. VmRSS counts in kB and is reported in bytes: 2048 * 1024 =
// 2097152.
const QByteArray exceptionRecord = "Kind: exception\nType: NilObjectException\nMessage: no project\\nat start\n"
                                   "ErrorNumber: 42\nContext: \nPid: 77\nCommandLine: /usr/bin/kalupter a.klp\n"
                                   "VmRSS: 2048 kB\nBacktrace:\n/usr/bin/kalupter(+0x10)[0x1]\n"
                                   "/lib/libc.so.6(+0x20)[0x2]\n";

TEST(ReportContent, DetailLinesOfAnExceptionRecord)
{
    // The guard has to exist before detailLines runs, because the log lines it collects are
    // compared at the end.
    SeamGuard seams;
    const QStringList lines =
        ReportContent::detailLines(fixedFacts(), CrashRecord::parse(exceptionRecord), QString());
    // Whole lists are compared, so the order and the blank separators count as well. The message
    // with its line break stays a single entry.
    const QStringList expected{
        "Current date: 2026-05-07 14:03:09",
        "",
        "Executable Name: kalupter",
        "Executable Path: /usr/bin/kalupter",
        "Executable Size: 123456",
        "Executable Modification Date: 2026-01-02 03:04:05",
        "Executable Creation Date: n/a",
        "",
        "Version: 6.0.0.0",
        "Long Version: 6.0.0",
        "Short Version: 6.0.0",
        "Package Info: APPLKalT",
        "",
        "User name: anna",
        "Computer name: desk",
        "OS Name: debian",
        "OS Version: Debian GNU/Linux 12 (6.1.0)",
        "PhysicalRAM: 8589934592",
        "ProcessorCount: 4",
        "CommandLine: /usr/bin/kalupter a.klp",
        "Runtime.MemoryUsed: 2097152",
        "Runtime.ObjectCount: n/a",
        "Network Inteface count: 1",
        "IPAddress: 127.0.0.1",
        "MACAddress: 00:00:00:00:00:00",
        "SubnetMask: 255.0.0.0",
        "",
        "Context: ",
        "",
        "Type: NilObjectException",
        "Message: no project\nat start",
        "Error Number: 42",
        "",
        "/usr/bin/kalupter(+0x10)[0x1]",
        "/lib/libc.so.6(+0x20)[0x2]",
        "",
        "Just a test for the application state",
        "",
    };
    EXPECT_EQ(lines, expected);
    // Every detail line reaches the system log as well.
    EXPECT_EQ(seams.log->lines, expected);
}

TEST(ReportContent, RecordsOfEveryShape)
{
    // An array instead of a plain literal, because the bytes hold a NUL that would end a C string
    // early. The stray bytes stand before "Kind" on the same line, so no kind is recognised, and
    // neither "x" nor "lots" is a number.
    static const char garbage[] = "\xff\xfe\0\x01Kind: signal\nSignal: x\nVmRSS: lots\n";
    SeamGuard seams;
    struct Case {
        const char* name;
        QByteArray record;
        QString subject;
        QStringList present;
        QStringList absent;
    };
    // A record may end anywhere, as the crashed process may have been stopped while writing.
    // Fields that arrived whole are still reported, the cut "ErrorNu" counts as absent and gives
    // n/a, and without a usable kind the subject is empty. In the signal case 10 kB become 10 *
    // 1024 = 10240.
    const Case cases[] = {
        {"signal",
         "Kind: signal\nSignal: 11\nCode: 1\nAddress: 0x0\nPid: 9\nCommandLine: kalupter\nVmRSS: 10 kB\n"
         "Backtrace:\nframe-a\n",
         "Unhandled Signal 11 on Linux",
         {"CommandLine: kalupter", "Runtime.MemoryUsed: 10240", "Signal: 11", "Code: 1", "Address: 0x0",
          "frame-a"},
         {"Type: RuntimeException"}},
        {"cut off in the middle of a line",
         "Kind: exception\nType: OutOfBoundsException\nMessage: row 7\nErrorNu",
         "Unhandled OutOfBoundsException",
         {"Type: OutOfBoundsException", "Message: row 7", "Error Number: n/a", "CommandLine: n/a",
          "Runtime.MemoryUsed: n/a"},
         {}},
        {"missing", QByteArray(), QString(), {"CommandLine: n/a", "Runtime.MemoryUsed: n/a"}, {"Type: "}},
        {"garbage",
         QByteArray(garbage, sizeof garbage - 1),
         QString(),
         {"CommandLine: n/a", "Runtime.MemoryUsed: n/a", "Just a test for the application state"},
         {"Signal: 0"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CrashRecord record = CrashRecord::parse(test.record);
        EXPECT_EQ(record.subject(), test.subject);
        const QStringList lines = ReportContent::detailLines(fixedFacts(), record, QString());
        // contains() looks for an equal entry, not for a part of one: "Type: " among the absent
        // lines rules out a type line with no value.
        for (const QString& line : test.present)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        for (const QString& line : test.absent)
            EXPECT_FALSE(lines.contains(line)) << line.toStdString();
    }
}

TEST(ReportContent, ExceptionNames)
{
    // A subclass the reporter does not know must come out under the name of its known base, not
    // under its own.
    class OwnException : public RuntimeException {
        using RuntimeException::RuntimeException;
    };
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { throw NilObjectException(); }, "NilObjectException"},
        {[] { throw IllegalCastException(); }, "IllegalCastException"},
        {[] { throw StackOverflowException(); }, "StackOverflowException"},
        {[] { throw OutOfBoundsException(); }, "OutOfBoundsException"},
        {[] { throw OutOfMemoryException(); }, "OutOfMemoryException"},
        {[] { throw std::bad_alloc(); }, "OutOfMemoryException"},
        {[] { throw TypeMismatchException(); }, "TypeMismatchException"},
        {[] { throw UnsupportedFormatException(); }, "UnsupportedFormatException"},
        {[] { throw OwnException(); }, "RuntimeException"},
        {[] { throw RuntimeException(); }, "RuntimeException"},
        {[] { throw std::out_of_range("x"); }, "RuntimeException"},
    };
    // std::bad_alloc shares the name of OutOfMemoryException; a standard exception without a
    // counterpart, such as std::out_of_range, falls back to RuntimeException.
    for (const auto& [thrower, name] : cases) {
        try {
            // Caught by reference, the exception keeps its dynamic type, which the name depends
            // on; a copy as std::exception would lose it.
            thrower();
        } catch (const std::exception& e) {
            EXPECT_EQ(ReportContent::GetExceptionName(e), QString::fromLatin1(name));
        }
    }
}

TEST(ReportContent, ReportSplitsTypedTextAtEveryLineEnd)
{
    ReportContent::Fields fields;
    fields.name = "Anna";
    fields.subject = "Unhandled Signal 11 on Linux";
    fields.classification = "Crash";
    // Holds a lone CR, a CR LF pair and a lone LF. The pair counts as one line end, so no empty
    // line may appear between "two" and "three".
    fields.description = "one\rtwo\r\nthree\nfour";
    fields.steps = "";
    fields.details = "d1\nd2";
    // Fields never set still print their label with nothing behind it. With no steps typed, three
    // blank entries stand between "four" and the details.
    const QStringList expected{"Name: Anna", "Company: ", "Email: ", "Subject: Unhandled Signal 11 on Linux",
                               "Product: ", "Classification: Crash", "", "one", "two", "three", "four", "", "",
                               "", "d1", "d2", ""};
    EXPECT_EQ(ReportContent::makeReport(fields), expected);
}

TEST(ReportContent, FormBodyGivesBackWhatWasTyped)
{
    const QStringList lines{"+ & = % ä", "a\rb", "c\r\nd", "e\nf"};
    const QByteArray body = ReportContent::formBody(lines);
    ASSERT_TRUE(body.startsWith("text="));
    // Skips the five characters of "text=".
    QByteArray value = body.mid(5);
    // A form decoder turns '+' into a blank: no '+' may reach it unencoded.
    EXPECT_FALSE(value.contains('+'));
    // A bare '&' would end the field, and the rest of the text would be read as another one.
    EXPECT_FALSE(value.contains('&'));
    // Decodes in the order a form decoder uses: '+' first, percent codes second. The other way
    // round a typed plus, sent as %2B, would turn into a blank.
    value.replace('+', ' ');
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(value)), lines.join('\n'));
}

TEST(ReportContent, DateString)
{
    // A date that is not known prints as n/a; a known one gets two digits for month, day and time
    // parts, so 4:3:9 becomes 04:03:09.
    EXPECT_EQ(ReportContent::DateString(std::nullopt), "n/a");
    EXPECT_EQ(ReportContent::DateString(QDateTime(QDate(2013, 5, 7), QTime(4, 3, 9))), "2013-05-07 04:03:09");
}
} // namespace
