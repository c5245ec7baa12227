#pragma once
// The list of all project sets; opening a row shows that set in the set window.
#include "projectsets/allelistefenster.h"

class AlleProjektSetsFenster : public AlleListeFenster {
    Q_OBJECT
public:
    AlleProjektSetsFenster();
};
