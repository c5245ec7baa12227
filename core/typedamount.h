#pragma once
// Amounts of money as the user types them, read into cents by one set of rules for every field that takes
// money: the user's own number form, or a point as the decimal mark, exact to the cent.
#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace TypedAmount {

struct Reading {
    enum Problem { None, NotANumber, OutOfRange } problem = None;
    qint64 cents = 0;
};

// The whole text as one number, rounded to the nearest cent (half away from zero): in the locale's own form
// (its decimal separator, group separators in their places: "1.500,00" in German), or with a point as the
// decimal mark and no groups ("7.5"). Digits are read exactly, so no amount passes through a double; only an
// exponent form ("1e3") is taken from the double. Empty text, anything else after the number and NaN are no
// number; infinity and cents beyond the Int64 range are out of range.
Reading readWhole(const QString& text, const QLocale& locale = QLocale());

// A field where text without a number means none: a whole number as readWhole reads it, otherwise the number at
// the start of the text with the locale's decimal separator or a point, whatever follows ignored ("12,50 €").
// A text without a number reads as 0. nullopt for amounts that cannot be stored: NaN, infinity, or cents beyond
// the Int64 range.
std::optional<qint64> readLeading(const QString& text, const QLocale& locale = QLocale());

// The whole number of readWhole written with a point and without groups ("1500.00" for German "1.500,00"), as an
// expression evaluator takes it; empty when the text is no whole number.
QString pointForm(const QString& text, const QLocale& locale = QLocale());

} // namespace TypedAmount
