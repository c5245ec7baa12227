// The list exports: the bytes of the four text variants and of the HTML page, the save dialog's suggestion,
// cancelling, targets that cannot be written, and the type and creator codes of the written files.
#include "core/localizationmodule.h"
#include "core/util.h"
#include "framework/listcontent.h"
#include "framework/textencoding.h"
#include "platform/fileattributes.h"
#include "tests/support/testdoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Records what the save dialog was asked and answers with the next path (empty: the user cancels).
class SaveDialogs : public ScriptedDialogs {
public:
    // Records before it hands over, so a cancelled dialog is counted too. The title and name lists
    // grow with each call, while the filters hold the latest call only. The answer itself comes
    // from the base class, which takes the paths that the tests queue.
    QString saveFile(const QString& title, const QString& defaultName,
                     const QList<FileFilter>& filters) override
    {
        titles << title;
        defaultNames << defaultName;
        lastFilters = filters;
        return ScriptedDialogs::saveFile(title, defaultName, filters);
    }
    QStringList titles;
    QStringList defaultNames;
    QList<FileFilter> lastFilters;
};

// Its ü is the single byte 9F in MacRoman and the pair C3 BC in UTF-8, so a wrong encoding shows
// in the bytes.
const QString kUmlaut = QStringLiteral("Müller");

// Each cell tries one conversion: the tab and the line feed must become blanks or they would add
// columns and rows, &<>" stays raw in text but is escaped in HTML, the empty cell must keep its
// place, and the euro sign differs between MacRoman and UTF-8.
VectorListContent sampleList()
{
    return VectorListContent({"Name", "Notiz", "Betrag"},
                             {{kUmlaut, "a\tb", "&<>\""}, {"x\ny", "", QStringLiteral("12,50 €")}});
}

// Rows that the export reads on its own thread; the heading waits until the test opens the gate, so what the
// test does meanwhile happens while the job is under way.
class GatedList : public ListContent {
public:
    int columnCount() const override { return 1; }
    QString heading(int) const override
    {
        // Gives up after 10000 sleeps of 1 ms, so a test that never opens the gate goes on after
        // some ten seconds instead of hanging.
        for (int waited = 0; !open && waited < 10000; ++waited)
            QThread::msleep(1);
        return QStringLiteral("A");
    }
    // The cancel test expects this same number as the total of the job's progress.
    int rowCount() const override { return 5000; }
    QString cellText(int row, int) const override { return QString::number(row); }
    // Read where it stands, as a list that shares its rows would be.
    std::shared_ptr<const ListContent> frozen() const override
    {
        // The aliasing constructor with an empty owner gives a pointer that owns nothing and
        // deletes nothing. The list must therefore outlive the export; the tests keep it as a
        // local declared before the call.
        return std::shared_ptr<const ListContent>(std::shared_ptr<const ListContent>(), this);
    }
    // Atomic because the test sets it on one thread while the export polls it on another.
    mutable std::atomic<bool> open{false};
};

// Rows of 300 characters; the row in the middle waits until the gate opens, so that the rows before it are on
// their way to the disk when a test cancels.
class HalfGatedList : public ListContent {
public:
    // The 10000 rows before the waiting one hold 3,000,000 characters, well above the 1 MiB
    // (1,048,576 bytes) that the test waits to see on the disk.
    static constexpr int kRows = 20000;
    int columnCount() const override { return 1; }
    QString heading(int) const override { return QStringLiteral("A"); }
    int rowCount() const override { return kRows; }
    QString cellText(int row, int) const override
    {
        // The row is tested first, so only row 10000 sleeps; for the others the loop ends at once.
        // The limit of 10000 sleeps keeps a gate that stays shut from blocking for good.
        for (int waited = 0; row == kRows / 2 && !open && waited < 10000; ++waited)
            QThread::msleep(1);
        // The letters repeat every 26 rows: row 0 is all a, row 25 all z, row 26 all a again. They
        // are ASCII, so a row takes 300 bytes in UTF-8.
        return QString(300, QLatin1Char(char('a' + row % 26)));
    }
    std::shared_ptr<const ListContent> frozen() const override
    {
        return std::shared_ptr<const ListContent>(std::shared_ptr<const ListContent>(), this);
    }
    mutable std::atomic<bool> open{false};
};

