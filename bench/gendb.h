#pragma once
// Builds realistic database files of any size for the benchmarks: the program's own schema, profiles with
// their application lists, projects and project sets with their folders, and time, pause, ignored, deleted
// and expense entries.
#include <QString>
#include <QtGlobal>

struct GenOptions {
    // Interleaved: entries in time order, each project's entries scattered through the whole table as years
    // of tracking leave them. Clustered: each project's entries in runs of 5 to 120 consecutive rows, which
    // puts a project on far fewer pages than real files do (kept to compare the two).
    enum class Layout { Interleaved, Clustered };
    Layout layout = Layout::Interleaved;
    qint64 rows = 1'000'000;         // Zeit rows in all
    int projects = 200;              // Projekt rows
    qint64 bigProjectRows = 200'000; // Zeit rows of the big project (clamped to rows)
    quint64 seed = 20080101;         // same seed, same file
    // Where the project and set folders are made (each with its reference file), so that every Path holds
    // the reference of a real folder: <folders>/Kunden/<customer>/<project>. Empty: beside the file, named
    // after it ("x.db" gives "x-folders"). Folders that exist already are used as they are.
    QString folders;
};

// The project that receives bigProjectRows rows.
constexpr qint64 kBigProjectId = 1;
// A profile that exists in every generated file and owns rows for every application of the catalogue.
constexpr qint64 kFirstProfileId = 1;

// The folder of the project and set folders when none is given: beside the file, named after it.
QString defaultFolders(const QString& path);
// Writes a new database file at path (an existing file there is refused). The file appears only when it is
// complete. Returns 0 on success; otherwise writes the reason to stderr and returns 1.
int generateDatabase(const QString& path, const GenOptions& options);
