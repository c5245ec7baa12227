// kalupter-gendb OUT.db [--rows N] [--projects N] [--big N] [--seed N] [--layout interleaved|clustered]
//                [--folders DIR]
#include "bench/gendb.h"
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Turns the command line into a GenOptions, has generateDatabase write the file and prints one
// summary line on success. main reads the arguments once from left to right, so a repeated option
// overwrites its earlier value and an omitted one keeps the default from GenOptions. Arguments
// that do not parse end the run through usage with code 2 before any file is written; otherwise
// the result of generateDatabase becomes the exit code.
int usage()
{
    std::fprintf(stderr, "usage: kalupter-gendb OUT.db [--rows N] [--projects N] [--big N] [--seed N] "
                         "[--layout L] [--folders DIR]\n"
                         "  --rows N      time and expense entries in all (default 1000000)\n"
                         "  --projects N  projects (default 200)\n"
                         "  --big N       entries of project 1 (default 200000)\n"
                         "  --seed N      random seed (default 20080101)\n"
                         "  --layout L    interleaved (default): entries in time order, every project's\n"
                         "                entries scattered through the table; clustered: each project's\n"
                         "                entries in runs of 5 to 120 rows\n"
                         "  --folders DIR where the project and set folders are made (default: beside\n"
                         "                OUT, named after it: OUT-folders)\n");
    return 2;
}

// Sets value only on success. The whole text must be a decimal number that fits qint64, so "10k",
// "1e6" and an empty argument fail.
bool parseNumber(const char* text, qint64 minimum, qint64& value)
{
    bool ok = false;
    const qint64 parsed = QString::fromLocal8Bit(text).toLongLong(&ok);
    if (!ok || parsed < minimum)
        return false;
    value = parsed;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    GenOptions options;
    QString out;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        qint64 value = 0;
        // The order of the tests matters: ++i runs only once the name matches and a value follows.
        // If the number is then refused, arg still starts with '-', so no later branch takes it
        // and the chain ends in usage.
        if (std::strcmp(arg, "--rows") == 0 && hasValue && parseNumber(argv[++i], 0, value)) {
            options.rows = value;
        } else if (std::strcmp(arg, "--projects") == 0 && hasValue && parseNumber(argv[++i], 1, value) &&
                   value <= 1'000'000) {
            // The upper limit tested above makes the narrowing to int lossless.
            options.projects = int(value);
        } else if (std::strcmp(arg, "--big") == 0 && hasValue && parseNumber(argv[++i], 0, value)) {
            options.bigProjectRows = value;
        } else if (std::strcmp(arg, "--seed") == 0 && hasValue && parseNumber(argv[++i], 0, value)) {
            options.seed = quint64(value);
        } else if (std::strcmp(arg, "--layout") == 0 && hasValue) {
            const char* layout = argv[++i];
            if (std::strcmp(layout, "interleaved") == 0)
                options.layout = GenOptions::Layout::Interleaved;
            else if (std::strcmp(layout, "clustered") == 0)
                options.layout = GenOptions::Layout::Clustered;
            else
                return usage();
        } else if (std::strcmp(arg, "--folders") == 0 && hasValue) {
            options.folders = QString::fromLocal8Bit(argv[++i]);
        } else if (arg[0] != '-' && out.isEmpty()) {
            // Only the first bare argument is taken; a second one ends in usage.
            out = QString::fromLocal8Bit(arg);
        } else {
            return usage();
        }
    }
    if (out.isEmpty())
        return usage();

    QElapsedTimer timer;
    timer.start();
    const int rc = generateDatabase(out, options);
    if (rc == 0) {
        // The big project's count is clamped as in generation: --rows 1000 with the default of
        // 200000 prints 1000.
        std::printf("%s: %lld rows, %d projects, %lld in project %lld, folders in %s, %.2f s\n",
                    qPrintable(out), static_cast<long long>(options.rows), options.projects,
                    static_cast<long long>(std::min(options.bigProjectRows, options.rows)),
                    static_cast<long long>(kBigProjectId),
                    qPrintable(options.folders.isEmpty() ? defaultFolders(out) : options.folders),
                    double(timer.elapsed()) / 1000.0);
    }
    return rc;
}
