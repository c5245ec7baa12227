#pragma once
// A test-only framework behind the plug-in resolver: it records what a library asks for and registers, keeps
// reference counts, and answers the string, array and exception entry points with plain C++ objects. One
// instance per process (a resolver has no context); tests that load a library run in a child process.
#include "platform/sys/zorvaplugin.h"
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct FakeObject {
    std::string className;
    int references = 1;
    std::string message;
    bool messageSet = false;
    std::int32_t errorNumber = -1;
};

struct FakeArray {
    std::int32_t elementType = 0;
    std::vector<ZorvaString> items;
};

struct RaisedException {
    std::string className;
    std::string message;
    std::int32_t errorNumber;
};

class FakeHost {
public:
    using EventHandler = void (*)(ZorvaObject, std::int32_t);

    static FakeHost& instance();
    static void* resolve(const char* name);

    // Entry points answered with none.
    std::set<std::string> missing;
    double version = 2016.0;
    std::vector<std::string> asked;
    std::vector<std::int32_t> registeredLayouts;
    std::vector<ZorvaclassDefinition*> classes;
    std::vector<RaisedException> raised;
    int liveStrings = 0;
    ZorvaWord nextEventId = 100;

    // The handler GetEventInstance gives for an object and event id (the event table is filled before any
    // signal arrives and read lock-free).
    void setEventHandler(ZorvaObject object, ZorvaWord eventId, EventHandler handler);
    ZorvaObject newObject(const std::string& className);
    FakeObject* object(ZorvaObject handle) { return reinterpret_cast<FakeObject*>(handle); }

    static std::string text(ZorvaString string);
    static std::uint32_t encoding(ZorvaString string);
    // A string with one reference owned by the caller, and the giving back of that reference.
    static ZorvaString makeString(const std::string& bytes, std::uint32_t encoding);
    static void release(ZorvaString string);

    struct EventEntry {
        std::atomic<ZorvaObject> object{nullptr};
        std::atomic<ZorvaWord> id{0};
        std::atomic<EventHandler> handler{nullptr};
    };
    EventEntry events[8];
    std::atomic<ZorvaWord> lastEventIdAsked{0};
};

// Loads a plug-in library from the program's plug-in folder; aborts the test process when it cannot.
ZorvaPluginMainFunc loadPlugin(const char* name);
