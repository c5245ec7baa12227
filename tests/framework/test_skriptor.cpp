// The arithmetic evaluator behind typed amounts: what it prints, and which texts fail to compile or to run.
#include "framework/skriptor.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Stands in as the evaluator's output and keeps each printed value, so a run that prints twice is
// noticed.
struct Printed : Skriptor::Context {
    void PrintResult(const QString& value) override { values.append(value); }
    QStringList values;
};

// What one run did: "=<printed value>", "compile <number>" or "runtime".
QString outcome(const QString& source)
{
    Printed printed;
    Skriptor s;
    QStringList events;
    s.CompilerError = [&](int line, int number, const QString& message) {
        EXPECT_EQ(line, 1);
        EXPECT_FALSE(message.isEmpty());
        events << QStringLiteral("compile %1").arg(number);
    };
    s.RuntimeError = [&](int line, const QString& message) {
        EXPECT_FALSE(message.isEmpty());
        events << QStringLiteral("runtime");
    };
    s.setContext(&printed);
    s.setSource(source);
    const bool ran = s.run();
    for (const QString& v : printed.values)
        events << QLatin1Char('=') + v;
    // Printing, a compile error and a runtime error exclude each other; a second event would also
    // show up in the joined text below.
    EXPECT_EQ(events.size(), 1) << "exactly one outcome for " << source.toStdString();
    EXPECT_EQ(ran, !printed.values.isEmpty());
    return events.join(QLatin1Char('|'));
}

} // namespace

TEST(Skriptor, EvaluatesPrintsAndFailsAsTheTableSays)
{
    // 200 nested parentheses are still accepted. The next text adds one more pair and must fail
    // with compile error 4.
    const QString deep = QString(200, QLatin1Char('(')) + QLatin1Char('1') + QString(200, QLatin1Char(')'));
    const QString tooDeep = QLatin1Char('(') + deep + QLatin1Char(')');
    // An odd number of signs, so the result is -2. The limit on nested parentheses does not apply
    // to a chain of minus signs.
    const QString manyMinus = QString(100001, QLatin1Char('-')) + QStringLiteral("2");
    // 1e400 lies beyond the range of a double. It compiles and fails when run, while the tiny
    // number below is rounded to 0 without an error.
    const QString huge = QLatin1Char('1') + QString(400, QLatin1Char('0'));
    const QString tiny = QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QLatin1Char('1');
    const struct {
        QString source;
        // Values are printed with at most 15 significant digits and without an exponent:
        // 123456789012345678 becomes 123456789012346000. In the compile errors, 2 means that the
        // text ends where an operand is due, 3 that a closing parenthesis is lacking, 4 that the
        // nesting is too deep, and 1 covers the other unexpected characters.
        QString expected;
    } cases[] = {
        // Numbers and their printed form.
        {"12", "=12"},
        {"12.50", "=12.5"},
        {".5", "=0.5"},
        {"7.", "=7"},
        {"  3  ", "=3"},
        {"0.1+0.2", "=0.3"},
        {"10/3", "=3.33333333333333"},
        {"123456789012345678", "=123456789012346000"},
        {"0.0000001", "=0.0000001"},
        {"-0", "=0"},
        {"0*-1", "=0"},
        // Precedence, associativity, grouping, unary minus.
        {"2+3*4", "=14"},
        {"(2+3)*4", "=20"},
        {"10-4-3", "=3"},
        {"100/10/5", "=2"},
        {"-5", "=-5"},
        {"2*-3", "=-6"},
        {"2--3", "=5"},
        {"-(2+3)*2", "=-10"},
        {"--4", "=4"},
        {manyMinus, "=-2"},
        {deep, "=1"},
        {" ( 1.5 + 2 ) * 3 ", "=10.5"},
        {tiny, "=0"},
        // Not compiled.
        {"", "compile 2"},
        {"   ", "compile 2"},
        {"1.2.3", "compile 1"},
        {"1..2", "compile 1"},
        {"1,5", "compile 1"},
        {".", "compile 1"},
        {"+5", "compile 1"},
        {"2+", "compile 2"},
        {"2*/3", "compile 1"},
        {"(2+3", "compile 3"},
        {"2+3)", "compile 1"},
        {"()", "compile 1"},
        {"2(3)", "compile 1"},
        {"1 2", "compile 1"},
        {"1e3", "compile 1"},
        {"abc", "compile 1"},
        {"1) + str(2", "compile 1"},
        {QStringLiteral("\u0661"), "compile 1"}, // a digit, but not an ASCII one
        {tooDeep, "compile 4"},
        // A syntax error wins over a division by zero before it.
        {"1/0+", "compile 2"},
        // Compiled, failing when run.
        {"1/0", "runtime"},
        {"0/0", "runtime"},
        {"5/(2-2)", "runtime"},
        {"1/-0", "runtime"},
        {huge, "runtime"},
        {"1" + QString(300, QLatin1Char('0')) + "*1" + QString(300, QLatin1Char('0')), "runtime"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.source), c.expected) << "source: " << c.source.left(40).toStdString();
}

// The sum itself is valid, but there is nowhere to print it. That has to come out as one runtime
// error and a false result, not as a silent success.
TEST(Skriptor, RunsWithoutAContextOnlyToAnError)
{
    Skriptor s;
    int runtimeErrors = 0;
    s.RuntimeError = [&](int, const QString&) { ++runtimeErrors; };
    s.setSource(QStringLiteral("1+1"));
    EXPECT_FALSE(s.run());
    EXPECT_EQ(runtimeErrors, 1);
}
