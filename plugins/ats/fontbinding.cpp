#include "plugins/ats/fontbinding.h"
#include <dlfcn.h>
#include <string>

namespace {
// <prefix>/lib/kalupter/<folder>/<this library> -> <prefix>/lib/kalupter/frameworks/<bundle>/<executable>.
void* library()
{
    static void* handle = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&library), &info) || !info.dli_fname)
            return static_cast<void*>(nullptr);
        std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/../frameworks/" +
               kTextLayoutBundleName + "/" + kTextLayoutExecutableName;
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return handle;
}
} // namespace

void* FontBinding::function(const char* name)
{
    void* handle = library();
    return handle ? dlsym(handle, name) : nullptr;
}
