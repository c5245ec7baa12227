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
};

// Leaves the event loop with the code (QCoreApplication::exit); the default until the application installs
// its own.
class EventLoopQuit : public Quit {
public:
    void requestQuit(int exitCode) override;
};
