// The list exports: tab-separated text in four variants and an HTML table page. Lists reach 200,000 rows, so
// the file is built in one byte array and each cell is encoded straight into it; only cells the fast paths
// cannot take (non-ASCII text in a single-byte encoding, UTF-16) go through TextEncoding::encode. The bytes
// are made and written on a worker thread from a frozen copy of the list.
#include "core/util.h"

#include "core/app.h"
#include "core/filetypes.h"
#include "core/localizationmodule.h"
#include "core/savedfile.h"
#include "framework/dialogs.h"
#include "framework/listcontent.h"
#include "framework/systemlog.h"
#include "framework/textencoding.h"
#include "platform/fileattributes.h"


#include <QHash>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Inside one cell these would end the field or the line when the file is read back.
bool isBreak(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x0085 || c == 0x2028 ||
           c == 0x2029;
}

QString withoutBreaks(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (isBreak(c.unicode()))
            c = u' ';
    }
    return out;
}

// The bytes of the file under construction, in one buffer that grows geometrically. Writers take raw room
// and say how far they wrote, so a cell costs no allocation of its own. The buffer goes to the file whenever
// it holds a piece's worth, at the end of a row, and is filled again: a list of 200,000 rows needs no buffer
// of the file's size, whose fresh memory costs a busy machine more than the making of the bytes.
class ByteSink {
public:
    static constexpr qsizetype kPiece = 1 << 20;

    explicit ByteSink(SavedFile::Writer& file) : file_(file) { setSize(kPiece + kPiece / 4); }
    // At the end of a row: hands a full piece to the file. False once the file failed or was cancelled.
    bool spill() { return used_ < kPiece || flush(); }
    // Everything still held to the file.
    bool flush()
    {
        const bool ok = file_.append(base_, used_);
        used_ = 0;
        return ok;
    }
    // Room for at least `most` bytes at the write position; valid until the next call.
    char* room(qsizetype most)
    {
        if (buffer_.size() - used_ < most)
            setSize(std::max(buffer_.size() * 2, used_ + most));
        return base_ + used_;
    }
    void advance(const char* end) { used_ = end - base_; }
    void append(const char* bytes, qsizetype n)
    {
        std::memcpy(room(n), bytes, static_cast<size_t>(n));
        used_ += n;
    }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    template <size_t N> void literal(const char (&text)[N]) { append(text, N - 1); }

private:
    void setSize(qsizetype size)
    {
        // Reserving first allocates exactly this much; a plain resize would round a large buffer up.
        buffer_.reserve(size);
        buffer_.resize(size);
        base_ = buffer_.data();
    }

    SavedFile::Writer& file_;
    QByteArray buffer_;
    char* base_ = nullptr;
    qsizetype used_ = 0;
};

char* putUtf8(char* d, char32_t cp)
{
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}

// Calls sink(codePoint, wasValid) for each character; a lone surrogate arrives with wasValid false.
template <typename Sink> void forEachCodePoint(const char16_t* p, qsizetype n, Sink sink)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = p[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            sink(QChar::surrogateToUcs4(unit, p[i + 1]), true);
            ++i;
        } else {
            sink(char32_t(unit), !QChar::isSurrogate(unit));
        }
    }
}

const char16_t* unitsOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// --- tab-separated text -----------------------------------------------------------------------------------

// Byte of each UTF-16 unit in a single-byte encoding, 0 where it has none. Taken from the encoding's own
// decoding table, so this fast path and TextEncoding never disagree. Every character such a table holds is
// stable under composition, so a cell made only of them encodes the same as TextEncoding::encode would after
// composing it.
class SingleByteTable {
public:
    explicit SingleByteTable(quint32 code) : bytes_(65536, 0)
    {
        QByteArray high(128, '\0');
        for (int i = 0; i < 128; ++i)
            high[i] = static_cast<char>(0x80 + i);
        const QString decoded = TextEncoding::decode(high, code);
        if (decoded.size() != 128)
            return;
        for (int i = 0; i < 128; ++i) {
            const char16_t unit = decoded[i].unicode();
            if (unit != 0xFFFD && unit >= 0x80 && !QChar::isSurrogate(unit))
                bytes_[unit] = static_cast<unsigned char>(0x80 + i);
        }
    }
    unsigned char byteOf(char16_t unit) const { return bytes_[unit]; }

    static const SingleByteTable* forCode(quint32 code)
    {
        static const SingleByteTable macRoman(TextEncoding::MacRoman);
        static const SingleByteTable latin1(TextEncoding::Latin1);
        static const SingleByteTable cp1252(TextEncoding::CP1252);
        static const SingleByteTable ascii(TextEncoding::ASCII);
        switch (code) {
        case TextEncoding::MacRoman:
            return &macRoman;
        case TextEncoding::Latin1:
            return &latin1;
        case TextEncoding::CP1252:
            return &cp1252;
        case TextEncoding::ASCII:
            return &ascii;
        default:
            return nullptr;
        }
    }

private:
    std::vector<unsigned char> bytes_;
};

