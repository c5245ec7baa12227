#pragma once
// The system log is a facility of the platform; the program reaches it under this name.
#include "platform/systemlog.h"