// Gives each test its own folder, German texts and a dialog double that answers with queued paths.
// A test queues a path, exports and reads the file back; with no path queued the export counts as
// cancelled.
class ListExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes to paths
        // under an invalid folder.
        ASSERT_TRUE(dir.isValid());
        auto d = std::make_unique<SaveDialogs>();
        // Taken before the move, since the installed object is owned elsewhere from then on. The
        // pointer is for looking only and must not be deleted here.
        dialogs = d.get();
        Dialogs::install(std::move(d)); // replaces the guard's double; the guard restores the real one
        // The expected messages, filter names and the page's lang attribute are German, so the
        // language must not depend on the machine's locale.
        LocalizationModule::SetLanguage("de");
    }
    void TearDown() override { LocalizationModule::SetLanguage(QString()); }

    QString target(const QString& name) { return dir.filePath(name); }
    // The list's first column as UTF-8 text or as HTML, titled "Liste", to the path the save dialog answers.
    static void exportOneColumn(const ListContent& list, bool html)
    {
        if (html)
            Util::exportlisthtml(list, "Liste", "", "", 1, 0, 0);
        else
            Util::ExportList("text/plain", ".txt", list, "Liste", TextEncoding::UTF8, "\r");
    }
    // A file of that name holding "altes" (empty when it could not be made).
    QString oldFile(const QString& name)
    {
        // The file object closes and flushes when the function returns, so the five bytes are on
        // the disk before a caller starts an export over them.
        QFile old(target(name));
        return old.open(QIODevice::WriteOnly) && old.write("altes") == 5 ? old.fileName() : QString();
    }
    // The marker text tells a file that cannot be opened from an empty one, and it shows up in the
    // message of a failed comparison.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Whether this file system keeps the codes at all.
    bool keepsCodes()
    {
        // The probe lies in the test's own folder because support for the codes depends on the
        // file system there. It is removed again so that it does not turn up in later listings.
        const QString probe = target("probe");
        QFile f(probe);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
        const bool ok = FileAttributes::setCodes(probe, "TEST", "test");
        QFile::remove(probe);
        return ok;
    }
    // The path must be queued before the export, which asks the dialog for it. The name is out
    // plus the extension, so a second export of the same kind within a test replaces the first;
    // read the first file before that.
    QString exportText(const ListContent& list, const QString& type, const QString& extension,
                       quint32 encoding, const QString& title = QStringLiteral("Liste"))
    {
        const QString path = target("out" + extension);
        dialogs->paths.push_back(path);
        Util::ExportList(type, extension, list, title, encoding, "\r");
        return path;
    }
    // By default the money sum goes to column 2 and the time to column 1, counted from 0, which
    // leaves column 0 of the footer empty.
    QString exportHtml(const ListContent& list, const QString& title, int columns = 3, int sum1 = 2,
                       int sum2 = 1)
    {
        const QString path = target("out.html");
        dialogs->paths.push_back(path);
        Util::exportlisthtml(list, title, "100,00 €", "1:00:00", columns, sum1, sum2);
        return path;
    }

    // Declared before the folder and so destroyed after it: the doubles are still installed while
    // the temporary folder is removed.
    SeamGuard seams;
    SaveDialogs* dialogs = nullptr;
    QTemporaryDir dir;
};

// One row of the variants test: the arguments of the export, then the bytes, the creator code and
// the filter name it must lead to.
struct TextVariant {
    const char* type;
    const char* extension;
    quint32 encoding;
    QByteArray expected;
    const char* creator;
    const char* filter;
};

// The blanks in "a b" and "x y" stand for the tab and line feed of the sample cells. The two tabs
// after "x y" enclose the empty cell, and each line, the last one too, ends in a carriage return.
const QByteArray kMacRomanBody = QByteArray("Name\tNotiz\tBetrag\r"
                                            "M\x9Fller\ta b\t&<>\"\r"
                                            "x y\t\t12,50 \xDB\r");
