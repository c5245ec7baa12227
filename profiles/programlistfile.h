#pragma once
// The program list file: one application entry per line, name, creator code, hourly rate and bundle
// identifier separated by tabs, in UTF-8. Reading and writing the bytes; the database is not touched here.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct ProgramListEntry {
    QString name;
    QString creator;
    QString bundleId;
    qint64 cents = 0; // cents per hour
    bool ignore = false;
};

namespace ProgramListFile {
// Lines longer than this are skipped unread: no application name needs them, and a binary file dropped by
// mistake must not turn into one huge entry.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// Files larger than this are no program list (a thousand entries take some 100 KB); they are not read.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
// Values are cut to this many characters.
constexpr qsizetype kMaxValueLength = 1024;

// Every usable line, in file order. LF, CRLF and CR end lines; a leading byte-order mark is dropped.
std::vector<ProgramListEntry> parse(const QByteArray& bytes);
// One line's entry, or nullopt when the line is skipped.
std::optional<ProgramListEntry> parseLine(const QString& line);
// The leading-number rule of the rate and of the prefix: "12:Editor" gives "Editor", "0:Editor" "Editor",
// while "00:Editor" and "Notes:Work" stay.
QString withoutPrefix(const QString& field);

// The rate as written in the file: empty for an ignored entry, else currency units with a point and only
// the decimals needed (2550 -> "25.5", 5 -> "0.05", 0 -> "0").
QString rateText(qint64 cents, bool ignore);
// One line per entry, each ended by LF. Tabs and line breaks inside a value become blanks, so every value
// stays in its own field and every entry on its own line.
QByteArray write(const std::vector<ProgramListEntry>& entries);
} // namespace ProgramListFile
