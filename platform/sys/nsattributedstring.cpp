/*
 * Wraps a text in a reference-counted object; the Object base enters it in the object table, so
 * create hands out a handle.
 */
#include "platform/sys/nsattributedstring.h"

namespace NS {

const Class& AttributedString::attributedStringClass()
{
    static const Class cls("NSAttributedString", &Object::nsObjectClass(), {"string", "length"});
    return cls;
}

AttributedString::AttributedString(QString text) : Object(attributedStringClass()), text_(std::move(text)) {}

id AttributedString::create(const QString& text)
{
    return (new AttributedString(text))->self();
}

} // namespace NS