// Same text as the MacRoman body, with ü as C3 BC and € as E2 82 AC. The byte order mark is not
// part of it; the UTF-8 variant puts it in front.
const QByteArray kUtf8Body = QByteArray("Name\tNotiz\tBetrag\r"
                                        "M\xC3\xBCller\ta b\t&<>\"\r"
                                        "x y\t\t12,50 \xE2\x82\xAC\r");

} // namespace

TEST_F(ListExport, TextVariantsAreExactBytes)
{
    // The first three rows share one body and differ in what surrounds it: the type selects the
    // creator code and the filter name. Only the last has other bytes, with EF BB BF in front.
    const std::vector<TextVariant> variants = {
        {"text/tab-separated-values", ".xls", TextEncoding::MacRoman, kMacRomanBody, "XCEL",
         "Tabellen (Tabulatoren)"},
        {"text/appleworks", ".txt", TextEncoding::MacRoman, kMacRomanBody, "BOBO", "Textdateien"},
        {"text/plain", ".txt", TextEncoding::MacRoman, kMacRomanBody, "????", "Textdateien"},
        {"text/plain", ".txt", TextEncoding::UTF8, QByteArray("\xEF\xBB\xBF") + kUtf8Body, "????", "Textdateien"},
    };
    const bool codes = keepsCodes();
    for (const TextVariant& v : variants) {
        SCOPED_TRACE(v.type + std::string(" ") + std::to_string(v.encoding));
        const QString path = exportText(sampleList(), v.type, v.extension, v.encoding, "Projekt A");
        // Compared as hex so that a failure shows the differing byte, control characters included.
        EXPECT_EQ(read(path).toHex(' '), v.expected.toHex(' '));
        EXPECT_EQ(dialogs->defaultNames.last(), QString("Projekt A") + v.extension);
        ASSERT_EQ(dialogs->lastFilters.size(), 1);
        // A name a person reads and the extension written, not the type's raw name and its many extensions.
        EXPECT_EQ(dialogs->lastFilters[0].name, v.filter);
        EXPECT_EQ(dialogs->lastFilters[0].extensions, QStringList{v.extension});
        if (codes) {
            EXPECT_EQ(FileAttributes::typeCode(path), "TEXT");
            EXPECT_EQ(FileAttributes::creatorCode(path), v.creator);
        }
        // Three of the four variants write out.txt; removing it lets each start without an old
        // file.
        QFile::remove(path);
    }
    EXPECT_TRUE(dialogs->messages.isEmpty());
    // Comes last, so bytes, names and filters have been checked for every variant before the test
    // is marked as skipped.
    if (!codes)
        GTEST_SKIP() << "the file system keeps no extended attributes; the codes were not checked";
}

TEST_F(ListExport, MacRomanReplacesWhatItCannotHold)
{
    // Decomposed ü composes to one MacRoman byte; CJK and a lone surrogate have none.
    const VectorListContent list({QStringLiteral("u\u0308")},
                                 {{QStringLiteral("日本")}, {QString(QChar(0xD800)) + "x"}});
    // The two CJK characters give one question mark each, and the lone surrogate gives one before
    // its x.
    const QString macRoman = exportText(list, "text/plain", ".txt", TextEncoding::MacRoman);
    EXPECT_EQ(read(macRoman), QByteArray("\x9F\r??\r?x\r"));
    // UTF-8 can hold the heading as it is, so u keeps its separate mark CC 88 and is not composed.
    // Only the lone surrogate, which has no UTF-8 form, becomes a question mark.
    const QString utf8 = exportText(list, "text/plain", ".txt", TextEncoding::UTF8);
    EXPECT_EQ(read(utf8), QByteArray("\xEF\xBB\xBF"
                                     "u\xCC\x88\r\xE6\x97\xA5\xE6\x9C\xAC\r?x\r"));
}

