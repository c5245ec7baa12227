#include "core/app.h"

// Idle breaks come with activity tracking; until then no idle timer runs.
void App::InitIdleTimer() {}
