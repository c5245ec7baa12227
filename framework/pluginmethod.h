#pragma once
// A plug-in member bound once by its declaration text and called like a C++ function:
//
//   auto setHandler = PluginHost::instance().Method<bool(ZorvaObject, int32_t, bool)>(
//       "SignalHandlerQVX.SetEventHandler(signalIndex as integer, CollectStackTrace as boolean = false) as
//       boolean");
//   if (setHandler)
//       setHandler(object, SIGSEGV); // the default fills CollectStackTrace
//
// Instance members take the object first. The C++ signature must match the declaration (Integer is int32_t,
// Boolean bool, Single float, String ZorvaString, a class ZorvaObject, an array ZorvaArray, ByRef a pointer);
// a mismatch leaves the binding empty. An exception the plug-in raised during the call is thrown as the
// framework exception of that class once the call returned.
#include "framework/exceptions.h"
#include "framework/pluginclass.h"
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace PluginCall {

struct TypeTag {
    PluginType::Code code = PluginType::Code::Void;
    bool array = false;
    bool byRef = false;
    bool anyArray = false; // ZorvaArray on the C++ side: an array of any element type
};

template <typename T> constexpr TypeTag tagOf()
{
    using C = PluginType::Code;
    if constexpr (std::is_same_v<T, void>)
        return {C::Void};
    else if constexpr (std::is_same_v<T, bool>)
        return {C::Boolean};
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return {C::Int8};
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return {C::Int16};
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return {C::Int32};
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return {C::Int64};
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return {C::UInt8};
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return {C::UInt16};
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return {C::UInt32};
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return {C::UInt64};
    else if constexpr (std::is_same_v<T, float>)
        return {C::Single};
    else if constexpr (std::is_same_v<T, double>)
        return {C::Double};
    else if constexpr (std::is_same_v<T, ZorvaString>)
        return {C::String};
    else if constexpr (std::is_same_v<T, ZorvaObject>)
        return {C::Object};
    else if constexpr (std::is_same_v<T, ZorvaArray>)
        return {C::Void, true, false, true};
    else if constexpr (std::is_same_v<T, void*>)
        return {C::Ptr};
    else if constexpr (std::is_pointer_v<T>) {
        TypeTag tag = tagOf<std::remove_pointer_t<T>>();
        tag.byRef = true;
        return tag;
    } else {
        static_assert(sizeof(T) == 0, "no plug-in type for this C++ type");
        return {};
    }
}

// True when the member can be called with these C++ types; *why says what differs.
bool matches(const PluginMember& member, const std::vector<TypeTag>& parameters, TypeTag result,
             QString* why);
// Throws the exception a plug-in raised on this thread during the last call, if any.
void rethrowPending();
// A default value as the C++ type of its parameter; nullopt when it cannot be read as one.
std::optional<std::int64_t> integerDefault(const QString& text);
std::optional<double> realDefault(const QString& text);
ZorvaString stringDefault(const QString& text);
[[noreturn]] void throwUnbound(const QString& text);

template <typename T> std::optional<T> defaultValue(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        const auto value = integerDefault(*text);
        return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        const auto value = realDefault(*text);
        return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
    } else if constexpr (std::is_same_v<T, ZorvaString>) {
        return stringDefault(*text);
    } else if constexpr (std::is_pointer_v<T>) {
        if (text->compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
            return static_cast<T>(nullptr);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace PluginCall

template <typename Signature> class PluginMethod;

template <typename R, typename... Args> class PluginMethod<R(Args...)> {
public:
    PluginMethod() = default;
    PluginMethod(const PluginMember* member, QString text, QString* why = nullptr) : text_(std::move(text))
    {
        if (!member)
            return;
        if (!PluginCall::matches(*member, {PluginCall::tagOf<Args>()...}, PluginCall::tagOf<R>(), why))
            return;
        function_ = member->function;
        call_ = member->call;
        parameter_ = member->parameter;
        const qsizetype skipped = call_ == PluginMember::Call::Plain ? 0 : 1;
        readDefaults(*member, skipped, std::index_sequence_for<Args...>{});
    }

    explicit operator bool() const { return function_ != nullptr; }

    // Missing trailing arguments take the declaration's defaults.
    template <typename... Given> R operator()(Given&&... given) const
    {
        static_assert(sizeof...(Given) <= sizeof...(Args), "too many arguments");
        if (!function_)
            PluginCall::throwUnbound(text_);
        auto passed = std::forward_as_tuple(std::forward<Given>(given)...);
        return invoke(std::index_sequence_for<Args...>{}, passed);
    }

private:
    template <std::size_t... I>
    void readDefaults(const PluginMember& member, qsizetype skipped, std::index_sequence<I...>)
    {
        (void)member;
        (void)skipped;
        ((std::get<I>(defaults_) =
              defaultAt<std::tuple_element_t<I, std::tuple<Args...>>>(member, I, skipped)),
         ...);
    }
    template <typename T>
    static std::optional<T> defaultAt(const PluginMember& member, std::size_t index, qsizetype skipped)
    {
        const qsizetype p = static_cast<qsizetype>(index) - skipped;
        if (p < 0 || p >= member.declaration.parameters.size())
            return std::nullopt;
        return PluginCall::defaultValue<T>(member.declaration.parameters[p].defaultText);
    }

    template <std::size_t I, typename Passed> auto argument(Passed& passed) const
    {
        using T = std::tuple_element_t<I, std::tuple<Args...>>;
        if constexpr (I < std::tuple_size_v<Passed>) {
            return static_cast<T>(std::get<I>(passed));
        } else {
            if (!std::get<I>(defaults_))
                PluginCall::throwUnbound(text_ + QStringLiteral(" (argument without default left out)"));
            return *std::get<I>(defaults_);
        }
    }

    template <std::size_t... I, typename Passed> R invoke(std::index_sequence<I...>, Passed& passed) const
    {
        std::tuple<Args...> values{argument<I>(passed)...};
        if constexpr (std::is_void_v<R>) {
            callWith(values, std::index_sequence<I...>{});
            PluginCall::rethrowPending();
        } else {
            R result = callWith(values, std::index_sequence<I...>{});
            PluginCall::rethrowPending();
            return result;
        }
    }

    template <std::size_t... I> R callWith(std::tuple<Args...>& values, std::index_sequence<I...>) const
    {
        if (call_ == PluginMember::Call::Accessor) {
            // An accessor takes the record's parameter after the object.
            return callAccessor(values, std::index_sequence<I...>{});
        }
        return reinterpret_cast<R (*)(Args...)>(function_)(std::get<I>(values)...);
    }

    template <std::size_t... I> R callAccessor(std::tuple<Args...>& values, std::index_sequence<I...>) const
    {
        if constexpr (sizeof...(Args) == 1) {
            return reinterpret_cast<R (*)(Args..., ZorvaWord)>(function_)(std::get<0>(values), parameter_);
        } else if constexpr (sizeof...(Args) == 2) {
            using A0 = std::tuple_element_t<0, std::tuple<Args...>>;
            using A1 = std::tuple_element_t<1, std::tuple<Args...>>;
            return reinterpret_cast<R (*)(A0, ZorvaWord, A1)>(function_)(std::get<0>(values), parameter_,
                                                                         std::get<1>(values));
        } else {
            PluginCall::throwUnbound(text_);
        }
    }

    QString text_;
    void* function_ = nullptr;
    PluginMember::Call call_ = PluginMember::Call::Plain;
    ZorvaWord parameter_ = 0;
    std::tuple<std::optional<Args>...> defaults_;
};
