#include "plugins/ats/fontbinding.h"
#include "plugins/ats/atsbinding.h"

void* FontBinding::function(const char* name)
{
    // Each caller keeps its answer in a static of its own (FONT_FN), so the slot here is only the bundle
    // loader's scratch space.
    void* slot = nullptr;
    return ATSBinding::fontManagerFunction(name, &slot);
}
