#pragma once
// The framework's exception classes. Code that expects one catches it; everything else reaches the
// application's handler of unhandled exceptions.
#include <QString>
#include <stdexcept>

class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const QString& message = {}, int errorNumber = 0)
        : std::runtime_error(message.toStdString()), message_(message), errorNumber_(errorNumber)
    {
    }
    QString message() const { return message_; }
    int errorNumber() const { return errorNumber_; }

private:
    QString message_;
    int errorNumber_;
};

class OutOfBoundsException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class IllegalCastException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class StackOverflowException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class TypeMismatchException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class OutOfMemoryException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class UnsupportedFormatException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class NilObjectException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
class UnsupportedOperationException : public RuntimeException {
    using RuntimeException::RuntimeException;
};
// An error the desktop's stand-in objects reported (their exception's name and reason in the message).
class NSExceptionQVX : public RuntimeException {
    using RuntimeException::RuntimeException;
};
