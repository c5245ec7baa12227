#pragma once
// The reader of the converter's XML output: an old project's settings and its entries, read in one streaming
// pass without any GUI. It may run on a worker thread: it touches nothing but itself and the file.
#include "framework/systemlog.h"
#include <QList>
#include <QString>
#include <functional>

// A calendar date or a clock time exactly as the old file wrote it; whether it exists is the import's
// concern.
struct LegacyParts {
    bool present = false;
    int a = 0; // day or hour
    int b = 0; // month or minute
    int c = 0; // year or second
};

struct ImportedRecord {
    QString Appl;
    QString Creator;
    LegacyParts date; // day, month, year
    QString document;
    double ende = 0;
    bool ignore = false;
    QString kommentar;
    double lohn = 0;
    bool pause = false;
    double spesen = 0;
    double start = 0;
    LegacyParts time; // hour, minute, second
    qint32 numticks = 0;
    bool deleted = false;
    QString profile;
};
// Moved in memory as a whole when the list of entries grows: 200,000 of them are read into one list.
Q_DECLARE_TYPEINFO(ImportedRecord, Q_RELOCATABLE_TYPE);

class Importer {
public:
    virtual ~Importer() = default;
    // True when the whole file was read without an error and held the project's settings; a file cut off or
    // followed by junk is false even when entries were read before.
    // Only a regular file of at most 256 MB is read; elements nest at most 32 deep and carry at most 16
    // attributes; texts keep their first 1,000 characters.
    virtual bool ParseFile(const QString& file);

    // Called on the parsing thread about every megabyte with the bytes read and the file's size; false
    // cancels the parse (ParseFile is then false and cancelled true).
    std::function<bool(qint64 done, qint64 total)> progress;
    bool cancelled = false;
    // Where the parse's log lines go; none: the system log.
    std::function<void(const QString& line, SystemLog::Level level)> logLine;

    double projectbudget = 0;
    QString projectprofile;
    qint32 projectbudgetstatus = 0;
    qint32 windowtop = 0;
    qint32 windowleft = 0;
    qint32 windowwidth = 0;
    qint32 windowheight = 0;
    QList<ImportedRecord> records;

    // The old file's number forms, read in the C locale whatever the user's locale is. Not a finite number:
    // 0, written to the system log with the field's name.
    static double number(const QString& text, const QString& field);
    static double number(QStringView text, QStringView field);
    // Rounded and clamped to 32 bits.
    static qint32 int32(const QString& text, const QString& field);
    static qint32 int32(QStringView text, QStringView field);
    // "d.m.y" and "h:m:s": missing parts are 0; a part that is no number is 0 too.
    static LegacyParts ParseDate(const QString& text);
    static LegacyParts ParseTime(const QString& text);

private:
    class Stream;
    bool ParseDatabase(Stream& in);
    bool ParseDatabaseData(Stream& in);
    void ParseSet(Stream& in);
    void ParseRec(Stream& in);
    void ParseSetRecord(Stream& in);
    void ParseRecRecord(Stream& in);
    int traced_ = 0; // entries whose fields went to the trace
    QString scratch_; // a field's value, its room kept from field to field
};
