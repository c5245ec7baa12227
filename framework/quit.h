#pragma once
// Ending the process the normal way. The program installs a handler that runs the application's Close event
// and leaves the event loop with the exit code; tests install a recording double.
#include <memory>

class Quit {
public:
    virtual ~Quit() = default;
    virtual void requestQuit(int exitCode) = 0;

    static void request(int exitCode = 0) { instance().requestQuit(exitCode); }
    static Quit& instance();
    static void install(std::unique_ptr<Quit> quit);

    // Set once the program has been asked to end and is waiting for the boxes and loops below it to return:
    // no new box is shown, and work that turns the event loop stops at its next step as if cancelled.
    static bool pending();
    static void setPending(bool pending);

    // Turns the event loop once from inside a handler (for up to maxTimeMs while events keep coming, if
    // given). A quit that arrives meanwhile is not finished there (the handler's objects are still in use
    // below); the caller stops its work when pending() is true and returns.
    static void processEventsNested(int maxTimeMs = 0);
    // True while a handler turns the event loop through processEventsNested().
    static bool turningNested();
};

// Leaves the event loop with the code (QCoreApplication::exit); the default until the application installs
// its own.
class EventLoopQuit : public Quit {
public:
    void requestQuit(int exitCode) override;
};
