/*
 * Passes names that start with FM, such as FMGetATSFontRefFromFont, to the font-manager lookup,
 * others to the text lookup.
 */
#include "plugins/ats/fontbinding.h"
#include "plugins/ats/atsbinding.h"
#include <cstring>

void* FontBinding::function(const char* name, void** slot)
{
    return std::strncmp(name, "FM", 2) == 0 ? ATSBinding::fontManagerFunction(name, slot)
                                            : ATSBinding::textFunction(name, slot);
}
