#pragma once
// The small evaluator that stands in for a script engine where the program lets a person type arithmetic
// (an amount such as "3 * 12.50"). It runs no user code: its one language is an arithmetic expression of
//   numbers    digits with an optional "." part ("12", "12.5", ".5", "12."), no exponent, no grouping
//   operators  + - * / with the usual precedence, left to right, and a leading or nested unary minus
//   ( )        grouping
// with blanks allowed between the parts. The source is compiled first, so a syntax error is always reported
// as such even when the part before it would fail at run time; running it either hands the value to the
// context's PrintResult once, as point number text, or reports a runtime error (division by zero, a value
// that is not finite). GUI-free.
#include <QString>
#include <functional>
#include <vector>

class Skriptor {
public:
    // The object the script talks to.
    class Context {
    public:
        virtual ~Context() = default;
        virtual void PrintResult(const QString& value) = 0;
    };

    // Events: the source did not compile, or it failed while running. Lines count from 1.
    std::function<void(int line, int errorNumber, const QString& message)> CompilerError;
    std::function<void(int line, const QString& exception)> RuntimeError;

    enum ErrorNumber { UnexpectedCharacter = 1, UnexpectedEnd = 2, MissingParenthesis = 3, TooDeep = 4 };

    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }
    void setSource(const QString& source) { source_ = source; }
    QString source() const { return source_; }

    // Compiles and runs the source; true when it ran through and the context received the value.
    bool run();

    // The value as point number text: at most 15 significant digits (what a double holds for certain, so
    // binary noise such as 0.1 + 0.2 = 0.30000000000000004 does not show), never in exponent form, and no
    // negative zero.
    static QString pointNumberText(double value);

private:
    struct Op {
        enum Kind { Push, Negate, Add, Subtract, Multiply, Divide } kind;
        double value = 0;
    };
    struct Failure {
        int errorNumber;
        QString message;
    };
    class Compiler;

    Context* context_ = nullptr;
    QString source_;
};
