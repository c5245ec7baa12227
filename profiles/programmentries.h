#pragma once
// The application entries of a profile (rows of Programm): listing, the duplicate search, adding, editing,
// deleting, and importing and exporting a program list. Ids arrive as decimal text and enter SQL only after
// they read as row ids; every value is bound. A failed statement is written to the system log, statement
// first; nothing here shows a message.
#include "profiles/programlistfile.h"
#include <QString>
#include <optional>
#include <vector>

class Database;

namespace ProgrammEntries {
struct Entry {
    qint64 rowId = 0;
    QString name;
    QString creator;
    QString bundleId;
    qint64 cents = 0;
    bool ignore = false;
};

// The profile's entries in the order the table holds them; nullopt for a bad id or a failed query.
std::optional<std::vector<Entry>> list(Database& db, const QString& profileId);

struct Lookup {
    bool failed = false;        // bad id or the query failed
    std::optional<Entry> entry; // empty when the row is gone
};
Lookup read(Database& db, const QString& rowId);

// The row id of an entry of the profile for the same application, or nullopt. The first non-empty key
// decides: bundle identifier (letter case ignored, as the desktop spells ids either way), creator code,
// name; a later key is tried only when the earlier ones are empty or their query failed.
std::optional<qint64> findDuplicate(Database& db, const QString& profileId, const QString& creator,
                                    const QString& name, const QString& bundleId);
// A new entry at rate 0, not ignored; its row id, or nullopt when the insert failed.
std::optional<qint64> insert(Database& db, const QString& profileId, const QString& name,
                             const QString& creator, const QString& bundleId);
bool updateRate(Database& db, const QString& rowId, qint64 cents, bool ignore);
bool remove(Database& db, const QString& rowId);

struct ImportResult {
    int inserted = 0;
    int replaced = 0;
    bool failed = false;     // a write failed: the rows before it are kept
    bool rolledBack = false; // the database undid the whole import itself (a full disk): nothing is kept
    QString error;           // the database's message of the failure
};
// Takes every entry into the profile in one transaction, committed up to the first failing write. An entry
// of an application the profile has already (the duplicate search above) replaces that entry's rate and
// ignore flag, so the profile keeps one entry per application; the others are added.
ImportResult import(Database& db, const QString& profileId, const std::vector<ProgramListEntry>& entries);
// The profile's entries for the file; nullopt for a bad id or a failed query.
std::optional<std::vector<ProgramListEntry>> exportEntries(Database& db, const QString& profileId);
} // namespace ProgrammEntries
