#pragma once
// A user's action on the database (opening or making a project, an edit of entries): while it lives, its
// statements wait for a database another program holds no longer than a booking does, all of them together.
// The action asks first whether the database is free for writing; when it is not, the user is told and the
// action changes nothing, so no window is held for seconds and nothing is left half done.
#include <QString>
#include <functional>
#include <memory>

class BusyBudget;

class UserAction {
public:
    // what names the action in the system log.
    explicit UserAction(QString what);
    ~UserAction();
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

    // True when the action may go on: the database is free for writing, or there is no database or a
    // transaction of this program is open already (the action then fails or goes on its own way). False
    // once another program has held it for the whole budget; the user has been told, and the action must
    // change nothing. beforeTelling runs first then: an action that has already changed something outside
    // the database (a file renamed) puts it back before the user reads the box.
    bool databaseFree(const std::function<void()>& beforeTelling = {});
    // The same for an action that only reads (a list or a window that reads the database as it opens): true
    // when the database can be read, which a write of another program under way does not stop; false once
    // another program has held the file against readers for the whole budget, the user told. The action
    // then opens nothing and keeps what is shown. Its reads, made while the action lives, wait within the
    // same budget.
    bool databaseReadable();

private:
    // Logs what was not done and shows the box that says the database is held.
    void tellHeld(const std::function<void()>& beforeTelling);

    QString what_;
    std::unique_ptr<BusyBudget> budget_;
};
