#pragma once
// The other system's image: a picture, with a mask made into its alpha channel.
#include "platform/sys/nsobject.h"
#include <QImage>

namespace NS {

class Image : public Object {
public:
    // A new image (one reference). A null mask keeps the picture's own alpha; in the mask, black is opaque
    // and white transparent, gray in between.
    static id create(const QImage& picture, const QImage& mask = QImage());
    const QImage& image() const { return image_; }

    static const Class& imageClass();

private:
    explicit Image(QImage image);
    QImage image_;
};

} // namespace NS
