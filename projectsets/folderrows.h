#pragma once
// The rows of the project chooser and of the lists of all projects and all sets: each row's name, its
// folder's path when its reference still resolves, its row id, and whether a project is finished.
#include <QString>
#include <vector>

struct FolderRow {
    QString name;
    QString path; // canonical path, plain; empty when the reference is empty, broken or dangling
    QString id;   // ROWID, decimal
    bool finished = false;
};

namespace FolderRows {
enum class Table { Projekt, ProjektSet };
// Every row of the table in the order the database gives them; empty when the query fails (logged).
std::vector<FolderRow> load(Table table);
} // namespace FolderRows
