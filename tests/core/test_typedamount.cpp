// Typed amounts of money: every field that takes money reads it by these rules.
#include "core/typedamount.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

TEST(TypedAmount, WholeNumbersInTheUsersFormOrWithAPointAndRefuseWhatCannotBeStored)
{
    using P = TypedAmount::Reading;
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
        {german, "1.234,50", P::None, 123450}, // a complete grouping in the user's form is one number
        {german, "1.500", P::None, 150000},
        {german, "1.5", P::None, 150},         // no German grouping: the point is a decimal mark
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
        {english, "1,234.50", P::None, 123450},
        {english, "2,675", P::None, 267500},
    };
    for (const auto& c : cases) {
        const P read = TypedAmount::readWhole(c.text, c.locale);
        EXPECT_EQ(read.problem, c.problem) << c.text.toStdString();
        EXPECT_EQ(read.cents, c.cents) << c.text.toStdString();
    }
}

TEST(TypedAmount, LeadingNumbersWhereTextWithoutANumberIsNone)
{
    const struct {
        const QLocale& locale;
        const char* text;
        std::optional<qint64> cents;
    } cases[] = {
        {kGerman, "12,50", 1250},
        {kGerman, "12.50", 1250},   // a point is a decimal mark too
        {kGerman, "1.500", 150000}, // ... but a valid German grouping is read as one
        {kGerman, "1.500,00", 150000},
        {kGerman, " -3,4 ", -340},
        {kGerman, "+7", 700},
        {kGerman, ",5", 50},
        {kGerman, "5,", 500},
        {kGerman, "0,005", 1}, // half a cent rounds away from zero
        {kGerman, "-0,005", -1},
        {kGerman, "0,0049999", 0},
        {kGerman, "2,675", 268},    // exact, where a double would give 267
        {kGerman, "12,50 €", 1250}, // what follows the number is ignored
        {kGerman, "1e3", 100000},
        {kGerman, "", 0},
        {kGerman, "viel", 0}, // no number at all: no budget
        {kGerman, "€ 12", 0},
        {kGerman, "-", 0},
        {kEnglish, "1,500.25", 150025},
        {kEnglish, "12,5", 1200}, // not English: the number before the comma
        {kGerman, "92233720368547758,07", kMax},
        {kGerman, "-92233720368547758,08", kMin},
        {kGerman, "92233720368547758,08", std::nullopt},
        {kGerman, "99999999999999999999", std::nullopt},
        {kGerman, "99999999999999999999 Euro", std::nullopt},
        {kGerman, "1e300", std::nullopt},
        {kGerman, "nan", std::nullopt},
        {kGerman, "inf", std::nullopt},
        {kGerman, "-inf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedAmount::readLeading(QString::fromUtf8(c.text), c.locale), c.cents)
            << c.text << " in " << c.locale.name().toStdString();
}

TEST(TypedAmount, PointFormIsWhatTheEvaluatorReads)
{
    const struct {
        const QLocale& locale;
        const char* text;
        const char* point;
    } cases[] = {
        {kGerman, "1.500,00", "1500.00"}, {kGerman, " -3,25 ", "-3.25"}, {kGerman, "7.5", "7.5"},
        {kEnglish, "1,234.5", "1234.5"},  {kGerman, "2*3", ""},          {kGerman, "1,5,3", ""},
        {kGerman, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedAmount::pointForm(QString::fromUtf8(c.text), c.locale), QString::fromUtf8(c.point))
            << c.text;
}
