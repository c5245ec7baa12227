#pragma once
// Another program holding the program's database file, as a backup or the sqlite3 shell does with an
// exclusive transaction left open, and the whole content of the file as text, read on that program's own
// connection while it holds the file: what a user's action meanwhile wrote, if anything.
#include "framework/database.h"
#include <QString>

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