class TextEncoder {
public:
    explicit TextEncoder(quint32 code) : code_(code)
    {
        if (!TextEncoding::isKnown(code_)) {
            SystemLog::write(QStringLiteral("Unknown text encoding 0x%1 for a list export; UTF-8 is written")
                                 .arg(code_, 8, 16, QLatin1Char('0')));
            code_ = TextEncoding::UTF8;
        }
        // The BOM fixes the byte order of the whole file, so the cells need no mark of their own.
        if (code_ == TextEncoding::UTF16)
            code_ = TextEncoding::UTF16BE;
        asciiCompatible_ = code_ != TextEncoding::UTF16BE && code_ != TextEncoding::UTF16LE;
        singleByte_ = SingleByteTable::forCode(code_);
    }

    QByteArray byteOrderMark() const
    {
        switch (code_) {
        case TextEncoding::UTF8:
            return QByteArrayLiteral("\xEF\xBB\xBF");
        case TextEncoding::UTF16BE:
            return QByteArrayLiteral("\xFE\xFF");
        case TextEncoding::UTF16LE:
            return QByteArrayLiteral("\xFF\xFE");
        default:
            return {};
        }
    }

    // A separator or line end as it stands.
    QByteArray encodedVerbatim(const QString& text) const { return TextEncoding::encode(text, code_); }

    void appendCell(ByteSink& out, const QString& text) const
    {
        const qsizetype n = text.size();
        if (asciiCompatible_) {
            const char16_t* p = unitsOf(text);
            const bool utf8 = code_ == TextEncoding::UTF8;
            char* d = out.room(utf8 ? n * 3 : n);
            qsizetype i = 0;
            for (; i < n && p[i] < 0x80; ++i)
                *d++ = isBreak(p[i]) ? ' ' : static_cast<char>(p[i]);
            if (i < n && utf8) {
                // Lone surrogates are no characters; TextEncoding writes them as '?' as well.
                forEachCodePoint(p + i, n - i, [&d](char32_t cp, bool valid) {
                    if (!valid)
                        *d++ = '?';
                    else if (cp <= 0xFFFF && isBreak(static_cast<char16_t>(cp)))
                        *d++ = ' ';
                    else
                        d = putUtf8(d, cp);
                });
                i = n;
            }
            if (i < n && singleByte_) {
                for (; i < n; ++i) {
                    const char16_t c = p[i];
                    const unsigned char byte =
                        c < 0x80 ? static_cast<unsigned char>(c) : singleByte_->byteOf(c);
                    if (byte == 0 && c != 0)
                        break;
                    *d++ = isBreak(c) ? ' ' : static_cast<char>(byte);
                }
            }
            if (i == n) {
                out.advance(d);
                return;
            }
            // A character without a byte of its own: it may compose with its neighbour, or become '?'. What
            // was put into the room is not kept.
        }
        out.append(TextEncoding::encode(withoutBreaks(text), code_));
    }

private:
    quint32 code_;
    bool asciiCompatible_ = true;
    const SingleByteTable* singleByte_ = nullptr;
};

// Rows between two looks at the job's cancel flag and two reports of its progress.
constexpr int kRowsPerStep = 1024;

// False once the job is cancelled.
bool step(Dialogs::JobProgress& progress, int row)
{
    if (row % kRowsPerStep != 0)
        return true;
    progress.done = row;
    return !progress.cancel;
}

// The list as text into the sink; false when the job was cancelled or the file failed.
bool writeText(ByteSink& out, const ListContent& list, const TextEncoder& encoder, const QString& lineEnd,
               Dialogs::JobProgress& progress)
{
    const QByteArray separator = encoder.encodedVerbatim(QStringLiteral("\t"));
    const QByteArray end = encoder.encodedVerbatim(lineEnd);
    const int columns = std::max(0, list.columnCount());
    const int rows = std::max(0, list.rowCount());

    out.append(encoder.byteOrderMark());
    const auto appendLine = [&](auto cellAt) {
        for (int c = 0; c < columns; ++c) {
            encoder.appendCell(out, cellAt(c));
            out.append(c + 1 < columns ? separator : end);
        }
        // A list without columns still has its lines.
        if (columns == 0)
            out.append(end);
    };
    appendLine([&](int c) { return list.heading(c); });
    for (int r = 0; r < rows; ++r) {
        if (!step(progress, r) || !out.spill())
            return false;
        appendLine([&](int c) { return list.cellText(r, c); });
    }
    progress.done = rows;
    return out.flush();
}

