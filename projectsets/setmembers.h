#pragma once
// A folder's projects going into a set, without any window: which unfinished projects lie in the folder or
// below it (a look at the disk for each, done in steps a caller can spread over the event loop), and their
// memberships written at the end in one short transaction that skips the projects the set already holds.
#include <QString>
#include <chrono>
#include <span>
#include <vector>

class Database;

namespace SetMembers {

class FolderScan {
public:
    // Reads the unfinished projects, by name, from the database; the folder is a canonical path.
    FolderScan(Database& db, const QString& folder);

    // False when the projects could not be read (the query's error is in the system log).
    bool readable() const { return readable_; }
    // Looks at the next projects' folders until the deadline has passed, at least one per call; true once
    // every project was looked at.
    bool step(std::chrono::steady_clock::time_point deadline);
    bool finished() const { return next_ >= candidates_.size(); }
    int total() const { return int(candidates_.size()); }
    int done() const { return int(next_); }
    // The projects found so far, in the order of their names.
    const std::vector<qint64>& found() const { return found_; }

private:
    struct Candidate {
        qint64 project;
        QString path;
    };
    QString folder_;
    std::vector<Candidate> candidates_;
    size_t next_ = 0;
    std::vector<qint64> found_;
    bool readable_ = false;
};

// Gives each project not yet in the set a membership, in their order; projects already in it keep theirs.
// One transaction unless one is open. On a failure the projects before it stay in and the rest are not
// added; false, with the database's message in the system log.
bool add(Database& db, qint64 set, std::span<const qint64> projects);

} // namespace SetMembers
