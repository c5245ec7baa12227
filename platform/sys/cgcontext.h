#pragma once
// The drawing context the text functions draw into: a 32-bit id over a QImage that stays its owner's, with
// y pointing up from the image's bottom edge (one point per pixel) and a fill colour used for text whose
// style sets none. Ids are not handed out twice in a run, so a released id is recognised as gone.
#include <QColor>
#include <QImage>
#include <QTransform>

#include <cstdint>

class CGContext {
public:
    // Registers the image; it must outlive the id (release the id first).
    static std::uint32_t create(QImage* image);
    static void release(std::uint32_t id);
    // The context of the id, nullptr when the id is 0, released or was never handed out.
    static CGContext* find(std::uint32_t id);

    QImage* image() const { return m_image; }
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color) { m_fill = color; }
    // Maps context coordinates (y up) to the image's pixels (y down).
    QTransform deviceTransform() const;

private:
    explicit CGContext(QImage* image) : m_image(image) {}
    QImage* m_image;
    QColor m_fill = Qt::black;
};
