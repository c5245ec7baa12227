#pragma once
// The other system's attributed string: a text with its attributes. A tray shows no text of its own, so only
// the text is kept.
#include "platform/sys/nsobject.h"
#include <QString>

namespace NS {

class AttributedString : public Object {
public:
    // A new attributed string (one reference) of the text.
    static id create(const QString& text);
    const QString& string() const { return text_; }
    qsizetype length() const { return text_.size(); }

    static const Class& attributedStringClass();

private:
    explicit AttributedString(QString text);
    QString text_;
};

} // namespace NS