TEST_F(ListExport, Utf16HasItsOwnByteOrderMark)
{
    const VectorListContent list({"A", QStringLiteral("ü")}, {});
    // The mark FF FE and four characters of two bytes make 10. The length is given because the
    // zero bytes would otherwise end the array early, and the literal is split because A is a hex
    // digit and would be read into the escape before it.
    EXPECT_EQ(read(exportText(list, "text/plain", ".txt", TextEncoding::UTF16LE)),
              QByteArray("\xFF\xFE"
                         "A\0\t\0\xFC\0\r\0",
                         10));
}

TEST_F(ListExport, EmptyListsWriteTheHeadingLineOnly)
{
    const VectorListContent list({"A", "B"}, {});
    EXPECT_EQ(read(exportText(list, "text/plain", ".txt", TextEncoding::MacRoman)), QByteArray("A\tB\r"));
    // Without columns there is no heading and no tab, yet the line end is still written: one byte
    // in all.
    const VectorListContent noColumns;
    EXPECT_EQ(read(exportText(noColumns, "text/plain", ".txt", TextEncoding::MacRoman)), QByteArray("\r"));
}

TEST_F(ListExport, HtmlPageIsExact)
{
    const QString path = exportHtml(sampleList(), "Projekt <A&B>");
    // Unlike the text variants the page ends its lines with line feeds and has no byte order mark;
    // the meta element names the charset. Tabs and line feeds in cells become blanks here too.
    const QByteArray expected = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\n"
                                "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
                                "<html lang=\"de\">\n"
                                "<head>\n"
                                "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n"
                                "<title>Projekt &lt;A&amp;B&gt;</title></head>\n"
                                "<body>\n"
                                "\n"
                                "<table border=\"0\" cellpadding=\"3\">\n"
                                "<thead>\n"
                                "<tr>\n"
                                "<th>Name</th><th>Notiz</th><th>Betrag</th></tr>\n"
                                "</thead>\n"
                                "<tbody>\n"
                                "<tr>\n"
                                "<td>M\xC3\xBCller</td><td>a b</td><td>&amp;&lt;&gt;&quot;</td></tr>\n"
                                "<tr>\n"
                                "<td>x y</td><td></td><td>12,50 \xE2\x82\xAC</td></tr>\n"
                                "</tbody>\n"
                                "<tfoot>\n"
                                "<tr>\n"
                                "<td></td><td>1:00:00</td><td>100,00 \xE2\x82\xAC</td></tr>\n"
                                "</tfoot>\n"
                                "</table>\n"
                                "\n"
                                "</body>\n"
                                "</html>\n";
    EXPECT_EQ(read(path).toStdString(), expected.toStdString());
    // The file name takes the title as it is; only the HTML escapes it.
    EXPECT_EQ(dialogs->defaultNames.last(), "Projekt <A&B>.html");
    ASSERT_EQ(dialogs->lastFilters.size(), 1);
    EXPECT_EQ(dialogs->lastFilters[0].name, "HTML-Dateien");
    EXPECT_EQ(dialogs->lastFilters[0].extensions, QStringList{".html"});
    if (keepsCodes()) {
        EXPECT_EQ(FileAttributes::typeCode(path), "HTML");
        EXPECT_EQ(FileAttributes::creatorCode(path), "udog");
    }
}

TEST_F(ListExport, EmptyHtmlListKeepsTheFooter)
{
    const VectorListContent list({"A"}, {});
    // The money sum goes to column 0, and -1 gives the time no column, so the footer has one cell.
    // The body's tags are written even with no rows between them.
    const QByteArray page = read(exportHtml(list, "T", 1, 0, -1));
    EXPECT_TRUE(page.contains("<tbody>\n</tbody>\n<tfoot>\n<tr>\n<td>100,00 \xE2\x82\xAC</td></tr>\n"))
        << page.toStdString();
}

