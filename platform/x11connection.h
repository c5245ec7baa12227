#pragma once
// The connection moved into the shared library; this name stays for the sources that still include it here.
#include "platform/sys/x11connection.h"
