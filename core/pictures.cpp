/*
 * Serves the program's pictures from PNG files in the pictures folder below the shared data
 * directory. Each public function passes one fixed file name to cachedPicture, which finds, reads
 * and keeps the image. The result is null when the directory or a readable image is lacking, so
 * callers must be ready for that.
 */
#include "core/pictures.h"
#include "framework/resources.h"
#include <QHash>

namespace {
// Keyed by the full path, so a picture is read once per run and every caller shares the same object.
Picture cachedPicture(const char* fileName)
{
    // No lock guards this map, so calls from several threads must not overlap.
    static QHash<QString, Picture> cache;
    const QString share = Resources::shareDir();
    // With an empty directory the path would start at the file system's root, as in
    // /pictures/about.png.
    if (share.isEmpty())
        return nullptr;
    const QString path = share + QStringLiteral("/pictures/") + QLatin1String(fileName);
    // An unknown path gets a null entry here; the reference lets the assignment below fill that
    // entry without a second lookup.
    Picture& slot = cache[path];
    if (!slot) {
        // A file that cannot be read is not remembered as missing; the next call tries again.
        QImage image(path);
        if (!image.isNull())
            slot = std::make_shared<QImage>(std::move(image));
    }
    return slot;
}
} // namespace

Picture drucker_pict()
{
    return cachedPicture("drucker_pict.png");
}
Picture drucker_mask()
{
    return cachedPicture("drucker_mask.png");
}
Picture einstellungen_pict()
{
    return cachedPicture("einstellungen_pict.png");
}
Picture einstellungen_mask()
{
    return cachedPicture("einstellungen_mask.png");
}
Picture loeschen_pict()
{
    return cachedPicture("loeschen_pict.png");
}
Picture loeschen_mask()
{
    return cachedPicture("loeschen_mask.png");
}
Picture oeffnen_pict()
{
    return cachedPicture("oeffnen_pict.png");
}
Picture oeffnen_mask()
{
    return cachedPicture("oeffnen_mask.png");
}
Picture projekt_pict()
{
    return cachedPicture("projekt_pict.png");
}
Picture projekt_mask()
{
    return cachedPicture("projekt_mask.png");
}
Picture projektset_pict()
{
    return cachedPicture("projektset_pict.png");
}
Picture projektset_mask()
{
    return cachedPicture("projektset_mask.png");
}
Picture stundensaetze_pict()
{
    return cachedPicture("stundensaetze_pict.png");
}
Picture Stundensaetze_mask()
{
    // The capital S belongs to the file name and matters on a case-sensitive file system;
    // stundensaetze_pict.png has a small one.
    return cachedPicture("Stundensaetze_mask.png");
}
Picture update_pict()
{
    return cachedPicture("update_pict.png");
}
Picture update_mask()
{
    return cachedPicture("update_mask.png");
}
Picture PrefIconPict()
{
    return cachedPicture("PrefIconPict.png");
}
Picture PrefIconMask()
{
    return cachedPicture("PrefIconMask.png");
}
Picture ListeIconPict()
{
    return cachedPicture("ListeIconPict.png");
}
Picture ListeIconMask()
{
    return cachedPicture("ListeIconMask.png");
}
Picture DocIconPict()
{
    return cachedPicture("DocIconPict.png");
}
Picture DocIconMask()
{
    return cachedPicture("DocIconMask.png");
}
Picture Icon16()
{
    return cachedPicture("Icon16.png");
}
Picture Icon16mask()
{
    return cachedPicture("Icon16mask.png");
}
Picture about()
{
    return cachedPicture("about.png");
}
