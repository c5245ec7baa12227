#pragma once
// The text of the details box: every stored field of one Zeit row, each a label followed by its value.
#include <QLocale>
#include <QString>

class RecordSet;

// From the current record of a "SELECT * FROM Zeit" query. Dates and clock times take the locale's long
// forms; an unreadable Date or Time leaves its lines' values empty. The end is the start plus the whole
// seconds of Dauer (a fraction of a second is dropped), shown as a clock time.
QString entryDetailsText(const RecordSet& row, const QLocale& locale = QLocale());
