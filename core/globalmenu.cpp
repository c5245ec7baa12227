#include "core/globalmenu.h"

void GlobalMenu::Create() {}
void GlobalMenu::Update() {}
