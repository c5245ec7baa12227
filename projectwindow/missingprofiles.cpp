#include "projectwindow/missingprofiles.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"

#include <QElapsedTimer>
#include <QHash>
#include <algorithm>

namespace {
// Small enough that the first stretch of a slow machine stays short; the next ones grow to their share.
constexpr qint64 kFirstSpan = 4096;

// A value as SELECT DISTINCT tells it apart: its storage class and its content. An integer and a real of
// the same value would count as one there; in ProfilID such a real is stored as the integer already.
QString distinctKey(const RecordSet& rs, int column)
{
    const QVariant value = rs.value(column);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return QLatin1Char('i') + QString::number(value.toLongLong());
    case QMetaType::Double:
        return QLatin1Char('r') + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString:
        return QLatin1Char('t') + value.toString();
    case QMetaType::QByteArray:
        return QLatin1Char('b') + QString::fromLatin1(value.toByteArray());
    default:
        return QStringLiteral("n");
    }
}
} // namespace

MissingProfileScan::MissingProfileScan(qint64 maxSpan)
    : maxSpan_(std::max<qint64>(1, maxSpan)), span_(std::min(kFirstSpan, maxSpan_))
{
}

bool MissingProfileScan::step(std::chrono::milliseconds budget)
{
    if (done_)
        return true;
    Database* db = DBUtil::myDatabase.get();
    if (!db) {
        result_.error = QStringLiteral("no database connected");
        done_ = true;
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = qint64(std::chrono::nanoseconds(budget).count());
    // Each stretch aims at half the step, so that a step ends near its budget after one or two of them.
    const double targetNs = double(budgetNs) / 2;
    for (;;) {
        // Each stretch starts at the next row there is, so ids left free cost nothing; and the table's end
        // is where no row follows, so that time booked between the steps is part of the answer, as it would
        // be in one statement that ended now.
        const QString nextSql = from_ ? QStringLiteral("SELECT MIN(ROWID) FROM Zeit WHERE ROWID >= ?")
                                      : QStringLiteral("SELECT MIN(ROWID) FROM Zeit");
        const auto next = from_ ? db->select(nextSql, {*from_}) : db->select(nextSql);
        ++statements_;
        if (!next || next->eof()) {
            fail(nextSql);
            return true;
        }
        if (next->isNull(0)) {
            lookUpProfiles();
            return true;
        }
        from_ = next->int64(0);
        constexpr qint64 kLastId = std::numeric_limits<qint64>::max();
        const qint64 to = *from_ > kLastId - (span_ - 1) ? kLastId : *from_ + (span_ - 1);
        QElapsedTimer stretch;
        stretch.start();
        if (!readStretch(to))
            return true;
        const qint64 ns = std::max<qint64>(1, stretch.nsecsElapsed());
        if (to == kLastId) {
            lookUpProfiles();
            return true;
        }
        from_ = to + 1;
        // The next stretch from the cost of this one, growing at most twofold: a stretch of few rows (ids
        // left free by deleted rows) says little about the next one.
        const double wanted = targetNs > 0 ? double(span_) * targetNs / double(ns) : double(span_) * 2;
        // (2^62 keeps the conversion back clear of the signed range's end.)
        const double cap = std::min({double(span_) * 2, double(maxSpan_), 0x1p62});
        span_ = qint64(std::clamp(wanted, 1.0, cap));
        if (clock.nsecsElapsed() + qint64(targetNs) > budgetNs)
            return false;
    }
}

bool MissingProfileScan::readStretch(qint64 last)
{
    Database& db = *DBUtil::myDatabase;
    const QString sql =
        QStringLiteral("SELECT DISTINCT ProfilID,Profil FROM Zeit WHERE ROWID BETWEEN ? AND ? AND Dauer<>0");
    const auto rs = db.select(sql, {*from_, last});
    ++statements_;
    if (!rs) {
        fail(sql);
        return false;
    }
    for (; !rs->eof(); rs->moveNext()) {
        const QString id = distinctKey(*rs, 0);
        const QString key = QString::number(id.size()) + QLatin1Char(':') + id + distinctKey(*rs, 1);
        if (seen_.contains(key))
            continue;
        seen_.insert(key);
        pairs_.push_back({rs->text(0), rs->text(1)});
    }
    return true;
}

void MissingProfileScan::fail(const QString& sql)
{
    Database* db = DBUtil::myDatabase.get();
    result_.error = db ? db->errorMessage() : QStringLiteral("no database connected");
    SystemLog::write(sql);
    SystemLog::write(result_.error);
    done_ = true;
}

void MissingProfileScan::lookUpProfiles()
{
    done_ = true;
    QHash<QString, bool> exists;
    for (const Pair& pair : pairs_) {
        // "0" and empty both mean the time was booked without a profile; there is nothing to look for.
        if (pair.id.isEmpty() || pair.id == QLatin1String("0"))
            continue;
        auto known = exists.constFind(pair.id);
        if (known == exists.constEnd()) {
            bool found = true;
            try {
                found = DBUtil::ExistsProfil(pair.id);
            } catch (const RuntimeException& e) {
                if (result_.error.isEmpty())
                    result_.error = e.message();
            }
            known = exists.insert(pair.id, found);
        }
        if (*known)
            continue;
        if (!result_.names.contains(pair.name))
            result_.names.append(pair.name);
        ++result_.pairs;
    }
}
