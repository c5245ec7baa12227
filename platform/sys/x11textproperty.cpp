#include "platform/sys/x11textproperty.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11TextProperty {
namespace {
// Xlib's conversion checks the property's encoding against its display's COMPOUND_TEXT atom, so it needs a
// display. This one is opened at the first compound title and kept for the run; it only ever interns that
// atom, once (Xlib keeps interned atoms), so it does no work per sample and never reads events. The atom is
// this display's own, which keeps the conversion right however the sampling connection numbers its atoms.
struct ConversionDisplay {
    QByteArray name;
    Display* display = nullptr;
    Atom compoundText = None;
    bool tried = false;
};

ConversionDisplay& conversionDisplay(const QByteArray& name)
{
    static ConversionDisplay current;
    if (current.tried && current.name == name)
        return current;
    // Another display (tests use several): the old one is left open, it may be gone with its server, and
    // closing it would then end the program in Xlib's I/O error handling.
    current = ConversionDisplay{name, nullptr, None, true};
    current.display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (current.display)
        current.compoundText = XInternAtom(current.display, "COMPOUND_TEXT", False);
    return current;
}
} // namespace

std::optional<QByteArray> compoundTextToUtf8(const QByteArray& bytes, const QByteArray& displayName)
{
    if (bytes.isEmpty())
        return QByteArray();
    const ConversionDisplay& converter = conversionDisplay(displayName);
    if (!converter.display || converter.compoundText == None)
        return std::nullopt;
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    property.encoding = converter.compoundText;
    property.format = 8;
    property.nitems = static_cast<unsigned long>(bytes.size());
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters without a Unicode form; they come out as Xlib's default text.
    const int status = Xutf8TextPropertyToTextList(converter.display, &property, &list, &count);
    if (status < 0 || !list)
        return std::nullopt;
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += list[i];
    }
    XFreeStringList(list);
    return text;
}
} // namespace X11TextProperty
