#pragma once
// The library's side of the host link: the resolver handed to ZorvaPluginMain, the framework version and the
// record layout chosen from it. Every library links its own copy, so each keeps its own resolver and cache.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

namespace HostLink {
// Keeps the resolver for the life of the library and forgets every entry point asked for before.
void start(ZorvaResolver resolver);
// Asks the resolver for an entry point; none without a resolver.
void* lookup(const char* name);
// Counts the calls of start; a kept entry point from an earlier count is asked for again.
unsigned generation();

double frameworkVersion();
void setFrameworkVersion(double version);
} // namespace HostLink

// The record layout handed to the framework: 13 until chosen, then 9 to 13.
extern std::int32_t CurrentZorvaControlVersion;

// One entry point of the host, asked for at its first use and kept.
template <typename Function> class HostEntry {
public:
    explicit constexpr HostEntry(const char* name) : name_(name) {}

    Function get()
    {
        if (generation_ != HostLink::generation()) {
            function_ = reinterpret_cast<Function>(HostLink::lookup(name_));
            generation_ = HostLink::generation();
        }
        return function_;
    }

    // Like get, but a missing entry point is asked for again at every call.
    Function getAgainWhileNone()
    {
        if (!get())
            generation_ = 0;
        return function_;
    }

private:
    const char* name_;
    Function function_ = nullptr;
    unsigned generation_ = 0;
};