TEST_F(ListExport, FooterPlacesTheSumsInTheirColumns)
{
    // The list's own column count and the one asked for are separate, so that a case can ask for
    // fewer or more than there are.
    struct Case {
        int listColumns, columns, sum1, sum2;
        QByteArray footer;
    };
    const QByteArray m = "<td>100,00 \xE2\x82\xAC</td>";
    const QByteArray t = "<td>1:00:00</td>";
    const QByteArray e = "<td></td>";
    // The money goes to column sum1 and the time to column sum2, counted from 0. With 10 columns,
    // 9 and 8 give eight empty cells, then time, then money. The row has as many cells as the
    // smaller of both column counts: 2 asked of 3 gives two, 5 asked of 2 gives two as well.
    const std::vector<Case> cases = {
        {10, 10, 9, 8, e + e + e + e + e + e + e + e + t + m}, // the project window
        {4, 4, 1, -1, e + m + e + e},                          // the project-set window
        {3, 3, 1, 1, e + m + e},                               // one column named twice: the first sum
        {3, 2, -1, 5, e + e},                                  // sums outside the columns
        {2, 5, 1, 0, t + m},                                   // more columns asked than the list has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " " << c.sum1 << " " << c.sum2);
        QStringList headings;
        for (int i = 0; i < c.listColumns; ++i)
            headings << QString::number(i);
        const QByteArray page =
            read(exportHtml(VectorListContent(headings, {}), "T", c.columns, c.sum1, c.sum2));
        const qsizetype foot = page.indexOf("<tfoot>\n<tr>\n");
        ASSERT_GE(foot, 0);
        // The text searched for is 13 characters long, 8 for the first line and 5 for the second
        // with their line feeds. From there the cells run to the next line feed.
        const qsizetype start = foot + 13;
        EXPECT_EQ(page.mid(start, page.indexOf('\n', start) - start).toStdString(),
                  (c.footer + "</tr>").toStdString());
    }
}

TEST(Html, EscapesOnlyWhatNeedsIt)
{
    // Text that already looks escaped is escaped again, so &amp; shows as typed. A proper
    // surrogate pair, as in the emoji, passes unchanged, while either half alone becomes U+FFFD,
    // where the text export writes a question mark.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {kUmlaut, kUmlaut},
        {QStringLiteral("😀"), QStringLiteral("😀")},
        {"a&b", "a&amp;b"},
        {"<b>", "&lt;b&gt;"},
        {"\"'", "&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {QString(QChar(0xD800)) + "<", QStringLiteral("\uFFFD&lt;")},
        {QString(QChar(0xDC00)), QStringLiteral("\uFFFD")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Util::html(in), out) << in.toStdString();
}

TEST_F(ListExport, SlashInTheTitleIsNotAFolder)
{
    exportText(sampleList(), "text/plain", ".txt", TextEncoding::UTF8, "Kunde A/B 2024");
    // Only the suggested name has its slash replaced; the file goes to the path the dialog
    // answers.
    EXPECT_EQ(dialogs->defaultNames.last(), "Kunde A-B 2024.txt");
    const QString path = exportHtml(sampleList(), "Kunde A/B 2024");
    EXPECT_EQ(dialogs->defaultNames.last(), "Kunde A-B 2024.html");
    EXPECT_TRUE(read(path).contains("<title>Kunde A/B 2024</title>"));
}

TEST_F(ListExport, CancelWritesNothing)
{
    // No path is queued, so the dialog answers with an empty one, which means cancel.
    Util::ExportList("text/plain", ".txt", sampleList(), "Liste", TextEncoding::UTF8, "\r");
    Util::exportlisthtml(sampleList(), "Liste", "", "", 3, 2, 1);
    // Two suggestions show that both exports did ask, so the empty folder comes from the cancel.
    EXPECT_EQ(dialogs->defaultNames.size(), 2);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ListExport, ExistingFileIsReplacedWhole)
{
    const QString path = target("out.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Far longer than the four bytes that replace it, so any rest of the old content would show.
    f.write(QByteArray(4096, 'x'));
    f.close();
    exportText(VectorListContent({"A"}, {{"1"}}), "text/plain", ".txt", TextEncoding::MacRoman);
    EXPECT_EQ(read(path), QByteArray("A\r1\r"));
}

TEST_F(ListExport, UnwritableTargetIsReportedAndLeavesNoFile)
{
    // Two ways to fail: a file whose parent folder does not exist, and a path that is itself a
    // folder.
    const QString missingFolder = target("no such folder/out.txt");
    const QString folder = target("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {missingFolder, folder}) {
        SCOPED_TRACE(path.toStdString());
        for (int html = 0; html < 2; ++html) {
            // Messages pile up in the double. Cleared for each pass, the comparison below proves
            // exactly one report per failed export.
            dialogs->messages.clear();
            dialogs->paths.push_back(path);
            if (html)
                Util::exportlisthtml(sampleList(), "Liste", "", "", 3, 2, 1);
            else
                Util::ExportList("text/plain", ".txt", sampleList(), "Liste", TextEncoding::UTF8, "\r");
            EXPECT_EQ(dialogs->messages,
                      QStringList{QStringLiteral("Die Datei %1 konnte nicht geschrieben werden.").arg(path)});
        }
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty());
    // Nothing but the folder is left behind: no partial file, no temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a folder"});
}

TEST_F(ListExport, CancelLeavesTheOldFileAsItWasAndNoTemporary)
{
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html);
        const QString path = oldFile(html ? "alt.html" : "alt.txt");
        ASSERT_FALSE(path.isEmpty());
        GatedList list;
        // Stays at -1 if the hook is never run, so the check of the total also proves that the job
        // reported its progress.
        qint64 total = -1;
        // The cancel is set before the gate opens. The other way round, the export could run
        // through its 5000 rows before it sees the cancel. The hook refers to locals of this pass
        // and is replaced in the next.
        dialogs->whileWorking = [&](Dialogs::JobProgress& progress) {
            total = progress.total;
            progress.cancel = true;
            list.open = true;
        };
        dialogs->paths.push_back(path);
        exportOneColumn(list, html);
        EXPECT_EQ(total, 5000);
        EXPECT_EQ(read(path), "altes");
        EXPECT_TRUE(dialogs->messages.isEmpty()) << "a cancel is no failure";
        // A cancel leaves a line in the log, while the user gets no message.
        EXPECT_TRUE(seams.log->contains(QStringLiteral("The list export %1 was cancelled").arg(path)));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"alt.html", "alt.txt"}));
    // One job for the text and one for the page, both under the same wording.
    EXPECT_EQ(dialogs->jobs, QStringList(2, QString::fromUtf8("Die Liste wird exportiert …")));
}

