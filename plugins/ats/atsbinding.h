#pragma once
// The text and font functions of the ApplicationServices bundle, found by name at their first use. Each
// function has its own slot; the bundle is loaded once, at the first look-up that needs it. A function or
// bundle that cannot be had is asked for again at the next call, so a caller sees -1 only while it is
// missing.
#include "platform/sys/textlayout/textlayoutapi.h"

namespace ATSBinding {
// An ATSUI function of the bundle, or nullptr; the slot keeps the answer.
void* textFunction(const char* name, void** slot);
// A font-manager function: the same bundle, held in a cache of its own.
void* fontManagerFunction(const char* name, void** slot);
} // namespace ATSBinding

// ATSU(ATSUCreateStyle) is that function, typed by textlayoutapi.h, or nullptr.
#define ATSU(name)                                                                                           \
    ([]() {                                                                                                  \
        static void* slot = nullptr;                                                                         \
        return reinterpret_cast<name##Fn>(ATSBinding::textFunction(#name, &slot));                           \
    }())
