#pragma once
// Helpers shared across the program.
#include "framework/picture.h"
#include <QDate>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <functional>
#include <exception>

class BinaryReader;
class BinaryWriter;
class DocWindow;
class ProcessQVX;
class QXmlStreamReader;
class ListContent;

namespace Util {
// The field separator of the list exports and program lists: a tab once start-up has set it.
extern QString tabulator;
extern qint32 HandleExceptionCount;

// Duration display in the form chosen by pref.zeitanzeige.
QString FormatDauer(qint64 ticks);
// Same, with the form given (for callers that hold no preferences).
QString FormatDauer(qint64 ticks, qint32 form);
// A whole number of hundredths (decimals 2), ten-thousandths (4), ... with the locale's digits and decimal
// separator, no group separator, and the locale's minus sign when `negative`. Exact for any magnitude.
QString FormatFixed(bool negative, unsigned __int128 magnitude, int decimals, const QLocale& locale);
// part / whole x 100 rounded half away from zero to `decimals` places, as FormatFixed writes it, without
// "%"; exact at every 64-bit value, and never "-0". A whole of 0 gives 0.
QString FormatPercent(qint64 part, qint64 whole, int decimals, const QLocale& locale);
// A date in the form of pref.datumsanzeige: 0 the locale's short form, 1 "ddd, d. MMM yyyy", 2 its long form;
// any other value gives the short form.
QString FormatDatum(const QDate& date, qint32 form, const QLocale& locale);

// Reports a caught exception: system log always, a message box during the first five calls of a run.
void HandleException(const std::exception& e, const QString& methodName);

// Look-ups among the open windows; none of them creates a window.
DocWindow* FindDocWindow();
bool DoesDocPaletteExist();
bool IsProjekteWindowVisible();
bool IsStartWindowvisible();
void MayUpdateProjekteWindow();
void MayUpdateDocWindowTitle();

// The string form of the preference file: Int32 byte length, and when it is above 0 the Int32 encoding
// code and the bytes.
void WriteString(BinaryWriter& out, const QString& text);
// Reads one string; false when the data ends or the length cannot fit in what is left (value untouched).
bool ReadString(BinaryReader& in, QString& value);
QString ReadString(BinaryReader& in);
// Skips a string, or a length-prefixed block of raw bytes (a folder reference of an older file).
bool SkipString(BinaryReader& in);
bool readfolderitem(BinaryReader& in);

// List exports. Both ask for the file with the save dialog (nothing is written on cancel) and tell the user
// when it cannot be written. ExportList writes tab-separated text in the given TextEncoding code (UTF-8 with
// a byte-order mark), lineEnd after every line; the file takes the codes of the named FileTypes entry.
// exportlisthtml writes an HTML table of the first columnCount columns with the sum texts in the footer
// (-1: no column; sumColumn1 wins when both name the same column).
void ExportList(const QString& fileTypeName, const QString& extension, const ListContent& list,
                const QString& title, quint32 encoding, const QString& lineEnd);
void exportlisthtml(const ListContent& list, const QString& title, const QString& sumText1,
                    const QString& sumText2, qint32 columnCount, qint32 sumColumn1, qint32 sumColumn2);
// The text as HTML element content (&, <, >, " and ' as references); unchanged when it needs none.
QString html(const QString& text);

// Pictures: a picture with transparency from a picture and its mask (black in the mask is opaque), a
// custom file icon (a no-op on this platform), small pictures of system icons.
Picture BuildPicture(const Picture& picture, const Picture& mask);
void addicon(const QString& path, const Picture& picture, const Picture& mask);
Picture ReturnIconPicture(const QIcon& icon);
Picture DefaultAppIcon();

// Front application and application files. For creator codes, bundle identifiers and titles the empty text
// stands for a missing value.
// The process's creator code; "????" and codes of NUL bytes give the empty text.
QString Creator(const ProcessQVX& process);
// A file's creator code as stored with it, unchanged ("????" stays).
QString getcreatorofitem(const QString& path);
// The bundle identifier of an application file (.desktop file or executable); empty for anything else.
QString getbundleID(const QString& path);
// Binds the accessibility members the title reader uses; once at start-up, after the plug-ins are loaded.
// Without the accessibility library it says so once in the system log and titles stay empty.
void BindTitleReader();
// The front window's title when pref.RecordTitle is on; the empty text otherwise or when none is known.
QString CurrentWindowTitle();
// With the reader on a start element: reads the element to its end and gives its first text child (adjacent
// text and CDATA count as one), or the empty text when it has none.
QString Content(QXmlStreamReader& reader);
// The same without writing the value to the system log, for readers that trace on their own. A reader fed in
// pieces passes more(): it adds the next piece when the reader runs dry and returns false at the end of input.
QString ContentQuiet(QXmlStreamReader& reader, const std::function<bool()>& more = {});
// Whether the program may create files in the folder. Tests replace the check, as they run as root, who may
// write anywhere; an empty check restores the real one.
bool IsFolderWritable(const QString& folder);
void SetFolderWritableCheck(std::function<bool(const QString&)> check);
} // namespace Util
