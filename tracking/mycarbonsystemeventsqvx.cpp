#include "tracking/mycarbonsystemeventsqvx.h"

void MyCarbonSystemEventsQVX::Listen() {}
