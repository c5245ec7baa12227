/*
 * Lets a test program act as the receiver of the fault hand-off: the argument check tells such a
 * start from a normal one, and the printer then reads the record file twice, as a crash record and
 * as raw bytes for an open slice.
 */
#include "crashrecordprinter.h"
#include "bugreporter/reportcontent.h"
#include "tracking/openslicerecord.h"
#include <QFile>
#include <cstdio>
#include <cstring>

bool CrashRecordPrinter::isHandOff(int argc, char** argv)
{
    // The count is tested first, so argv[1] is there to compare.
    return argc == 3 && std::strcmp(argv[1], "--crash-report") == 0;
}

int CrashRecordPrinter::print(const char* recordPath)
{
    const CrashRecord record = CrashRecord::read(QString::fromLocal8Bit(recordPath));
    std::fprintf(stderr, "%s\nFrames: %d\nCommandLine: %s\nVmRSS: %s\n", qPrintable(record.subject()),
                 static_cast<int>(record.frames.size()), qPrintable(record.commandLine),
                 qPrintable(record.residentSize));
    // A file that does not open or holds no slice only leaves out the last line.
    QFile file(QString::fromLocal8Bit(recordPath));
    if (file.open(QIODevice::ReadOnly))
        if (const auto slice = OpenSliceRecord::fromRecord(file.readAll()))
            std::fprintf(stderr, "Slice: %s %lld s\n", qPrintable(slice->row.appName),
                         static_cast<long long>(slice->row.dauer / 60));
    return 1;
}
