#include "core/onlyoneapp.h"

bool OnlyOneApp::Init()
{
    return false;
}
void OnlyOneApp::close() {}
