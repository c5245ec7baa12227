#pragma once
// Reading and writing the database of a running program from a test, as any other program on the user's
// machine must: the program takes its write lock at any moment (every booking, every refresh), so a read
// that meets the lock waits for it and tries again for a while. A statement that still fails is a test
// failure carrying SQLite's message, never an empty result that looks like "no row".
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <chrono>

namespace ProgramDatabase {

// How long one statement waits for the program's lock, in all, before the test fails.
constexpr std::chrono::milliseconds kPatience{15000};

// Every row the query gives, each as its column values (NULL an invalid QVariant). On a failure the test
// fails with the statement and SQLite's error, and the result is empty.
QList<QVariantList> rows(const QString& path, const QString& sql, const QVariantList& params = {});

// The first column of the first row; an invalid QVariant when there is no row (or on a failure, which fails
// the test).
QVariant value(const QString& path, const QString& sql, const QVariantList& params = {});

// Runs a statement that changes the file; false on a failure, which fails the test.
bool execute(const QString& path, const QString& sql, const QVariantList& params = {});

} // namespace ProgramDatabase
