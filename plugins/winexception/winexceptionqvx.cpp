// WinExceptionQVX: the hook for structured exceptions of another system. This system has none, so the class
// is inert: construction and destruction do nothing, every property reads zero, false or empty, and nothing
// raises GotException. The records stay complete so that code declaring a subclass binds as elsewhere.
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/registration.h"
#include <cstdint>

namespace {

void WinExceptionConstructor(ZorvaObject) {}
// Serves as destructor and as the Close method. It touches no state, so calling Close several
// times, or before the object is destroyed, changes nothing.
void WinExceptionDestructor(ZorvaObject) {}

std::int32_t getExceptionCode(ZorvaObject, ZorvaWord)
{
    return 0;
}
ZorvaString getExceptionName(ZorvaObject, ZorvaWord)
{
    return nullptr; // the framework reads no string as the empty text
}
std::int32_t getExceptionFlags(ZorvaObject, ZorvaWord)
{
    return 0;
}
bool getExceptionIsNonContinuable(ZorvaObject, ZorvaWord)
{
    return false;
}
std::int32_t getExceptionAddress(ZorvaObject, ZorvaWord)
{
    return 0;
}

// Lets one table hold getters with different return types. The cast drops the type, so the type
// text in the record has to match the function by hand: a getter returning bool must stand beside
// "Boolean", one returning std::int32_t beside "Integer".
void* fn(auto function)
{
    return reinterpret_cast<void*>(function);
}

constexpr ZorvaWord kPropertyFlags = 6;
constexpr ZorvaWord kMemberFlags = 4;

// In each record the getter slot is filled and the setter slot after it is null, so there is no
// function here that could take an assigned value.
Zorvaproperty Properties[] = {
    {0, "ExceptionCode", "Integer", kPropertyFlags, fn(getExceptionCode), nullptr, 0, {}},
    {0, "ExceptionName", "String", kPropertyFlags, fn(getExceptionName), nullptr, 0, {}},
    {0, "ExceptionFlags", "Integer", kPropertyFlags, fn(getExceptionFlags), nullptr, 0, {}},
    {0,
     "ExceptionIsNonContinuable",
     "Boolean",
     kPropertyFlags,
     fn(getExceptionIsNonContinuable),
     nullptr,
     0,
     {}},
    {0, "ExceptionAddress", "Integer", kPropertyFlags, fn(getExceptionAddress), nullptr, 0, {}},
};

Zorvamethod Methods[] = {
    {fn(WinExceptionDestructor), nullptr, "Close", kMemberFlags, {}},
};

Zorvaevent WinExceptionEvents[] = {
    {"GotException() as integer", 0, {}},
};

// Each entry is declaration text holding name and value, not a number. The values starting with
// &hC or &h8 have the top bit set: &hC0000005 is 3221225477 unsigned but -1073741819 in a signed
// 32-bit integer. ExceptionCode reads 0, which equals none of the values listed.
Zorvaconstant WinExceptionConstants[] = {
    {"kExecuteHandler = 1", {}},
    {"kContinueCode = 2", {}},
    {"kNextHandler = 3", {}},
    {"kExecuteHandlerNoDialog = 4", {}},
    {"kExceptionAccessViolation = &hC0000005", {}},
    {"kExceptionArrayBoundsExceeded = &hC000008C", {}},
    {"kExceptionBreakPoint = &h80000003", {}},
    {"kExceptionDataTypeMisalignment = &h80000002", {}},
    {"kExceptionFloatDenormalOperand = &hC000008D", {}},
    {"kExceptionFloatDivideByZero = &hC000008E", {}},
    {"kExceptionFloatInexactResult = &hC000008F", {}},
    {"kExceptionFloatInvalidOperation = &hC0000090", {}},
    {"kExceptionFloatOverflow = &hC0000091", {}},
    {"kExceptionFloatStackCheck = &hC0000092", {}},
    {"kExceptionFloatUnderflow = &hC0000093", {}},
    {"kExceptionIllegalInstruction = &hC000001D", {}},
    {"kExceptionInPageError = &hC0000006", {}},
    {"kExceptionIntegerDivideByZero = &hC0000094", {}},
    {"kExceptionIntegerOverflow = &hC0000095", {}},
    {"kExceptionInvalidDisposition = &hC0000026", {}},
    {"kExceptionNonContinueableException = &hC0000025", {}},
    {"kExceptionPrivilegedInstruction = &hC0000096", {}},
    {"kExceptionSingleStep = &h80000004", {}},
    {"kExceptionStackOverflow = &hC00000FD", {}},
};

// The definition and its tables have static storage, so the address given to registration stays
// valid while the library is loaded. No function here reads or writes the 16 bytes of instance
// data.
ZorvaclassDefinition WinExceptionClass = ZorvaClass("WinExceptionQVX")
                                             .dataSize(16)
                                             .constructor(WinExceptionConstructor)
                                             .destructor(WinExceptionDestructor)
                                             .properties(Properties)
                                             .methods(Methods)
                                             .events(WinExceptionEvents)
                                             .constants(WinExceptionConstants);
} // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, so a host can find
// it with dlsym.
extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    // Comes first because only this call receives the resolver; the registration below is given
    // nothing but the record.
    ZorvaPluginStart(resolver);
    MyZorvaRegisterClass(&WinExceptionClass);
}
