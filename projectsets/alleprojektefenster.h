#pragma once
// The list of all projects, finished ones in italics; opening a row makes that project current.
#include "projectsets/allelistefenster.h"

class AlleProjekteFenster : public AlleListeFenster {
    Q_OBJECT
public:
    AlleProjekteFenster();
};
