// The reader of the converter's XML output: one pass of the scanner over the file, read in pieces, so a
// large project is never held twice in memory.
#include "preferences/importer.h"
#include "preferences/xmlscanner.h"
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kTracedRecords = 50;

// The file is read whole into records: a file far beyond the largest real project is not read at all.
constexpr qint64 kMaxFileBytes = qint64(256) << 20;
// The converter writes five levels; a few more leave room and no stack is at risk.
constexpr int kMaxDepth = 32;
// Its elements carry one attribute.
constexpr int kMaxAttributes = 16;
constexpr qint64 kProgressBytes = 1 << 20;
// Texts of an entry are capped like the window titles the tracking records, so that no imported row makes
// the project window slow.
constexpr qsizetype kMaxTextChars = 1000;

bool sameName(std::string_view a, std::string_view b)
{
    return XmlScanner::sameName(a, b);
}

// Where the reader's log lines go: the system log, or the sink of the parse running on this thread.
thread_local const std::function<void(const QString&, SystemLog::Level)>* logSink = nullptr;

void report(const QString& line, SystemLog::Level level = SystemLog::Level::Notice)
{
    if (logSink && *logSink)
        (*logSink)(line, level);
    else
        SystemLog::write(line, level);
}

void trace(const QString& line)
{
    report(line, SystemLog::Level::Debug);
}
} // namespace

// The converter writes Latin-1 whatever its declaration says; the scanner reads the bytes as such.
class Importer::Stream {
public:
    Stream(int fd, qint64 size, const Importer& owner)
        : scanner(
              [this](char* buffer, qint64 room) {
                  if (read_ >= kMaxFileBytes)
                      return qint64(-1); // the file grew past the cap while it was read
                  const qint64 got = ::read(fd_, buffer, size_t(std::min(room, kMaxFileBytes - read_ + 1)));
                  if (got > 0)
                      read_ += got;
                  return got;
              },
              XmlScanner::Limits{kMaxDepth, kMaxAttributes}),
          fd_(fd), size_(size), owner_(owner)
    {
    }

    XmlScanner::Token next()
    {
        if (cancelled)
            return XmlScanner::Token::Error;
        if (owner_.progress && scanner.consumed() - reported_ >= kProgressBytes) {
            reported_ = scanner.consumed();
            if (!owner_.progress(reported_, size_)) {
                cancelled = true;
                return XmlScanner::Token::Error;
            }
        }
        token_ = scanner.next();
        return token_;
    }

    bool failed() const { return cancelled || token_ == XmlScanner::Token::Error; }

    // Steps to the next child element of the element the scanner is in; false at that element's end or on
    // an error.
    bool nextChild()
    {
        for (;;) {
            const XmlScanner::Token token = next();
            if (token == XmlScanner::Token::StartElement)
                return true;
            if (token == XmlScanner::Token::EndElement || token == XmlScanner::Token::Error ||
                token == XmlScanner::Token::EndDocument)
                return false;
        }
    }

    // Passes over the element the scanner stands on, to its end.
    void skip()
    {
        int depth = 1;
        while (depth > 0) {
            const XmlScanner::Token token = next();
            if (token == XmlScanner::Token::StartElement)
                ++depth;
            else if (token == XmlScanner::Token::EndElement)
                --depth;
            else if (token == XmlScanner::Token::Error || token == XmlScanner::Token::EndDocument)
                return;
        }
    }

    // The element's first run of text directly below it, at most room characters; the scanner ends on the
    // element's end tag.
    void content(QString& text, qsizetype room)
    {
        // A text an entry keeps shares its buffer with it: then a new one is made to the value's size rather
        // than a copy of the old one's room.
        if (text.isDetached())
            text.resize(0);
        else
            text = QString();
        bool collecting = false;
        bool done = false;
        int depth = 0;
        for (;;) {
            const XmlScanner::Token token = next();
            if (token == XmlScanner::Token::Text && depth == 0 && !done) {
                scanner.appendText(text, room - text.size());
                collecting = true;
                continue;
            }
            if (collecting)
                done = true;
            if (token == XmlScanner::Token::StartElement) {
                ++depth;
            } else if (token == XmlScanner::Token::EndElement) {
                if (depth == 0)
                    return;
                --depth;
            } else if (token == XmlScanner::Token::Error || token == XmlScanner::Token::EndDocument) {
                return;
            }
        }
    }

    bool is(const char* name) const { return sameName(scanner.name(), name); }
    std::string_view attribute(const char* name) const { return scanner.attribute(name); }

