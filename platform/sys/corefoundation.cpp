#include "platform/sys/corefoundation.h"
#include <QHash>
#include <mutex>

namespace {
struct Strings {
    std::mutex mutex;
    QHash<std::uint32_t, std::pair<QString, int>> byId;
    std::uint32_t next = 1;
};
Strings& strings()
{
    static Strings s;
    return s;
}
} // namespace

CFTypeRef CFRetain(CFTypeRef ref)
{
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    auto it = s.byId.find(ref);
    if (it != s.byId.end())
        ++it->second;
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    auto it = s.byId.find(ref);
    if (it != s.byId.end() && --it->second == 0)
        s.byId.erase(it);
}

CFStringRef CFStringCreateWithBytes(const void*, const std::uint8_t* bytes, CFIndex numBytes,
                                    CFStringEncoding, Boolean)
{
    return Sys::cfString(QString::fromUtf8(reinterpret_cast<const char*>(bytes), numBytes));
}

CFStringRef Sys::cfString(const QString& text)
{
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    const std::uint32_t id = s.next++;
    s.byId.insert(id, {text, 1});
    return id;
}

QString Sys::qString(CFStringRef string)
{
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    return s.byId.value(string).first;
}
