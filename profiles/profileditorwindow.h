#pragma once
// The profile editor: the list of profiles, with adding, renaming and deleting.
#include <QWidget>

class ProfilEditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProfilEditorWindow(QWidget* parent = nullptr);
};
