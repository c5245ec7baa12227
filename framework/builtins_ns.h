#pragma once
// The host's own classes that wrap the desktop's stand-in objects for plug-in code (NSImageQVX, NSMenuQVX
// and the like: the first word of their instance data is the id of the wrapped object, held with a
// reference), the framework exception NSExceptionQVX, and the class methods of "NSException" that the
// status-item plug-in asks for: the instances dictionary, the exception bridge, and the framework exception
// made of a stand-in exception.
#include "platform/sys/nsobject.h"
#include "platform/sys/zorvaplugin.h"

class PluginHost;

namespace NSBridge {
// Registers the classes and class methods; run by the host with its other built-ins.
void registerBuiltIns(PluginHost& host);
// A new wrapper of the class (one reference) holding object, entered into the instances dictionary; nullptr
// for nil or an unknown class.
ZorvaObject wrap(const char* className, NS::id object);
// The object a wrapper holds, 0 for nullptr.
NS::id wrapped(ZorvaObject wrapper);
// The wrappers the instances dictionary holds now.
std::size_t instanceCount();
} // namespace NSBridge
