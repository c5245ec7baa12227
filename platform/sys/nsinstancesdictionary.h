#pragma once
// The dictionary from a stand-in object to the plug-in object that wraps it, so that a getter hands back the
// wrapper the program already holds. Entries hold no reference: a wrapper takes its entry out when it dies.
#include "platform/sys/nsobject.h"
#include "platform/sys/zorvaplugin.h"
#include <unordered_map>

namespace NS {

class InstancesDictionary : public Object {
public:
    // A new, empty dictionary (one reference).
    static id create();
    ZorvaObject objectForKey(id key) const;
    void setObject(ZorvaObject wrapper, id key);
    // Removes the entry of key; with wrapper, only while the entry is that wrapper's.
    void removeObjectForKey(id key, ZorvaObject wrapper = nullptr);
    std::size_t count() const { return entries_.size(); }

    static const Class& dictionaryClass();

private:
    InstancesDictionary();
    std::unordered_map<id, ZorvaObject> entries_;
};

} // namespace NS
