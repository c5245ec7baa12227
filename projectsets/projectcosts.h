#pragma once
// The costs of projects as the project-set window lists them (Spesen plus Lohn of the entries that are not
// deleted; a NULL counts as 0 and as not deleted), kept between refreshes. The first time a project is
// asked for, it is summed (one grouped statement for all projects asked for at once); from then on every
// change this connection makes to an entry moves the kept sums by the entry's old and new values, as SQLite
// makes it. Whatever it cannot account for (another connection's write, a rollback, a failed statement, a
// changed schema) makes the next call sum again, so the costs always equal a fresh sum.
#include <QtGlobal>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "framework/database.h"

class ProjectCosts {
public:
    explicit ProjectCosts(Database& db);
    ~ProjectCosts();
    ProjectCosts(const ProjectCosts&) = delete;
    ProjectCosts& operator=(const ProjectCosts&) = delete;

    // True while the sums follow that connection (it still exists); ask before costs().
    bool follows(const Database& db) const { return &db == &db_ && !alive_.expired(); }
    // The costs of each project in cents, clamped to 64 bits, in the order asked; nullopt when the sums
    // cannot be read (the statement and the error are logged).
    std::optional<std::vector<qint64>> costs(const std::vector<qint64>& projects);
    // How many projects the last call had to sum; 0 when the kept sums served them all.
    int lastSummed() const { return lastSummed_; }

private:
    void onChange(const Database::RowValues& before, const Database::RowValues& after);
    // Forgets the kept sums unless nothing happened since the last call that they did not follow.
    void check();
    bool readColumns();

    Database& db_;
    std::weak_ptr<const void> alive_;
    int observer_ = 0;
    // Positions of the columns in Zeit; -1 while unknown.
    int project_ = -1;
    int deleted_ = -1;
    int spesen_ = -1;
    int lohn_ = -1;
    std::unordered_map<qint64, __int128> sums_;
    Database::ChangeMark mark_;
    std::optional<qint64> dataVersion_;
    std::optional<qint64> schemaVersion_;
    int lastSummed_ = 0;
};
