#pragma once
// The application list of one profile (its applications, hourly rates and ignore flags).
#include <QString>

class Programme {
public:
    // Opens the application list of the profile with that row id.
    static void EditProfile(const QString& profileId, const QString& profileName, bool isNew);
    // Adds an application (a program file, a .desktop file or a bundle folder) to the list that
    // EditProfile opened last.
    static void add(const QString& path);
};
