#pragma once
// Another program holding the program's database file, as a backup or the sqlite3 shell does with an
// exclusive transaction left open, and the whole content of the file as text, read on that program's own
// connection while it holds the file: what a user's action meanwhile wrote, if anything.
#include "framework/database.h"
#include <QString>
#include <functional>
#include <vector>

class SeamGuard;

class HeldFile {
public:
    // The text a user's action shows when it finds the database held.
    static const QString kHeldText;

    explicit HeldFile(const QString& path) : path_(path) {}
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Takes the file with BEGIN EXCLUSIVE on a connection of its own; false (the test failed) when it cannot.
    bool hold();
    // Ends the transaction, which wrote nothing; nothing happens when the file is not held.
    void release();
    bool held() const { return held_; }
    // Every row of every table, table after table in the order of their row ids; while the file is held,
    // read on the holding connection. A failed read is a test failure, with the query's error in the text.
    QString content();

private:
    QString path_;
    Database other_;
    bool held_ = false;
};

// One user action of a table for checkHeldActions: `act` does it, taking the file with the test's hold first
// when the test's `holding` flag is set; `logged` is what the system log names as not done.
struct HeldAction {
    const char* name;
    std::function<void()> act;
    QString logged;
};

// Runs each action twice. First with `holding` set: the action must take the file, write nothing, say so with
// the held text and log it. Then with `holding` cleared: no such text, and the action writes.
void checkHeldActions(HeldFile& held, bool& holding, const SeamGuard& seams, const std::vector<HeldAction>& cases);
