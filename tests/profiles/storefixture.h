/*
 * Inserts program rows and reads single numbers back through the inherited database, so that a
 * test states only the values it cares about.
 */
#pragma once
// The schema database of the tests with the helpers of the profile store's tests.
#include "tests/support/schemadatabase.h"

class StoreFixture : public SchemaDatabaseTest {
protected:
    // Rate and ignore are variants so that a test can store text or NULL in these columns.
    QString addProgram(const QString& profileId, const QString& name, const QString& creator,
                       const QString& bundle, const QVariant& rate = 0, const QVariant& ignore = 0)
    {
        db().execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, ProfilID) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {ignore, bundle, name, creator, rate, profileId.toLongLong()});
        return QString::number(db().lastRowId());
    }
    // A failed query or an empty result gives -1, which keeps it apart from a true count of 0.
    qint64 count(const QString& sql)
    {
        const auto rs = db().select(sql);
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }
};
