#pragma once
// One running process as tracking sees it, filled from the desktop's front application; and the helpers that
// tell whether this program is in front and bring it there.
#include "platform/frontprocess.h"
#include <QString>

class ProcessQVX {
public:
    ProcessQVX() = default; // an empty process: every text empty
    // Fills the object with the front application; without one it stays empty.
    void GetFrontProcess();

    QString MacType() const { return info_.macType; }
    QString MacCreator() const { return info_.macCreator; }
    QString Name() const { return info_.name; }
    QString BundleID() const { return info_.bundleId; }
    qint64 pid() const { return info_.pid; }

private:
    FrontProcessInfo info_;
};

namespace ApplicationProcessExtension {
// True while one of this program's windows is the active window.
bool FrontmostQVX();
// Brings this program to the front: its frontmost visible window is raised and activated.
void SetFrontmostQVX();
} // namespace ApplicationProcessExtension
