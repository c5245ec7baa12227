#pragma once
// Compound text (the COMPOUND_TEXT encoding of X text properties, as xterm and other Xlib programs write
// their WM_NAME) made into UTF-8 by Xlib's own conversion, which knows every character set such a text may
// switch to: Latin-1 and the other ISO 8859 halves, UTF-8 segments, and the Asian double-byte sets.
#include <QByteArray>
#include <optional>

namespace X11TextProperty {
// The UTF-8 of compound-text bytes from a window of the display (empty: $DISPLAY); several texts of one
// property (separated by NUL) are joined with a blank. Nothing when Xlib cannot convert them.
std::optional<QByteArray> compoundTextToUtf8(const QByteArray& bytes, const QByteArray& displayName);
} // namespace X11TextProperty
