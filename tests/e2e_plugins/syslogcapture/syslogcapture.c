/* Preloaded into the program by the plug-in tests: every system-log line goes to the file named by
   KALUPTER_TEST_SYSLOG, one per line, so a test can count what the program logged. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static void writeLine(const char* format, va_list arguments)
{
    const char* path = getenv("KALUPTER_TEST_SYSLOG");
    if (!path || !format)
        return;
    FILE* file = fopen(path, "a");
    if (!file)
        return;
    vfprintf(file, format, arguments);
    fputc('\n', file);
    fclose(file);
}

void openlog(const char* ident, int option, int facility)
{
    (void)ident;
    (void)option;
    (void)facility;
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list arguments)
{
    (void)priority;
    writeLine(format, arguments);
}

void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list arguments)
{
    (void)flag;
    vsyslog(priority, format, arguments);
}

void __syslog_chk(int priority, int flag, const char* format, ...)
{
    va_list arguments;
    (void)flag;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}
