#include "core/util.h"
#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <exception>

namespace {
constexpr int kSmallIcon = 16;

// The generic application picture for when the icon theme offers none: a small window with a title bar.
Picture drawGenericApplication()
{
    auto image = std::make_shared<QImage>(kSmallIcon, kSmallIcon, QImage::Format_ARGB32);
    image->fill(Qt::transparent);
    QPainter p(image.get());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(1.5, 2.5, 13, 11);
    p.setPen(QPen(QColor(0x4a, 0x55, 0x68), 1));
    p.setBrush(QColor(0xf4, 0xf6, 0xf9));
    p.drawRoundedRect(frame, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3b, 0x7d, 0xd8));
    p.drawRect(QRectF(2, 3, 12, 3));
    p.setBrush(QColor(0xb8, 0xc2, 0xd0));
    p.drawRect(QRectF(4, 8, 8, 1));
    p.drawRect(QRectF(4, 10, 6, 1));
    p.end();
    return image;
}
} // namespace

namespace Util {

Picture BuildPicture(const Picture& picture, const Picture& mask)
{
    if (!picture || !mask || picture->isNull() || mask->isNull())
        return nullptr;
    try {
        auto result = std::make_shared<QImage>(picture->convertToFormat(QImage::Format_ARGB32));
        if (result->isNull())
            return nullptr;
        const QImage maskImage = mask->convertToFormat(QImage::Format_ARGB32);
        // The mask is laid over the picture from the top left; where it does not reach, the picture
        // stays opaque.
        const int width = std::min(result->width(), maskImage.width());
        const int height = std::min(result->height(), maskImage.height());
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(result->scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(maskImage.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                // A mask pixel that is itself translucent counts as laid over white (transparent).
                const int maskAlpha = qAlpha(in[x]);
                const int gray = (qGray(in[x]) * maskAlpha + 255 * (255 - maskAlpha)) / 255;
                const int opacity = 255 - gray; // black opaque, white transparent
                out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), qAlpha(out[x]) * opacity / 255);
            }
        }
        return result;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void addicon(const QString& path, const Picture& picture, const Picture& mask)
{
    // Custom file icons are not a thing on Linux desktops; the file's type comes from its extension and
    // MIME type instead.
    Q_UNUSED(path);
    Q_UNUSED(picture);
    Q_UNUSED(mask);
}

Picture ReturnIconPicture(const QIcon& icon)
{
    // Rendering an icon needs the GUI application (pixmaps, the icon engine).
    if (icon.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QPixmap pixmap = icon.pixmap(QSize(kSmallIcon, kSmallIcon), 1.0);
    if (pixmap.isNull())
        return nullptr;
    QImage image = pixmap.toImage();
    if (image.size() != QSize(kSmallIcon, kSmallIcon))
        image = image.scaled(kSmallIcon, kSmallIcon, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    if (image.isNull())
        return nullptr;
    return std::make_shared<QImage>(std::move(image));
}

Picture DefaultAppIcon()
{
    // Asked for once per row of the application lists; the theme look-up and the rendering are done once.
    static Picture generic;
    if (!generic) {
        generic = ReturnIconPicture(QIcon::fromTheme(QStringLiteral("application-x-executable")));
        if (!generic)
            generic = drawGenericApplication();
    }
    return generic;
}

} // namespace Util
