#pragma once
// The text-layout library's font functions as the font classes reach them, through the bundle binding of
// atsbinding.h: the ATSU font functions share the text functions' bundle, the two font-manager functions
// have a bundle cache of their own. A found function is kept in its caller's slot; a function or bundle that
// cannot be had is asked for again at the next call, so a library that appears later is used from then on.
#include "platform/sys/textlayout/textfontsapi.h"

namespace FontBinding {
void* function(const char* name, void** slot);

template <typename Fn> Fn get(const char* name, void** slot)
{
    return reinterpret_cast<Fn>(function(name, slot));
}
} // namespace FontBinding

// FONT_FN(ATSUFontCount): the function of that name, or nullptr while it cannot be had.
#define FONT_FN(name)                                                                                        \
    ([]() {                                                                                                  \
        static void* slot = nullptr;                                                                         \
        return FontBinding::get<name##Fn>(#name, &slot);                                                     \
    }())
