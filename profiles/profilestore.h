#pragma once
// The profiles (rows of Profil): listing the live ones, creating, duplicating with their entries, renaming
// and deleting. Ids arrive as decimal text and enter SQL only after they read as row ids; every value is
// bound. A failed statement is written to the system log, statement first; nothing here shows a message.
#include <QString>
#include <optional>
#include <vector>

class Database;

namespace ProfileStore {
struct Profile {
    QString id;
    QString name;
};
// Profiles that are not deleted, in table order; nullopt when the query failed.
std::optional<std::vector<Profile>> live(Database& db);

// The new profile's row id, or nullopt when the insert failed.
std::optional<qint64> create(Database& db, const QString& name);
// A new profile with copies of the source's entries (values and their types as stored, NULL stays NULL),
// made as a whole or not at all.
std::optional<qint64> duplicate(Database& db, const QString& sourceId, const QString& name);
// Marks the profile deleted and leaves the projects that used it without one, as a whole or not at all.
bool remove(Database& db, const QString& id);

enum class NameCheck { Free, Taken, Failed };
// Whether a profile that is not deleted, other than exceptId (may be empty), bears exactly this name.
NameCheck nameTakenByOther(Database& db, const QString& name, const QString& exceptId);
// Writes the name; false for a bad id or a failed statement (then nothing ran or it was logged).
bool setName(Database& db, const QString& id, const QString& name);
// The stored name of the profile, or nullopt when it is gone or the query failed.
std::optional<QString> storedName(Database& db, const QString& id);
// How many profiles that are not deleted bear exactly this name; nullopt when the query failed.
std::optional<int> countLive(Database& db, const QString& name);
} // namespace ProfileStore
