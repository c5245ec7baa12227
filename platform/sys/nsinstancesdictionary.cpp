/*
 * Maps object handles to their wrappers without touching any reference count, so each entry has to
 * be removed before its wrapper goes away.
 */
#include "platform/sys/nsinstancesdictionary.h"

namespace NS {

const Class& InstancesDictionary::dictionaryClass()
{
    static const Class cls("NSMutableDictionary", &Object::nsObjectClass(),
                           {"objectForKey:", "setObject:forKey:", "removeObjectForKey:", "count"});
    return cls;
}

InstancesDictionary::InstancesDictionary() : Object(dictionaryClass()) {}

id InstancesDictionary::create()
{
    return (new InstancesDictionary)->self();
}

ZorvaObject InstancesDictionary::objectForKey(id key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void InstancesDictionary::setObject(ZorvaObject wrapper, id key)
{
    if (!key)
        return;
    // A null wrapper removes the entry, so the map never stores null.
    if (wrapper)
        entries_[key] = wrapper;
    else
        entries_.erase(key);
}

void InstancesDictionary::removeObjectForKey(id key, ZorvaObject wrapper)
{
    const auto it = entries_.find(key);
    // If key was since given to wrapper B, a late removal by wrapper A leaves B's entry alone.
    if (it != entries_.end() && (!wrapper || it->second == wrapper))
        entries_.erase(it);
}

} // namespace NS
