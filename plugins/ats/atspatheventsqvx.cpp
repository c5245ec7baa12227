// ATSPathEventsQVX: receives the outline of one glyph as events, raised while ATSUStyleQVX walks it. Each
// event's integer goes back to the walk as the status of that step; an event the program's subclass does
// not answer counts as 0 and the walk goes on.
#include "plugins/ats/atsbinding.h"
#include "plugins/ats/atsshared.h"
#include "plugins/support/registration.h"

namespace {

// The static entry is built on the first call and reused by later ones.
GetEventInstanceFunc eventInstance()
{
    static HostEntry<GetEventInstanceFunc> entry("GetEventInstance");
    return entry.get();
}

// Declared ahead because handlerFor indexes the table, which is defined after the callbacks.
extern Zorvaevent PathEvents[];

// The values are indexes into PathEvents, so both lists must keep the same order: CubicLineTo is 5
// and has to find the sixth row. A new event goes in at the same place in both.
enum Event {
    QuadraticNewPath,
    QuadraticLine,
    QuadraticCurve,
    QuadraticClosePath,
    CubicMoveTo,
    CubicLineTo,
    CubicCurveTo,
    CubicClosePath
};

// data is the pathEvents object, which the walk passes back to each callback. A nullptr result
// means there is nothing to call: no object, no entry point or no handler.
void* handlerFor(void* data, Event event)
{
    auto get = eventInstance();
    return data && get ? get(static_cast<ZorvaObject>(data), ZorvaEventId(PathEvents[event])) : nullptr;
}

// The handler is an untyped address, so the cast takes its parameter types from the arguments
// passed here. They must match the event's declaration exactly, which is why the callbacks convert
// each coordinate with double(...) instead of passing the field as it is.
template <typename... Values> TextStatus raise(void* data, Event event, Values... values)
{
    void* handler = handlerFor(data, event);
    if (!handler)
        return 0;
    using Handler = std::int32_t (*)(ZorvaObject, Values...);
    return reinterpret_cast<Handler>(handler)(static_cast<ZorvaObject>(data), values...);
}

TextStatus MyATSCubicMoveToCallback(const TextPoint32* pt, void* data)
{
    return raise(data, CubicMoveTo, double(pt->x), double(pt->y));
}

TextStatus MyATSCubicLineToCallback(const TextPoint32* pt, void* data)
{
    return raise(data, CubicLineTo, double(pt->x), double(pt->y));
}

// Both control points come before the end point, giving six doubles in the order x1, y1 to x3, y3
// of the event's declaration.
TextStatus MyATSCubicCurveToCallback(const TextPoint32* c1, const TextPoint32* c2, const TextPoint32* pt,
                                     void* data)
{
    return raise(data, CubicCurveTo, double(c1->x), double(c1->y), double(c2->x), double(c2->y),
                 double(pt->x), double(pt->y));
}

TextStatus MyATSCubicClosePathCallback(void* data)
{
    return raise(data, CubicClosePath);
}

TextStatus MyATSQuadraticNewPathCallback(void* data)
{
    return raise(data, QuadraticNewPath);
}

// Unlike a cubic line, this one carries its start as well as its end, because QuadraticNewPath
// brings no coordinates that could set a current point.
TextStatus ATSQuadraticLineProcCallback(const TextPoint32* p1, const TextPoint32* p2, void* data)
{
    return raise(data, QuadraticLine, double(p1->x), double(p1->y), double(p2->x), double(p2->y));
}

TextStatus MyATSQuadraticCurveCallback(const TextPoint32* p1, const TextPoint32* control,
                                       const TextPoint32* p2, void* data)
{
    return raise(data, QuadraticCurve, double(p1->x), double(p1->y), double(control->x), double(control->y),
                 double(p2->x), double(p2->y));
}

TextStatus MyATSQuadraticClosePathCallback(void* data)
{
    return raise(data, QuadraticClosePath);
}

void Nothing(ZorvaObject) {}

Zorvaevent PathEvents[] = {
    {"QuadraticNewPath as integer", 0, {}},
    {"QuadraticLine(x1 as double, y1 as double, x2 as double, y2 as double) as integer", 0, {}},
    {"QuadraticCurve(x1 as double, y1 as double, CX as double, CY as double, x2 as double, y2 as double) as "
     "integer",
     0,
     {}},
    {"QuadraticClosePath as integer", 0, {}},
    {"CubicMoveTo(x as double, y as double) as integer", 0, {}},
    {"CubicLineTo(x as double, y as double) as integer", 0, {}},
    {"CubicCurveTo(x1 as double, y1 as double, x2 as double, y2 as double, x3 as double, y3 as double) as "
     "integer",
     0,
     {}},
    {"CubicClosePath as integer", 0, {}},
};

Zorvaattribute PathAttributes[] = {{"Deprecated", ""}};

} // namespace

// The walks leave the style's Lasterror at -1 whatever happens; their result carries the status.
std::int32_t ATSUStyleQVX_GlyphGetCubicPaths(ZorvaObject style, ZorvaObject pathEvents, std::int32_t glyphID)
{
    auto* d = ATS::data<ATS::HandleData>(style, ATSUStyleClass);
    // Without an events object or the library function, -1 is returned as well and nothing is
    // walked.
    d->lasterror = -1;
    if (!pathEvents)
        return -1;
    auto walk = ATSU(ATSUGlyphGetCubicPaths);
    if (!walk)
        return -1;
    // Just a place for the walk to write to; the function returns the walk's own status and does
    // not read this one.
    TextStatus callbackResult = -1;
    return walk(d->handle, TextGlyphID(glyphID), MyATSCubicMoveToCallback, MyATSCubicLineToCallback,
                MyATSCubicCurveToCallback, MyATSCubicClosePathCallback, pathEvents, &callbackResult);
}

std::int32_t ATSUStyleQVX_GlyphGetQuadraticPaths(ZorvaObject style, ZorvaObject pathEvents,
                                                 std::int32_t glyphID)
{
    auto* d = ATS::data<ATS::HandleData>(style, ATSUStyleClass);
    d->lasterror = -1;
    if (!pathEvents)
        return -1;
    auto walk = ATSU(ATSUGlyphGetQuadraticPaths);
    if (!walk)
        return -1;
    TextStatus callbackResult = 0;
    return walk(d->handle, TextGlyphID(glyphID), MyATSQuadraticNewPathCallback, ATSQuadraticLineProcCallback,
                MyATSQuadraticCurveCallback, MyATSQuadraticClosePathCallback, pathEvents, &callbackResult);
}

ZorvaclassDefinition ATSPathEventsClass = ZorvaClass("ATSPathEventsQVX")
                                              .dataSize(1)
                                              .constructor(Nothing)
                                              .destructor(Nothing)
                                              .events(PathEvents)
                                              .attributes(PathAttributes);
