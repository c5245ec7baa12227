#include "crashrecordprinter.h"
#include "bugreporter/reportcontent.h"
#include <cstdio>
#include <cstring>

bool CrashRecordPrinter::isHandOff(int argc, char** argv)
{
    return argc == 3 && std::strcmp(argv[1], "--crash-report") == 0;
}

int CrashRecordPrinter::print(const char* recordPath)
{
    const CrashRecord record = CrashRecord::read(QString::fromLocal8Bit(recordPath));
    std::fprintf(stderr, "%s\nFrames: %d\nCommandLine: %s\nVmRSS: %s\n", qPrintable(record.subject()),
                 static_cast<int>(record.frames.size()), qPrintable(record.commandLine),
                 qPrintable(record.residentSize));
    return 1;
}