// A cancel after megabytes of the export went to the disk: the old file stays as it was and the pieces
// written go with their temporary file.
TEST_F(ListExport, ACancelAfterPiecesWentToTheDiskLeavesTheOldFile)
{
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html);
        const QString path = oldFile(html ? "alt.html" : "alt.txt");
        ASSERT_FALSE(path.isEmpty());
        HalfGatedList list;
        qint64 written = 0;
        dialogs->whileWorking = [&](Dialogs::JobProgress& progress) {
            // Polls every 5 ms, for about ten seconds at most, until the temporary file has
            // reached 1 MiB. The export meanwhile stands at its middle row, so it cannot finish
            // first.
            for (int waited = 0; written < (1 << 20) && waited < 10000; waited += 5) {
                QThread::msleep(5);
                // The temporary file is known by its name: the target's name, a dot and something
                // more. The old file alt.txt lacks that second dot and is not measured. Hidden
                // files are listed in case the temporary one is hidden.
                for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
                    if (file.fileName().startsWith(QFileInfo(path).fileName() + '.'))
                        written = file.size();
            }
            // Cancel first, then the gate, so that the export finds the cancel when it moves on
            // from the waiting row.
            progress.cancel = true;
            list.open = true;
        };
        dialogs->paths.push_back(path);
        exportOneColumn(list, html);
        // Secures the premise of the test: without it, a cancel before the first write would pass
        // unnoticed.
        EXPECT_GE(written, 1 << 20) << "a piece went to the temporary file before the cancel";
        EXPECT_EQ(read(path), "altes");
        EXPECT_TRUE(dialogs->messages.isEmpty()) << "a cancel is no failure";
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"alt.html", "alt.txt"}));
}
