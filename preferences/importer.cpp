// The reader of the converter's XML output, fed to QXmlStreamReader in decoded pieces so a large project
// is never held twice in memory.
#include "preferences/importer.h"
#include "core/util.h"
#include "framework/systemlog.h"
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

namespace {
constexpr qint64 kChunkBytes = 1 << 20;
constexpr int kTracedRecords = 50;

void trace(const QString& line)
{
    SystemLog::write(line, SystemLog::Level::Debug);
}

// Letter case of ASCII letters only: Unicode folding would let "ſet" stand for "set".
bool sameName(QStringView a, QLatin1String b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}
} // namespace

// The file decoded from Latin-1 piece by piece: the converter writes Latin-1 whatever its declaration says,
// and text handed over already decoded makes the reader ignore the declaration.
class Importer::Stream {
public:
    explicit Stream(QFile& file) : file_(file) {}

    bool more()
    {
        if (file_.atEnd())
            return false;
        const QByteArray bytes = file_.read(kChunkBytes);
        if (bytes.isEmpty())
            return false;
        reader.addData(QString::fromLatin1(bytes));
        return true;
    }

    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::Invalid &&
                reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && more())
                continue;
            // Entities are where the bombs and the outside references are; the converter never writes one.
            if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty())
                reader.raiseError(QStringLiteral("entity declarations are not accepted"));
            return token;
        }
    }

    // Steps to the next child element of the element the reader is in; false at that element's end or on
    // an error.
    bool nextChild()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid ||
                reader.hasError())
                return false;
        }
    }

    // Passes over the element the reader stands on, to its end.
    void skip()
    {
        int depth = 1;
        while (depth > 0 && !reader.hasError()) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::Invalid)
                return;
        }
    }

    QString content()
    {
        return Util::ContentQuiet(reader, [this] { return more(); });
    }

    bool is(QLatin1String name) const { return sameName(reader.name(), name); }
    QString attribute(QLatin1String name) const
    {
        for (const QXmlStreamAttribute& a : reader.attributes()) {
            if (sameName(a.name(), name))
                return a.value().toString();
        }
        return {};
    }

    QXmlStreamReader reader;

private:
    QFile& file_;
};

double Importer::number(const QString& text, const QString& field)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    QLocale c = QLocale::c();
    // "1,250" is no number here: the old program never grouped digits, and a comma is a German decimal point.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) {
        SystemLog::write(QStringLiteral("Import: %1 is no number: %2").arg(field, trimmed.left(40)));
        return 0;
    }
    return value;
}

qint32 Importer::int32(const QString& text, const QString& field)
{
    const double value = std::round(number(text, field));
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

namespace {
LegacyParts parts(const QString& text, QChar separator, const QString& field)
{
    LegacyParts result;
    if (text.trimmed().isEmpty())
        return result;
    result.present = true;
    const QStringList fields = text.split(separator);
    int* targets[] = {&result.a, &result.b, &result.c};
    for (int i = 0; i < 3 && i < fields.size(); ++i)
        *targets[i] = Importer::int32(fields[i], field);
    return result;
}
} // namespace

LegacyParts Importer::ParseDate(const QString& text)
{
    return parts(text, QLatin1Char('.'), QStringLiteral("date"));
}

LegacyParts Importer::ParseTime(const QString& text)
{
    return parts(text, QLatin1Char(':'), QStringLiteral("time"));
}

bool Importer::ParseFile(const QString& path)
{
    records.clear();
    traced_ = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SystemLog::write(QStringLiteral("Failed to open file ") + path);
        return false;
    }
    if (file.size() == 0 && file.atEnd()) {
        SystemLog::write(QStringLiteral("Failed to read file ") + path);
        return false;
    }
    Stream in(file);
    in.more();
    bool result = false;
    if (in.nextChild()) {
        if (in.is(QLatin1String("Database")))
            result = ParseDatabase(in);
        else
            in.skip();
    }
    // To the end: a cut-off file or junk after the document must not pass as a complete project.
    while (!in.reader.atEnd() && !in.reader.hasError())
        in.next();
    if (in.reader.hasError()) {
        SystemLog::write(QStringLiteral("Import of %1: %2 (line %3)")
                             .arg(path, in.reader.errorString())
                             .arg(in.reader.lineNumber()));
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
        if (!seen && in.is(QLatin1String("DatabaseData"))) {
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
        if (!in.is(QLatin1String("BaseObjectData"))) {
            in.skip();
            continue;
        }
        const QString name = in.attribute(QLatin1String("Name"));
        if (sameName(name, QLatin1String("set"))) {
            set = true;
            ParseSet(in);
        } else if (sameName(name, QLatin1String("rec"))) {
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
        if (first && in.is(QLatin1String("Record"))) {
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
        if (in.is(QLatin1String("Record")))
            ParseRecRecord(in);
        else
            in.skip();
    }
}

void Importer::ParseSetRecord(Stream& in)
{
    int children = 0;
    while (in.nextChild()) {
        ++children;
        const QString n = in.attribute(QLatin1String("n"));
        trace(n);
        const QString value = in.content();
        auto is = [&](const char* name) { return sameName(n, QLatin1String(name)); };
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
    while (in.nextChild()) {
        ++children;
        const QString n = in.attribute(QLatin1String("n"));
        const QString value = in.content();
        if (traced)
            trace(QStringLiteral("rec: %1 %2").arg(n, value.left(200)));
        auto is = [&](const char* name) { return sameName(n, QLatin1String(name)); };
        if (is("appl"))
            r.Appl = value;
        else if (is("creator"))
            r.Creator = value;
        else if (is("date"))
            r.date = ParseDate(value);
        else if (is("document"))
            r.document = value;
        else if (is("ende"))
            r.ende = number(value, n);
        else if (is("ignore"))
            r.ignore = value == QLatin1String("1");
        else if (is("kommentar"))
            r.kommentar = value;
        else if (is("lohn"))
            r.lohn = number(value, n);
        else if (is("pause"))
            r.pause = value == QLatin1String("1");
        else if (is("spesen"))
            r.spesen = number(value, n);
        else if (is("start"))
            r.start = number(value, n);
        else if (is("time"))
            r.time = ParseTime(value);
        else if (is("numticks"))
            r.numticks = std::max(0, int32(value, n));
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
