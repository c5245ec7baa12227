#pragma once
// The host's entry points for class tests: a class by name, and whether an object is of a class.
#include "platform/sys/zorvaplugin.h"

extern "C" {
// The class of that name (a program subclass too), or nullptr.
void* hostPluginObjectType(const char* className);
// Whether object is of the class or a subclass of it; false for nil, a non-object or an unknown class.
bool hostRuntimeObjectIsa(ZorvaObject object, void* classRef);
}
