/*
 * Evaluates a typed arithmetic expression in two stages: the nested Compiler turns the source into
 * a flat list of operations, and run() executes that list on a stack of doubles. Nothing is
 * executed unless the whole source compiled, so a failure reaches one event or the other, not
 * both. The compiler's methods share a read position, the output list and the first failure, which
 * ends the parse. Source and context have to be set before run() for a value to come out.
 */
#include "framework/skriptor.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {
// Parentheses deeper than this are refused: each level costs stack frames, and typed text may be hostile.
constexpr int kMaxDepth = 200;

// Compares with the ASCII range because QChar::isDigit also accepts the digits of other scripts,
// which number() could not carry over into its Latin-1 literal.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

// Recursive descent over the source that emits the operations in postfix order.
class Skriptor::Compiler {
public:
    explicit Compiler(const QString& source) : text_(source) {}

    // After a failure, out may still hold the operations emitted up to that point, so they must
    // not be run.
    std::optional<Failure> compile(std::vector<Op>& out)
    {
        ops_ = &out;
        expression(0);
        // expression() returns at the first character it cannot use, such as the ")" in "1)" or
        // the 2 in "1 2".
        if (!failure_ && peek() != QChar())
            fail(UnexpectedCharacter);
        return failure_;
    }

private:
    // Precedence comes from the nesting: a sum is made of terms and a term of factors, so "1+2*3"
    // emits 1 2 3 * +.
    void expression(int depth) { operands(depth, &Compiler::term, '+', Op::Add, '-', Op::Subtract); }
    void term(int depth) { operands(depth, &Compiler::factor, '*', Op::Multiply, '/', Op::Divide); }

    // One level of precedence: operands joined by either of its two operators, left to right.
    void operands(int depth, void (Compiler::*operand)(int), char first, Op::Kind firstKind, char second,
                  Op::Kind secondKind)
    {
        (this->*operand)(depth);
        while (!failure_) {
            const QChar c = peek();
            if (c != QLatin1Char(first) && c != QLatin1Char(second))
                return;
            ++pos_;
            (this->*operand)(depth);
            // Emitting before the next operator is read makes a chain group from the left: "8-3-2"
            // becomes 8 3 - 2 - and gives 3.
            emitOp(c == QLatin1Char(first) ? firstKind : secondKind);
        }
    }

    // Unary minus, counted in a loop so that a long run of them costs no stack.
    void factor(int depth)
    {
        int minus = 0;
        while (peek() == QLatin1Char('-')) {
            ++pos_;
            ++minus;
        }
        primary(depth);
        // Pairs cancel out: "--5" emits only the push, "---5" one Negate after it.
        if (minus % 2 == 1)
            emitOp(Op::Negate);
    }

    void primary(int depth)
    {
        if (failure_)
            return;
        const QChar c = peek();
        if (c == QLatin1Char('(')) {
            // The depth starts at 0, so 200 nested levels pass and the 201st "(" is refused.
            if (depth >= kMaxDepth)
                return fail(TooDeep);
            ++pos_;
            expression(depth + 1);
            if (failure_)
                return;
            // "(1" ends where the ")" is due and reports MissingParenthesis; "(1 2)" reports
            // UnexpectedCharacter at column 4.
            if (peek() != QLatin1Char(')'))
                return fail(peek().isNull() ? MissingParenthesis : UnexpectedCharacter);
            ++pos_;
            return;
        }
        if (isAsciiDigit(c) || c == QLatin1Char('.'))
            return number();
        fail(c.isNull() ? UnexpectedEnd : UnexpectedCharacter);
    }

