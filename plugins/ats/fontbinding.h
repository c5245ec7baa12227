#pragma once
// The text-layout library's font functions as the font classes reach them: the library is loaded once from
// the frameworks folder beside the plug-in's own folder, and each function is looked up at its first use and
// kept. A function that cannot be had answers nullptr every time.
#include "platform/sys/textlayout/textfontsapi.h"

namespace FontBinding {
void* function(const char* name);

template <typename Fn> Fn get(const char* name)
{
    return reinterpret_cast<Fn>(function(name));
}
} // namespace FontBinding

// FONT_FN(ATSUFontCount): the function of that name, or nullptr.
#define FONT_FN(name)                                                                                        \
    ([]() {                                                                                                  \
        static const name##Fn fn = FontBinding::get<name##Fn>(#name);                                        \
        return fn;                                                                                           \
    }())