    XmlScanner scanner;
    bool cancelled = false;

private:
    int fd_;
    qint64 size_;
    qint64 read_ = 0;
    qint64 reported_ = 0;
    const Importer& owner_;
    XmlScanner::Token token_ = XmlScanner::Token::Other;
};

double Importer::number(const QString& text, const QString& field)
{
    return number(QStringView(text), field);
}

namespace {
// The forms the converter writes ("600", "-12.50"): digits with an optional sign and fraction, read without a
// locale. Both this and QLocale round to the nearest double, so they agree; any other form is left to
// QLocale.
std::optional<double> plainDecimal(QStringView text)
{
    constexpr qsizetype kMaxChars = 32;
    if (text.size() > kMaxChars)
        return std::nullopt;
    char bytes[kMaxChars];
    qsizetype at = 0;
    qsizetype before = 0;
    qsizetype after = -1; // digits after the point; -1: no point
    for (const QChar q : text) {
        const char16_t c = q.unicode();
        if (c >= u'0' && c <= u'9') {
            after >= 0 ? ++after : ++before;
        } else if (c == u'.' && after < 0) {
            after = 0;
        } else if (!(c == u'-' && at == 0)) {
            return std::nullopt;
        }
        bytes[at++] = char(c);
    }
    if (before == 0 || after == 0)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(bytes, bytes + at, value);
    if (error != std::errc() || end != bytes + at)
        return std::nullopt;
    return value;
}
} // namespace

double Importer::number(QStringView text, QStringView field)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    if (const auto plain = plainDecimal(trimmed))
        return *plain;
    // "1,250" is no number here: the old program never grouped digits, and a comma is a German decimal point.
    static const QLocale c = [] {
        QLocale locale = QLocale::c();
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        return locale;
    }();
    bool ok = false;
    const double value = c.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) {
        report(QStringLiteral("Import: %1 is no number: %2").arg(field, trimmed.left(40)));
        return 0;
    }
    return value;
}

qint32 Importer::int32(const QString& text, const QString& field)
{
    return int32(QStringView(text), field);
}

