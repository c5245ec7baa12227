#pragma once
// Counts the statements that start running on a connection, to prove that a call ran none.
#include "framework/database.h"
#include <sqlite3.h>

class StatementCounter {
public:
    explicit StatementCounter(Database& db) : db_(db.handle())
    {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCounter::traced, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;
    int count = 0;

private:
    static int traced(unsigned, void* context, void*, void*)
    {
        ++static_cast<StatementCounter*>(context)->count;
        return 0;
    }
    sqlite3* db_;
};
