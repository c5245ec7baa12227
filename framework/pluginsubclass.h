#pragma once
// A subclass the program declares of a plug-in class, implementing some of its events:
//
//   PluginHost::instance().Subclass("MySignalHandlerQVX", "SignalHandlerQVX")
//       .event<void(int32_t)>("Signal(n as integer)", [](int32_t n) { ... });
//
// The host hands out a plain function for each implemented event ("GetEventInstance"); it calls the handler
// stored here, without a lock and without allocating, so an event may be raised inside a signal handler.
// Handlers may take the object first: void(ZorvaObject, int32_t) works as well.
#include "framework/pluginmethod.h"
#include <array>
#include <functional>

namespace PluginCall {

template <typename Signature> struct EventSlots;

template <typename R, typename... A> struct EventSlots<R(A...)> {
    static constexpr std::size_t kCount = 16;
    static inline std::function<R(ZorvaObject, A...)> handlers[kCount];
    static inline std::size_t used = 0;

    template <std::size_t I> static R trampoline(ZorvaObject object, A... arguments)
    {
        return handlers[I](object, arguments...);
    }
    template <std::size_t... I> static constexpr std::array<void*, kCount> table(std::index_sequence<I...>)
    {
        return {reinterpret_cast<void*>(&trampoline<I>)...};
    }
    // A free trampoline bound to handler, or nullptr when all are taken.
    static void* take(std::function<R(ZorvaObject, A...)> handler)
    {
        static const std::array<void*, kCount> trampolines = table(std::make_index_sequence<kCount>{});
        if (used >= kCount)
            return nullptr;
        handlers[used] = std::move(handler);
        return trampolines[used++];
    }
};

} // namespace PluginCall

class PluginHost;

class PluginSubclass {
public:
    PluginSubclass(PluginHost* host, PluginClass* cls) : host_(host), class_(cls) {}
    explicit operator bool() const { return class_ != nullptr; }
    const PluginClass* pluginClass() const { return class_; }
    // False (and logged) when the class has no such event, the signature differs, or the tables are frozen.
    bool ok() const { return class_ != nullptr && ok_; }

    template <typename Signature, typename F> PluginSubclass& event(const QString& declaration, F&& handler);

private:
    const PluginEvent* findEvent(const QString& declaration,
                                 const std::vector<PluginCall::TypeTag>& parameters,
                                 PluginCall::TypeTag result);
    void addHandler(ZorvaWord id, void* trampoline, const QString& declaration);

    PluginHost* host_ = nullptr;
    PluginClass* class_ = nullptr;
    bool ok_ = true;
};

namespace PluginCall {
template <typename Signature> struct EventSignature;
template <typename R, typename... A> struct EventSignature<R(A...)> {
    using Handler = std::function<R(ZorvaObject, A...)>;
    static std::vector<TypeTag> parameters() { return {tagOf<A>()...}; }
    static TypeTag result() { return tagOf<R>(); }
    template <typename F> static Handler wrap(F&& f)
    {
        if constexpr (std::is_invocable_v<F, ZorvaObject, A...>)
            return Handler(std::forward<F>(f));
        else
            return [g = std::forward<F>(f)](ZorvaObject, A... arguments) { return g(arguments...); };
    }
};
} // namespace PluginCall

template <typename Signature, typename F>
PluginSubclass& PluginSubclass::event(const QString& declaration, F&& handler)
{
    using S = PluginCall::EventSignature<Signature>;
    const PluginEvent* found = class_ ? findEvent(declaration, S::parameters(), S::result()) : nullptr;
    if (!found) {
        ok_ = false;
        return *this;
    }
    void* trampoline = PluginCall::EventSlots<Signature>::take(S::wrap(std::forward<F>(handler)));
    addHandler(found->id, trampoline, declaration);
    return *this;
}
