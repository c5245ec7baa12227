#pragma once
// The look for booked time whose profile no longer exists, over every project, read in stretches of row ids
// so that the project window can hand the event loop a turn between them. Runs on DBUtil::myDatabase; no
// widgets here.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <limits>
#include <optional>
#include <vector>

class MissingProfileScan {
public:
    // The names of the profiles that booked time refers to but that no longer exist, and the number of
    // distinct (id, name) pairs behind them. error is the database's text when the scan failed.
    struct Result {
        QStringList names;
        qint64 pairs = 0;
        QString error;
    };

    // maxSpan: the most row ids one statement reads; the stretches grow towards a share of the step's time
    // up to it.
    explicit MissingProfileScan(qint64 maxSpan = std::numeric_limits<qint64>::max());

    // Reads stretches until `budget` has passed (one at least) or the table has ended; at the end the
    // profiles are looked up. True once the result is there. A stretch's statement runs whole, so a step
    // lasts about the budget as long as the rows cost what the last stretch's did.
    bool step(std::chrono::milliseconds budget);
    bool done() const { return done_; }
    const Result& result() const { return result_; }
    // Statements run so far, for the look at how the scan went in steps.
    int statements() const { return statements_; }

private:
    // False when the statement failed (the error is in the result then).
    bool readStretch(qint64 last);
    void lookUpProfiles();
    void fail(const QString& sql);

    qint64 maxSpan_;
    qint64 span_;
    std::optional<qint64> from_; // the first row id not read yet; empty before the first step
    // (id, name) pairs in the order they first appear, told apart the way SELECT DISTINCT does.
    struct Pair {
        QString id;
        QString name;
    };
    std::vector<Pair> pairs_;
    QSet<QString> seen_;
    bool done_ = false;
    int statements_ = 0;
    Result result_;
};
