/*
 * Folds a picture and its optional mask into one ARGB image held by a reference-counted object.
 */
#include "platform/sys/nsimage.h"

namespace NS {

const Class& Image::imageClass()
{
    static const Class cls("NSImage", &Object::nsObjectClass(), {"size", "isValid"});
    return cls;
}

Image::Image(QImage image) : Object(imageClass()), image_(std::move(image)) {}

id Image::create(const QImage& picture, const QImage& mask)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (!picture.isNull() && !mask.isNull()) {
        // The mask takes the picture's size, so both scan lines can be indexed by the same x and
        // y.
        const QImage m = mask.scaled(image.size()).convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* alpha = m.constScanLine(y);
            // Alpha 200 under mask gray 55 becomes 200 * 200 / 255 = 156; the colours stay.
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                                qAlpha(line[x]) * (255 - alpha[x]) / 255);
        }
    }
    return (new Image(std::move(image)))->self();
}

} // namespace NS