    // Reads text_ directly instead of through peek(), so a blank ends the number and "1 2" is not
    // taken for 12.
    void number()
    {
        const qsizetype start = pos_;
        qsizetype digits = 0;
        while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) {
            ++pos_;
            ++digits;
        }
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('.')) {
            ++pos_;
            while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) {
                ++pos_;
                ++digits;
            }
        }
        if (digits == 0) {
            // A lone "." has no digits; going back makes the reported column point at the dot.
            pos_ = start;
            return fail(UnexpectedCharacter);
        }
        const QByteArray literal = text_.mid(start, pos_ - start).toLatin1();
        double value = 0;
        const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: too large when the whole part has a significant digit (the run
            // reports it as out of range), too small otherwise, which is as good as 0.
            const qsizetype point = literal.indexOf('.');
            const QByteArray whole = point < 0 ? literal : literal.left(point);
            const bool large = std::any_of(whole.begin(), whole.end(), [](char d) { return d > '0'; });
            value = large ? HUGE_VAL : 0.0;
        }
        ops_->push_back({Op::Push, value});
    }

    // Skips blanks but does not consume the character returned. It leaves pos_ on that character,
    // which is where fail() takes its column from.
    QChar peek()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : QChar();
    }

    // In "1+" the right operand fails, and an Add emitted after it would lack a value on the
    // stack.
    void emitOp(Op::Kind kind)
    {
        if (!failure_)
            ops_->push_back({kind, 0});
    }

    void fail(ErrorNumber number)
    {
        if (failure_)
            return;
        QString what;
        switch (number) {
        case UnexpectedCharacter:
            what = QStringLiteral("syntax error at column %1").arg(pos_ + 1);
            break;
        case UnexpectedEnd:
            what = QStringLiteral("the expression ends too early");
            break;
        case MissingParenthesis:
            what = QStringLiteral("\")\" expected at column %1").arg(pos_ + 1);
            break;
        case TooDeep:
            what =
                QStringLiteral("parentheses nested deeper than %1 at column %2").arg(kMaxDepth).arg(pos_ + 1);
            break;
        }
        failure_ = Failure{number, what};
    }

    const QString& text_;
    qsizetype pos_ = 0;
    std::vector<Op>* ops_ = nullptr;
    std::optional<Failure> failure_;
};

bool Skriptor::run()
{
    std::vector<Op> ops;
    if (const auto failure = Compiler(source_).compile(ops)) {
        if (CompilerError)
            CompilerError(1, failure->errorNumber, failure->message);
        return false;
    }
    // Returns false itself so that a caller can report and leave in one statement.
    const auto runtimeError = [this](const QString& what) {
        if (RuntimeError)
            RuntimeError(1, what);
        return false;
    };
    std::vector<double> stack;
    stack.reserve(ops.size());
    for (const Op& op : ops) {
        if (op.kind == Op::Push) {
            stack.push_back(op.value);
        } else if (op.kind == Op::Negate) {
            // Compiled postfix order guarantees that the operands are there, so the stack is not
            // checked for being empty.
            stack.back() = -stack.back();
        } else {
            const double right = stack.back();
            stack.pop_back();
            double& left = stack.back();
            switch (op.kind) {
            case Op::Add:
                left += right;
                break;
            case Op::Subtract:
                left -= right;
                break;
            case Op::Multiply:
                left *= right;
                break;
            default:
                // Tested before dividing, or the infinite quotient would be reported as out of
                // range instead.
                if (right == 0)
                    return runtimeError(QStringLiteral("division by zero"));
                left /= right;
                break;
            }
        }
        // Checked after each operation because a later one could hide the overflow: 1 divided by
        // infinity is a plain 0.
        if (!std::isfinite(stack.back()))
            return runtimeError(QStringLiteral("the value is out of range"));
    }
    if (!context_)
        return runtimeError(QStringLiteral("no context for PrintResult"));
    context_->PrintResult(pointNumberText(stack.back()));
    return true;
}

QString Skriptor::pointNumberText(double value)
{
    // Rounding through text keeps exactly the digits shown; printing the rounded double as its shortest
    // fixed form then gives those digits back without an exponent.
    double rounded = QString::number(value, 'g', 15).toDouble();
    if (rounded == 0)
        rounded = 0; // no "-0"
    return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}
