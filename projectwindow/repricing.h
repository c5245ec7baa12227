#pragma once
// Pricing a project's time rows again, and giving rows another profile. Both run on DBUtil::myDatabase and
// write in one transaction (WriteBatch). No widgets here: the project window asks and refreshes.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// DBUtil::GetZeitKosten with the rate set to 0 before the call, as repricing calls it, looking each
// (profile, application) up once. GetZeitKosten's answer depends only on those, never on the duration:
// without a match the rate stays 0 and so does the pay, which PayForTicks gives for a rate of 0 as well.
class ZeitKostenCache {
public:
    // Throws like GetZeitKosten when a look-up fails; a failed look-up is not remembered.
    qint64 price(qint64 ticks, const QString& appName, const QString& creator, const QString& bundleId,
                 bool pause, bool ignore, const QString& profileId, qint64& rate);
    qsizetype lookups() const { return lookups_; }

private:
    struct Key {
        QString profile, bundleId, creator, appName;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed)
    {
        return qHashMulti(seed, key.profile, key.bundleId, key.creator, key.appName);
    }
    QHash<Key, qint64> rates_;
    qsizetype lookups_ = 0;
};

struct RepriceResult {
    bool read = false;   // the project's rows could be read
    qint64 timeRows = 0; // rows with a duration above 0
    qint64 changed = 0;  // rows whose amounts differed from the new ones
    qint64 written = 0;  // of those, the rows written
    qint64 failed = 0;   // rows that keep their old amounts (look-up or write failed)
};

// Prices every row of the project whose Dauer is above 0 with the profile stored in the row (deleted rows
// too) and writes Stundenlohn and Lohn where either changed. Failures go to the system log only.
RepriceResult RepriceProjekt(qint64 projectId);

// The rows among rowIds that exist, and the present names (deleted profiles too) of the profiles they
// carry, each name once, in the order met.
struct ProfileUse {
    std::vector<qint64> existing;
    QStringList names;
};
ProfileUse ProfilesInUse(const std::vector<qint64>& rowIds);

// Sets ProfilID and Profil of those rows; rows gone meanwhile are left alone. Returns the writes that
// succeeded.
qint64 AssignProfile(const std::vector<qint64>& rowIds, const QString& profileId, const QString& profileName);
