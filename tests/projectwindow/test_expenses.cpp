// How expense amounts are shown for typing, and that what is shown reads back unchanged.
#include "core/typedamount.h"
#include "projectwindow/expenses.h"

#include <gtest/gtest.h>
#include <limits>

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
        EXPECT_EQ(TypedAmount::readWhole(shown, german).cents, cents) << shown.toStdString();
    }
}
