#pragma once
// The host's own Core Foundation classes, which plug-in classes derive from and programs read values through:
// CFObjectQVX (one CF reference with a retain, the last error, the tag "ZVCF"), CFStringQVX, CFArrayQVX and
// the module CoreFoundationGlobalsQVX.
class PluginHost;

namespace BuiltinsCF {
// Registers the classes; the host does it before it loads any plug-in library.
void registerClasses(PluginHost& host);

// The instance data of a CFObjectQVX, at the class's data offset in every object of it or a subclass.
struct Data {
    unsigned int handle;
    int lastError;
    unsigned int tag;
};
constexpr unsigned int kTag = 0x5A564346; // "ZVCF"
} // namespace BuiltinsCF
