// Typed amounts of expenses: how they read into cents, and how numbers are shown for typing.
#include "projectwindow/expenses.h"

#include <gtest/gtest.h>
#include <limits>

TEST(ExpenseAmounts, ReadWithTheLocalSeparatorOrAPointAndRefuseWhatCannotBeStored)
{
    using P = Expenses::TypedAmount;
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        QLocale locale;
        QString text;
        P::Problem problem;
        qint64 cents;
    } cases[] = {
        {german, "12,5", P::None, 1250},
        {german, "12.5", P::None, 1250},
        {german, " 7 ", P::None, 700},
        {german, "-3,25", P::None, -325},
        {german, "0", P::None, 0},
        {german, "0,005", P::None, 1},    // the nearest cent, half away from zero
        {german, "-0,005", P::None, -1},  //
        {german, "19,99", P::None, 1999}, // shown with two decimals, stored unchanged
        {german, "1.234,50", P::NotANumber, 0},
        {german, "1,5,3", P::NotANumber, 0},
        {german, "2*3", P::NotANumber, 0},
        {german, "", P::NotANumber, 0},
        {german, "abc", P::NotANumber, 0},
        {german, "nan", P::NotANumber, 0},
        {german, "90000000000000000", P::None, 9000000000000000000},
        {german, "92233720368547758,08", P::OutOfRange, 0},
        {german, "-92233720368547758,08", P::None, std::numeric_limits<qint64>::min()},
        {german, "100000000000000000000", P::OutOfRange, 0},
        {german, "-100000000000000000000", P::OutOfRange, 0},
        {german, "inf", P::OutOfRange, 0},
        {english, "12.5", P::None, 1250},
        {english, "12,5", P::NotANumber, 0},
        {english, "1,234.50", P::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const P read = Expenses::readTypedAmount(c.text, c.locale);
        EXPECT_EQ(read.problem, c.problem) << c.text.toStdString();
        EXPECT_EQ(read.cents, c.cents) << c.text.toStdString();
    }
}

TEST(ExpenseAmounts, ShowsNumbersThatReadBackAndEvaluateAsThemselves)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(Expenses::localNumberText(12.5, german), QStringLiteral("12,5"));
    EXPECT_EQ(Expenses::localNumberText(1234567.89, german), QStringLiteral("1234567,89"));
    EXPECT_EQ(Expenses::localNumberText(-0.0, german), QStringLiteral("0"));
    EXPECT_EQ(Expenses::localNumberText(-4, german), QStringLiteral("-4"));
    EXPECT_EQ(Expenses::localNumberText(12.5, QLocale(QLocale::English)), QStringLiteral("12.5"));
    // Every amount in cents comes back unchanged through its shown text.
    for (qint64 cents : {1LL, 10LL, 99LL, 1999LL, 123456789LL, -5LL, 99999999999999LL}) {
        const QString shown = Expenses::localNumberText(double(cents) / 100.0, german);
        EXPECT_EQ(Expenses::readTypedAmount(shown, german).cents, cents) << shown.toStdString();
    }
}
