#include "core/util.h"

#include "core/app.h"
#include "core/globalmenu.h"
#include "core/pref.h"
#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "preferences/startwindow.h"
#include "projectwindow/docwindow.h"
#include "tracking/docpalette.h"
#include "tracking/projektewindow.h"

#include <QLocale>
#include <QPointer>

#include <limits>

namespace Util {

QString tabulator;
qint32 HandleExceptionCount = 0;

namespace {

// The decimal digits written backwards from `end`; returns the first of them.
char16_t* putDigits(quint64 value, char16_t* end)
{
    do {
        *--end = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

// Pattern "00": at least two digits, nothing cut.
char16_t* putTwoDigits(quint64 value, char16_t* end)
{
    char16_t* d = putDigits(value, end);
    if (end - d < 2)
        *--d = u'0';
    return d;
}

// The clock and the booking never give negative durations, but a corrupt row can; its text keeps the sign in
// front instead of putting one before every part ("-00:-01:-05"). Lists format a duration per row, so the
// text is put together in one buffer.
QString formatClock(quint64 seconds, qint32 form, bool negative)
{
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds / 60) % 60;
    char16_t buffer[64];
    char16_t* const end = buffer + 64;
    char16_t* d = end;
    switch (form) {
    case 1:
        d = putTwoDigits(seconds % 60, d);
        *--d = u':';
        d = putTwoDigits(minutes, d);
        *--d = u':';
        d = putTwoDigits(hours, d);
        break;
    case 2:
        if (hours == 0 && minutes == 0)
            return negative ? QStringLiteral("-< 00:01") : QStringLiteral("< 00:01");
        d = putTwoDigits(minutes, d);
        *--d = u':';
        d = putTwoDigits(hours, d);
        break;
    case 3:
        d = putTwoDigits(seconds % 60, d);
        *--d = u':';
        d = putTwoDigits(seconds / 60, d);
        break;
    default:
        return {};
    }
    if (negative)
        *--d = u'-';
    return QString(reinterpret_cast<const QChar*>(d), end - d);
}

} // namespace

QString FormatDauer(qint64 ticks, qint32 form)
{
    if (form == 0)
        return QString::number(ticks);
    if (ticks == 0)
        return {};
    const qint64 seconds = ticks / 60; // the leftover ticks are dropped, never rounded up
    switch (form) {
    case 1:
    case 2:
    case 3: {
        if (seconds >= 0)
            return formatClock(static_cast<quint64>(seconds), form, false);
        // 0 - unsigned keeps the magnitude of the most negative value too.
        return formatClock(0 - static_cast<quint64>(seconds), form, true);
    }
    case 4:
        return QString::number(seconds);
    case 5: {
        // The user's decimal separator, as for money; no group separator (pattern "0.0000"). Counted in
        // ten-thousandths of an hour, 25/9 to the second and rounded to the nearest (there is never a tie),
        // so the ends of the range keep every digit.
        const quint64 magnitude =
            seconds < 0 ? 0 - static_cast<quint64>(seconds) : static_cast<quint64>(seconds);
        const auto parts = static_cast<quint64>((static_cast<unsigned __int128>(magnitude) * 25 + 4) / 9);
        return FormatFixed(seconds < 0, parts, 4, QLocale());
    }
    default:
        return QString::number(seconds) + QLatin1Char('?');
    }
}

QString FormatFixed(bool negative, unsigned __int128 magnitude, int decimals, const QLocale& locale)
{
    // Digit by digit from the right: QLocale writes no 128-bit number, and the fraction keeps its leading
    // zeros in the locale's own digits.
    QString digits[10];
    for (int d = 0; d < 10; ++d)
        digits[d] = locale.toString(d);
    QStringList parts;
    int written = 0;
    do {
        if (written == decimals && written > 0)
            parts.prepend(locale.decimalPoint());
        parts.prepend(digits[int(magnitude % 10)]);
        magnitude /= 10;
        ++written;
    } while (magnitude > 0 || written <= decimals);
    const QString text = parts.join(QString());
    return negative ? locale.negativeSign() + text : text;
}

QString FormatPercent(qint64 part, qint64 whole, int decimals, const QLocale& locale)
{
    __int128 scale = 100;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // At most 2^63 x 10^(2 + decimals) and 2^64: far inside 128 bits for the few places shown.
    __int128 numerator = __int128(part) * scale;
    __int128 denominator = whole;
    if (denominator == 0)
        return FormatFixed(false, 0, decimals, locale);
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const bool negative = numerator < 0;
    const auto magnitude = static_cast<unsigned __int128>(negative ? -numerator : numerator);
    const auto d = static_cast<unsigned __int128>(denominator);
    const unsigned __int128 rounded = (magnitude * 2 + d) / (2 * d);
    return FormatFixed(negative && rounded != 0, rounded, decimals, locale);
}

QString FormatDatum(const QDate& date, qint32 form, const QLocale& locale)
{
    switch (form) {
    case 1:
        return locale.toString(date, QStringLiteral("ddd, d. MMM yyyy"));
    case 2:
        return locale.toString(date, QLocale::LongFormat);
    default:
        return locale.toString(date, QLocale::ShortFormat);
    }
}

QString FormatDauer(qint64 ticks)
{
    // Read at every call: the preferences window changes the form while lists are shown.
    const App* app = App::instance();
    const qint32 form = app && app->pref ? app->pref->zeitanzeige : 1;
    return FormatDauer(ticks, form);
}

void HandleException(const std::exception& e, const QString& methodName)
{
    // Each test stands on its own and a later match wins, so a class that is two kinds at once reports the
    // last of them.
    QString kind = QStringLiteral("unknown");
    if (dynamic_cast<const OutOfBoundsException*>(&e))
        kind = QStringLiteral("Out of Bounds");
    if (dynamic_cast<const IllegalCastException*>(&e))
        kind = QStringLiteral("Illegal Cast");
    if (dynamic_cast<const StackOverflowException*>(&e))
        kind = QStringLiteral("Stack Overflow");
    if (dynamic_cast<const TypeMismatchException*>(&e))
        kind = QStringLiteral("Type Mismatch");
    if (dynamic_cast<const OutOfMemoryException*>(&e))
        kind = QStringLiteral("Out of Memory");
    if (dynamic_cast<const UnsupportedFormatException*>(&e))
        kind = QStringLiteral("Unsupported Format");
    if (dynamic_cast<const NilObjectException*>(&e))
        kind = QStringLiteral("Nil Object");

    QString text;
    int errorNumber = 0;
    if (const auto* runtime = dynamic_cast<const RuntimeException*>(&e)) {
        text = runtime->message();
        errorNumber = runtime->errorNumber();
    } else {
        text = QString::fromUtf8(e.what());
    }

    const QString message =
        QStringLiteral("An ") + kind + QStringLiteral(" Exception was found in the method ") + methodName +
        QStringLiteral(". ") + text + QStringLiteral(" (") + QString::number(errorNumber) + QLatin1Char(')');

    if (HandleExceptionCount < std::numeric_limits<qint32>::max())
        ++HandleExceptionCount;
    SystemLog::write(message, SystemLog::Level::Error);
    if (HandleExceptionCount <= 5) {
        // The caller's handler goes on after this call; a failing box must not turn into a second exception.
        try {
            Dialogs::instance().messageBox(message);
        } catch (const std::exception& boxError) {
            SystemLog::write(QStringLiteral("The exception report could not be shown: ") +
                                 QString::fromUtf8(boxError.what()),
                             SystemLog::Level::Error);
        } catch (...) {
            SystemLog::write(QStringLiteral("The exception report could not be shown"),
                             SystemLog::Level::Error);
        }
    }
}

DocWindow* FindDocWindow()
{
    return Find<DocWindow>();
}

bool DoesDocPaletteExist()
{
    return Find<DocPalette>() != nullptr;
}

bool IsProjekteWindowVisible()
{
    const ProjekteWindow* w = Find<ProjekteWindow>();
    return w && w->isVisible();
}

bool IsStartWindowvisible()
{
    const StartWindow* w = Find<StartWindow>();
    return w && w->isVisible();
}

void MayUpdateProjekteWindow()
{
    GlobalMenu::Update();
    // A refresh may close windows; guarded pointers skip the ones that are gone.
    QList<QPointer<ProjekteWindow>> switchers;
    for (QWidget* w : WindowRegistry::windows()) {
        if (auto* switcher = qobject_cast<ProjekteWindow*>(w))
            switchers.append(switcher);
    }
    for (const QPointer<ProjekteWindow>& switcher : switchers) {
        if (switcher)
            switcher->updateListe();
    }
}

void MayUpdateDocWindowTitle()
{
    if (DocWindow* w = FindDocWindow())
        w->UpdateWindowTitle();
}

} // namespace Util
