#include "platform/sys/cgcontext.h"

#include <QHash>

namespace {

struct Table {
    QHash<std::uint32_t, CGContext*> contexts;
    std::uint32_t next = 1;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

std::uint32_t CGContext::create(QImage* image)
{
    if (!image || image->isNull())
        return 0;
    Table& t = table();
    const std::uint32_t id = t.next++;
    t.contexts.insert(id, new CGContext(image));
    return id;
}

void CGContext::release(std::uint32_t id)
{
    delete table().contexts.take(id);
}

CGContext* CGContext::find(std::uint32_t id)
{
    return table().contexts.value(id, nullptr);
}

QTransform CGContext::deviceTransform() const
{
    // An image of device pixel ratio 2 has twice the pixels per point; the painter applies the ratio itself.
    const qreal height = m_image->height() / m_image->devicePixelRatio();
    return QTransform(1, 0, 0, -1, 0, height);
}
