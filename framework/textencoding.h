#pragma once
// Text encodings with the 32-bit codes that stored files carry beside each string.
#include <QByteArray>
#include <QString>

namespace TextEncoding {
constexpr quint32 MacRoman = 0;
constexpr quint32 UTF16 = 0x0100;  // byte order from a BOM, big-endian without one
constexpr quint32 Latin1 = 0x0201; // ISO 8859-1
constexpr quint32 CP1252 = 0x0500; // Windows Latin 1
constexpr quint32 ASCII = 0x0600;
constexpr quint32 UTF8 = 0x08000100;
constexpr quint32 UTF16BE = 0x10000100;
constexpr quint32 UTF16LE = 0x14000100;
constexpr quint32 UTF32 = 0x0C000100; // byte order from a BOM, big-endian without one
constexpr quint32 UTF32BE = 0x18000100;
constexpr quint32 UTF32LE = 0x1C000100;
constexpr quint32 Unknown = 0xFFFF;

bool isKnown(quint32 code);
// Bytes of the given encoding as text. Unknown codes and malformed input never fail: unknown codes are read
// as UTF-8, and anything that cannot be decoded becomes U+FFFD. *ok tells whether the input was clean.
QString decode(const QByteArray& bytes, quint32 code, bool* ok = nullptr);
// Text in the given encoding; characters the encoding cannot hold become '?'. *lossless tells whether
// every character was kept.
QByteArray encode(const QString& text, quint32 code, bool* lossless = nullptr);
// Repairs invalid UTF-8 (each bad sequence becomes U+FFFD).
QString fromUtf8Repaired(const QByteArray& bytes);
} // namespace TextEncoding
