#pragma once
// Framework exceptions raised from plug-in code. The framework throws them in the program when the plug-in
// method returns; the caller returns normally with its neutral result.
#include <cstdint>

// Raises an exception of the class (RuntimeException when the framework has no such class) with the message
// and error number. A message given as ASCII that holds bytes of 0x80 and above is taken as UTF-8.
void RaiseException(const char* className, const char* message, std::uint32_t encoding,
                    std::int32_t errorNumber);

// Raises OutOfBoundsException: "Parameter <name> to method <method> is too big/small. Range is ..., but value
// is
// ...". A missing parameter name reads "?", a missing method name leaves "to method " out.
void RaiseOutOfBoundsException(std::int64_t value, std::int64_t lower, std::int64_t upper,
                               const char* parameter, const char* method);

// Inside a catch block: raises the framework exception matching the exception in flight.
void RaiseCurrentStdException();