// --- HTML -------------------------------------------------------------------------------------------------

const char* htmlReference(char32_t cp)
{
    switch (cp) {
    case U'&':
        return "&amp;";
    case U'<':
        return "&lt;";
    case U'>':
        return "&gt;";
    case U'"':
        return "&quot;";
    case U'\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

// One cell of the page: line breaks and tabs as blanks (every row is one line of the file), escaped, UTF-8.
void appendHtmlCell(ByteSink& out, const QString& text)
{
    const qsizetype n = text.size();
    const char16_t* p = unitsOf(text);
    char* d = out.room(n * 6); // "&quot;" is the longest a UTF-16 unit becomes
    qsizetype i = 0;
    for (; i < n && p[i] < 0x80; ++i) {
        const char16_t c = p[i];
        if (const char* ref = htmlReference(c)) {
            while (*ref)
                *d++ = *ref++;
        } else {
            *d++ = isBreak(c) ? ' ' : static_cast<char>(c);
        }
    }
    forEachCodePoint(p + i, n - i, [&d](char32_t cp, bool valid) {
        if (!valid)
            cp = 0xFFFD;
        else if (cp <= 0xFFFF && isBreak(static_cast<char16_t>(cp)))
            cp = U' ';
        if (const char* ref = htmlReference(cp)) {
            while (*ref)
                *d++ = *ref++;
        } else {
            d = putUtf8(d, cp);
        }
    });
    out.advance(d);
}

// The list as an HTML page into the sink; false when the job was cancelled or the file failed.
bool writeHtml(ByteSink& out, const ListContent& list, const QString& title, const QString& sumText1,
               const QString& sumText2, int columns, int sumColumn1, int sumColumn2,
               Dialogs::JobProgress& progress)
{
    const int rows = std::max(0, list.rowCount());
    const auto cellLine = [&](bool heading, auto cellAt) {
        for (int c = 0; c < columns; ++c) {
            if (heading)
                out.literal("<th>");
            else
                out.literal("<td>");
            appendHtmlCell(out, cellAt(c));
            if (heading)
                out.literal("</th>");
            else
                out.literal("</td>");
        }
        out.literal("</tr>\n");
    };

    out.literal("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\n"
                "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
                "<html lang=\"de\">\n"
                "<head>\n"
                "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n"
                "<title>");
    appendHtmlCell(out, title);
    out.literal("</title></head>\n"
                "<body>\n"
                "\n"
                "<table border=\"0\" cellpadding=\"3\">\n"
                "<thead>\n"
                "<tr>\n");
    cellLine(true, [&](int c) { return list.heading(c); });
    out.literal("</thead>\n"
                "<tbody>\n");
    for (int r = 0; r < rows; ++r) {
        if (!step(progress, r) || !out.spill())
            return false;
        out.literal("<tr>\n");
        cellLine(false, [&](int c) { return list.cellText(r, c); });
    }
    progress.done = rows;
    out.literal("</tbody>\n"
                "<tfoot>\n"
                "<tr>\n");
    cellLine(false, [&](int c) {
        if (c == sumColumn1)
            return sumText1;
        return c == sumColumn2 ? sumText2 : QString();
    });
    out.literal("</tfoot>\n"
                "</table>\n"
                "\n"
                "</body>\n"
                "</html>\n");
    return out.flush();
}

// --- files ------------------------------------------------------------------------------------------------

// The save dialog's filter: the kind of file under a name a person reads, as the open dialog names its
// kinds, and the extension the export writes (the type's other extensions, *.c or *.bas among them, are
// not what is being saved).
QList<Dialogs::FileFilter> filtersFor(const QString& fileTypeName, const QString& extension)
{
    static const QHash<QString, const char*> readable = {
        {QStringLiteral("text/plain"), "Textdateien"},
        {QStringLiteral("text/appleworks"), "Textdateien"},
        {QStringLiteral("text/tab-separated-values"), "Tabellen (Tabulatoren)"},
        {QStringLiteral("text/html"), "HTML-Dateien"},
    };
    if (!FileTypes::byName(fileTypeName))
        SystemLog::write(QStringLiteral("The list export names the unknown file type %1").arg(fileTypeName));
    Dialogs::FileFilter filter;
    const char* name = readable.value(fileTypeName);
    filter.name = name ? LocalizationModule::GetLocalized(QString::fromUtf8(name)) : fileTypeName;
    // The suggested name must match the filter, or the dialog would hide what it is about to write.
    if (!extension.isEmpty())
        filter.extensions = {extension};
    else if (const FileTypePtr type = FileTypes::byName(fileTypeName))
        filter.extensions = type->extensionList();
    return {filter};
}

// Makes the file's bytes from a frozen copy of the list and replaces the file with them as a whole, on a
// thread of its own: a list of 200,000 rows takes a good part of a second, which the event loop must not
// wait for. The bytes go to a temporary file a piece at a time, put in place once all are written. The user
// sees progress with Cancel when it takes longer than half a second; a cancelled or failed export leaves the
// file as it was. A failure is told to the user. True when the file was written.
bool writeFile(const QString& path, qint64 rows,
               const std::function<bool(ByteSink&, Dialogs::JobProgress&)>& make)
{
    Dialogs::JobProgress progress;
    progress.total = rows;
    progress.stopWhen = [] {
        const App* app = App::instance();
        return app && app->quitRequested();
    };
    bool written = false;
    QString error;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        SavedFile::Writer file(path, std::nullopt, &progress.cancel);
        ByteSink out(file);
        if (make(out, progress) && !progress.cancel)
            written = file.commit();
        error = file.errorString();
    }));
    worker->start();
    Dialogs::instance().waitForJob(
        LocalizationModule::GetLocalized(QStringLiteral("Die Liste wird exportiert …")),
        LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), *worker, progress);
    worker->wait();
    if (written)
        return true;
    if (progress.cancel) {
        SystemLog::write(QStringLiteral("The list export %1 was cancelled; the file is as it was").arg(path));
        return false;
    }
    SystemLog::write(QStringLiteral("The list export %1 could not be written: %2").arg(path, error));
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
        QStringLiteral("Die Datei $1 konnte nicht geschrieben werden."), path));
    return false;
}

} // namespace

