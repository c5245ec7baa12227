#pragma once
// The instance data of the outside class CFObjectQVX that every class of this library derives from, and the
// rule by which the library turns a CF reference into a new framework object.
#include "platform/sys/corefoundation.h"
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

struct CFObjectData {
    std::uint32_t handle; // the held reference, with one retain of its own; 0 while empty
    std::int32_t lastError;
    std::uint32_t tag; // kCFObjectTag
};
constexpr std::uint32_t kCFObjectTag = 0x5A564346; // "ZVCF"

// The data of an object: CFObjectQVX is a root class, so its data sits right after the object header.
inline CFObjectData* CFData(ZorvaObject object)
{
    return object ? reinterpret_cast<CFObjectData*>(reinterpret_cast<unsigned char*>(object) +
                                                    kZorvaObjectHeaderSize)
                  : nullptr;
}

// The held reference of an argument object; 0 for nil or empty.
inline CFTypeRef CFHandle(ZorvaObject object)
{
    const CFObjectData* data = CFData(object);
    return data ? data->handle : 0;
}

// A new object of className (else of CFObjectQVX) holding value with a retain of its own; nil when no object
// can be made or it carries no tag. An owned creation reference of value is given back in every case.
ZorvaObject WrapCF(CFTypeRef value, const char* className, bool owned);
// AXUIElementQVX for an element, AXValueQVX for anything else.
ZorvaObject WrapByType(CFTypeRef value, bool owned);
