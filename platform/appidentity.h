#pragma once
// The one rule that names an application and gives its bundle identifier. Tracking, the picker of running
// applications and adding an application file all go through it, so an hourly rate stored for an
// application always matches the samples of that application.
//
// Bundle identifier: the desktop-file id (from _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, a .desktop
// file whose StartupWMClass or file name matches WM_CLASS, or the only .desktop file whose Exec runs the
// window's executable), else the WM_CLASS class, else the executable's name.
// Name: the desktop file's Name (localized when it has one for the user's language), else the WM_CLASS
// class, else the executable's name.
//
// The applications folders of XDG ($XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications) are read once
// per run; a look-up that finds nothing reads them again only when one of them changed, and not more often
// than every few seconds.
#include <QString>

class AppIdentity {
public:
    QString name;
    QString bundleId;

    // A window's application. exePath is the executable's path or name (may be empty).
    static AppIdentity forWindow(const QString& wmClassInstance, const QString& wmClass,
                                 const QString& gtkApplicationId, const QString& kdeDesktopFile,
                                 const QString& exePath);
    // An application file: a .desktop file gives its id; an executable the id of the .desktop file that runs
    // it, else its own name. Anything else has an empty bundle identifier (the name is its file name).
    static AppIdentity forFile(const QString& path);

    // The Icon of the desktop file with that id (letter case ignored): a theme icon name or an absolute
    // path; empty when no desktop file has the id or it names no icon. Never a guess from a name.
    static QString iconName(const QString& bundleId);

    // Forgets what was read of the applications folders (the next look-up reads them again).
    static void rescan();

    bool operator==(const AppIdentity&) const = default;
};