namespace Util {

void ExportList(const QString& fileTypeName, const QString& extension, const ListContent& list,
                const QString& title, quint32 encoding, const QString& lineEnd)
{
    const QString path = Dialogs::instance().saveFile(title, SavedFile::suggestedName(title, extension),
                                                      filtersFor(fileTypeName, extension));
    if (path.isEmpty())
        return;
    const std::shared_ptr<const ListContent> rows = list.frozen();
    const auto encoder = std::make_shared<const TextEncoder>(encoding);
    if (!writeFile(path, rows->rowCount(), [rows, encoder, lineEnd](ByteSink& out, Dialogs::JobProgress& progress) {
            return writeText(out, *rows, *encoder, lineEnd, progress);
        }))
        return;
    if (!FileTypes::applyCodes(path, fileTypeName))
        SystemLog::write(QStringLiteral("The list export %1 keeps no type and creator codes").arg(path));
}

void exportlisthtml(const ListContent& list, const QString& title, const QString& sumText1,
                    const QString& sumText2, qint32 columnCount, qint32 sumColumn1, qint32 sumColumn2)
{
    const QString htmlType = QStringLiteral("text/html");
    const QString path = Dialogs::instance().saveFile(title, SavedFile::suggestedName(title, QStringLiteral(".html")),
                                                      filtersFor(htmlType, QStringLiteral(".html")));
    if (path.isEmpty())
        return;
    const std::shared_ptr<const ListContent> rows = list.frozen();
    const int available = std::max(0, rows->columnCount());
    if (columnCount > available || columnCount < 0)
        SystemLog::write(QStringLiteral("The HTML export asks for %1 columns of a list with %2")
                             .arg(columnCount)
                             .arg(available));
    const int columns = std::clamp(columnCount, 0, available);
    if (!writeFile(path, rows->rowCount(), [=](ByteSink& out, Dialogs::JobProgress& progress) {
            return writeHtml(out, *rows, title, sumText1, sumText2, columns, sumColumn1, sumColumn2, progress);
        }))
        return;
    if (!FileAttributes::setCodes(path, QStringLiteral("HTML"), QStringLiteral("udog")))
        SystemLog::write(QStringLiteral("The list export %1 keeps no type and creator codes").arg(path));
}

QString html(const QString& text)
{
    const char16_t* p = unitsOf(text);
    const qsizetype n = text.size();
    bool needed = false;
    forEachCodePoint(p, n, [&needed](char32_t cp, bool valid) {
        if (!valid || htmlReference(cp))
            needed = true;
    });
    if (!needed)
        return text;
    QString out;
    out.reserve(n + n / 4 + 8);
    forEachCodePoint(p, n, [&out](char32_t cp, bool valid) {
        if (!valid)
            cp = 0xFFFD;
        if (const char* ref = htmlReference(cp))
            out.append(QLatin1String(ref));
        else if (QChar::requiresSurrogates(cp))
            out.append(QChar(QChar::highSurrogate(cp))).append(QChar(QChar::lowSurrogate(cp)));
        else
            out.append(QChar(static_cast<char16_t>(cp)));
    });
    return out;
}

} // namespace Util