qint32 Importer::int32(QStringView text, QStringView field)
{
    const double value = std::round(number(text, field));
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

namespace {
LegacyParts parts(QStringView text, QChar separator, QStringView field)
{
    LegacyParts result;
    if (text.trimmed().isEmpty())
        return result;
    result.present = true;
    int* targets[] = {&result.a, &result.b, &result.c};
    int i = 0;
    for (QStringView part : text.tokenize(separator)) {
        if (i >= 3)
            break;
        *targets[i++] = Importer::int32(part, field);
    }
    return result;
}
} // namespace

LegacyParts Importer::ParseDate(const QString& text)
{
    return parts(text, QLatin1Char('.'), u"date");
}

LegacyParts Importer::ParseTime(const QString& text)
{
    return parts(text, QLatin1Char(':'), u"time");
}

bool Importer::ParseFile(const QString& path)
{
    records.clear();
    traced_ = 0;
    cancelled = false;
    const auto* savedSink = logSink;
    logSink = &logLine;
    const auto restore = qScopeGuard([savedSink] { logSink = savedSink; });

    // Only a regular file, opened without following a link and without waiting on a writer: the output
    // was in the converter's hands and may have been replaced by a pipe or a link to a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report(QStringLiteral("Failed to open file ") + path);
        return false;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        report(QStringLiteral("Failed to open file ") + path + QStringLiteral(": not a regular file"));
        return false;
    }
    if (st.st_size == 0) {
        report(QStringLiteral("Failed to read file ") + path);
        return false;
    }
    if (st.st_size > kMaxFileBytes) {
        report(QStringLiteral("Import of %1: %2 bytes, more than the %3 an old project can hold")
                .arg(path)
                .arg(st.st_size)
                .arg(kMaxFileBytes));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    Stream in(fd, st.st_size, *this);
    bool result = false;
    if (in.nextChild()) {
        if (in.is("Database"))
            result = ParseDatabase(in);
        else
            in.skip();
    }
    // To the end: a cut-off file or junk after the document must not pass as a complete project.
    while (!in.failed()) {
        if (in.next() == XmlScanner::Token::EndDocument)
            break;
    }
    if (in.cancelled) {
        cancelled = true;
        report(QStringLiteral("Import of %1: cancelled").arg(path));
        return false;
    }
    if (in.scanner.hasError()) {
        report(QStringLiteral("Import of %1: %2 (line %3)")
                .arg(path, in.scanner.errorString())
                .arg(in.scanner.lineNumber()));
        return false;
    }
    trace(QStringLiteral("Records: %1").arg(records.size()));
    return result;
}

bool Importer::ParseDatabase(Stream& in)
{
    trace(QStringLiteral("ParseDatabase"));
    bool result = false;
    bool seen = false;
    while (in.nextChild()) {
        if (!seen && in.is("DatabaseData")) {
            seen = true;
            result = ParseDatabaseData(in);
        } else {
            in.skip();
        }
    }
    return result;
}

bool Importer::ParseDatabaseData(Stream& in)
{
    bool set = false;
    while (in.nextChild()) {
        if (!in.is("BaseObjectData")) {
            in.skip();
            continue;
        }
        const std::string_view name = in.attribute("Name");
        if (sameName(name, "set")) {
            set = true;
            ParseSet(in);
        } else if (sameName(name, "rec")) {
            ParseRec(in);
        } else {
            in.skip();
        }
    }
    return set;
}

void Importer::ParseSet(Stream& in)
{
    bool first = true;
    int children = 0;
    while (in.nextChild()) {
        ++children;
        if (first && in.is("Record")) {
            first = false;
            ParseSetRecord(in);
        } else {
            in.skip();
        }
    }
    trace(QStringLiteral("ParseSet %1").arg(children));
}

void Importer::ParseRec(Stream& in)
{
    trace(QStringLiteral("ParseRec"));
    while (in.nextChild()) {
        if (in.is("Record"))
            ParseRecRecord(in);
        else
            in.skip();
    }
}

void Importer::ParseSetRecord(Stream& in)
{
    int children = 0;
    QString value;
    while (in.nextChild()) {
        ++children;
        const std::string nameBytes(in.attribute("n"));
        const QString n = QString::fromLatin1(nameBytes.data(), qsizetype(nameBytes.size()));
        trace(n);
        in.content(value, kMaxTextChars);
        auto is = [&](const char* name) { return sameName(nameBytes, name); };
        if (is("budget"))
            projectbudget = number(value, n);
        else if (is("budgetstatus"))
            projectbudgetstatus = int32(value, n);
        else if (is("windowheight"))
            windowheight = int32(value, n);
        else if (is("windowleft"))
            windowleft = int32(value, n);
        else if (is("windowwidth"))
            windowwidth = int32(value, n);
        else if (is("windowtop"))
            windowtop = int32(value, n);
        else if (is("profile"))
            projectprofile = value;
    }
    trace(QStringLiteral("ParseSetRecord %1").arg(children));
}

void Importer::ParseRecRecord(Stream& in)
{
    ImportedRecord r;
    const bool traced = traced_ < kTracedRecords;
    int children = 0;
    QString& value = scratch_;
    while (in.nextChild()) {
        ++children;
        // The field's name is copied: the scanner's buffer moves on while the value is read. Its text for the
        // log is made in place, not allocated for each of millions of fields.
        char nameBytes[16];
        char16_t nameChars[16];
        const std::string_view attribute = in.attribute("n");
        const size_t length = attribute.size() <= sizeof nameBytes ? attribute.size() : 0;
        std::memcpy(nameBytes, attribute.data(), length);
        for (size_t i = 0; i < length; ++i)
            nameChars[i] = char16_t(static_cast<unsigned char>(nameBytes[i]));
        const std::string_view n(nameBytes, length);
        const QStringView field(nameChars, qsizetype(length));
        in.content(value, kMaxTextChars);
        if (traced)
            trace(QStringLiteral("rec: %1 %2").arg(field, value.left(200)));
        auto is = [&](const char* name) { return sameName(n, name); };
        if (is("appl"))
            r.Appl = value;
        else if (is("creator"))
            r.Creator = value;
        else if (is("date"))
            r.date = ParseDate(value);
        else if (is("document"))
            r.document = value;
        else if (is("ende"))
            r.ende = number(value, field);
        else if (is("ignore"))
            r.ignore = value == QLatin1String("1");
        else if (is("kommentar"))
            r.kommentar = value;
        else if (is("lohn"))
            r.lohn = number(value, field);
        else if (is("pause"))
            r.pause = value == QLatin1String("1");
        else if (is("spesen"))
            r.spesen = number(value, field);
        else if (is("start"))
            r.start = number(value, field);
        else if (is("time"))
            r.time = ParseTime(value);
        else if (is("numticks"))
            r.numticks = std::max(0, int32(value, field));
        else if (is("Deleted"))
            r.deleted = value == QLatin1String("1");
        else if (is("profile"))
            r.profile = value;
    }
    if (traced) {
        trace(QStringLiteral("ParseRecRecord %1").arg(children));
        ++traced_;
    }
    if (r.numticks > 0 || r.spesen > 0 || r.lohn > 0 || !r.Appl.isEmpty() || !r.kommentar.isEmpty())
        records.append(std::move(r));
}
