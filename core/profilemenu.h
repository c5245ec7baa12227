#pragma once
// An item of the "Profil" menu that stands for one profile; DBUtil::UpdateProfileMenu makes them.
#include "framework/menus.h"

class ProfileMenuItem : public MenuItem {
    Q_OBJECT
public:
    ProfileMenuItem(const QString& name, const QString& profilId);
    // A profile's name is shown as it is, also when it reads "-".
    bool isSeparator() const override { return false; }
    // Switches the current project (or, without one, the profile made current last) to this profile.
    bool Event_Action() override;

    QString ProfilID; // ROWID of the Profil row, decimal text
};
