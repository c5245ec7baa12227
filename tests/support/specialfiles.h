#pragma once
// What may stand in the place of a file the program reads or writes: FIFOs, sockets, devices, folders and
// links that lead nowhere or to one of those. Each maker builds one at a path; helpers beside it go into a
// scratch folder.
#include <QString>
#include <functional>
#include <vector>

struct SpecialFile {
    const char* name;
    // False when this system does not let the test make it (a device needs root).
    std::function<bool(const QString& path, const QString& scratch)> make;
};

const std::vector<SpecialFile>& specialFiles();
