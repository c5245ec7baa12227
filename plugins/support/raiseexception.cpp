/*
 * Builds a framework exception object by class name, sets its Message and ErrorNumber, and hands
 * it to the host to raise. RaiseOutOfBoundsException and RaiseCurrentStdException work out only a
 * class name and a text, then go through RaiseException. Each host function sits in a HostEntry
 * whose get() may give null, and then just that step is skipped. Control comes back to the caller
 * as usual, so plug-in code must still return after raising.
 */
#include "plugins/support/raiseexception.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/unicodestring.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace {
HostEntry<PluginNewInstanceFunc> newInstance("PluginNewInstance");
HostEntry<ZorvaSetPropValueStringFunc> setPropString("ZorvaSetPropValueString");
HostEntry<ZorvaSetPropValueIntegerFunc> setPropInteger("ZorvaSetPropValueInteger");
HostEntry<ZorvaSetPropValueIntegerFunc> setPropInt("ZorvaSetPropValueInt");
HostEntry<RuntimeRaiseExceptionFunc> raiseObject("RuntimeRaiseException");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and would not
// count as 0x80 or above.
bool hasHighBytes(const char* text)
{
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return true;
    return false;
}
} // namespace

void RaiseException(const char* className, const char* message, std::uint32_t encoding,
                    std::int32_t errorNumber)
{
    // Stays null when there is no message or the string cannot be built; the exception is then
    // raised with a null Message.
    ZorvaString text = nullptr;
    if (message) {
        // ASCII cannot hold these bytes; our own messages are UTF-8, so read them as such.
        if (encoding == kZorvaEncodingASCII && hasHighBytes(message))
            encoding = kZorvaEncodingUTF8;
        text = ZorvaBuildUnicodeString(message, static_cast<std::int64_t>(std::strlen(message)), encoding);
    }
    ZorvaObject exception = nullptr;
    // A null class name goes straight to RuntimeException, as does a name for which the host makes
    // no object.
    if (auto make = newInstance.get()) {
        exception = className ? make(className) : nullptr;
        if (!exception)
            exception = make("RuntimeException");
    }
    if (exception) {
        if (auto set = setPropString.get())
            set(exception, "Message", text);
        // The older integer setter is looked up only when the first one is missing, so ErrorNumber
        // is set at most once.
        if (auto set = setPropInteger.get())
            set(exception, "ErrorNumber", errorNumber);
        else if (auto setInt = setPropInt.get())
            setInt(exception, "ErrorNumber", errorNumber);
        if (auto raise = raiseObject.get())
            raise(exception);
        // The object is unlocked only after the raise call has received it.
        if (auto unlock = unlockObject.get())
            unlock(exception);
    }
    // This stands outside the block above, so the string is given back even when no exception
    // object could be made.
    if (text)
        if (auto unlock = unlockString.get())
            unlock(text);
}

void RaiseOutOfBoundsException(std::int64_t value, std::int64_t lower, std::int64_t upper,
                               const char* parameter, const char* method)
{
    if (!parameter)
        parameter = "?";
    if (!method)
        method = "";
    const char* format = value < 0
                             ? "Parameter %s %s%s is too small. Range is %lld to %lld, but value is %lld."
                             : "Parameter %s %s%s is too big. Range is %lld to %lld, but value is %lld.";
    // 200 bytes cover the fixed wording, "to method " and three 64-bit numbers of at most 20
    // characters each; the two names, whose length is open, are added on top.
    const std::size_t size = 200 + std::strlen(parameter) + std::strlen(method);
    char* message = static_cast<char*>(std::calloc(size, 1));
    // Without memory for the full text a fixed message is raised, so the caller still gets an
    // OutOfBoundsException but without the names and the range.
    if (!message) {
        RaiseException("OutOfBoundsException", "Out of Bounds", kZorvaEncodingASCII, 0);
        return;
    }
    std::snprintf(message, size, format, parameter, *method ? "to method " : "", method,
                  static_cast<long long>(lower), static_cast<long long>(upper),
                  static_cast<long long>(value));
    RaiseException("OutOfBoundsException", message, kZorvaEncodingASCII, 0);
    std::free(message);
}

void RaiseCurrentStdException()
{
    // The bare throw raises the exception in flight again so that the handlers can sort it by
    // type; with none in flight it would end the program. The order of the handlers counts:
    // range_error, overflow_error and underflow_error derive from runtime_error, and out_of_range
    // from logic_error, so each must come before its base, and std::exception after all of them.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        RaiseException("OutOfMemoryException", "Failed to allocate memory.", kZorvaEncodingASCII, 0);
    } catch (const std::range_error& e) {
        RaiseException("OutOfBoundsException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::out_of_range& e) {
        RaiseException("OutOfBoundsException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::overflow_error& e) {
        RaiseException("OutOfBoundsException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::underflow_error& e) {
        RaiseException("OutOfBoundsException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::logic_error& e) {
        RaiseException("RuntimeException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::runtime_error& e) {
        RaiseException("RuntimeException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::bad_cast& e) {
        RaiseException("IllegalCastException", e.what(), kZorvaEncodingASCII, 0);
    } catch (const std::exception& e) {
        RaiseException("RuntimeException", e.what(), kZorvaEncodingASCII, 0);
    } catch (...) {
        // Reached by thrown values that are not a std::exception, such as an int, which have no
        // what() to report.
        RaiseException("RuntimeException", "Sorry, but there was an unnamed C++ Exception.",
                       kZorvaEncodingASCII, 0);
    }
}
