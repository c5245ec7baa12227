// The picture accessors and the Util helpers that build pictures with transparency.
#include "core/pictures.h"
#include "core/util.h"
#include "framework/resources.h"
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the picture accessors and the Util functions that build images with an alpha channel. The
// first test runs the table below: it loads each picture with its mask, checks size and sharing,
// then joins the two with BuildPicture. The next one points the share folder at a temporary
// directory to watch a load fail and then succeed, and sets the folder back at its end. The
// remaining tests use small images made in code, so the alpha expected at a pixel is known
// beforehand.
struct Pair {
    const char* name;
    // Function pointers, not loaded pictures: nothing is read while this table is initialised, and
    // the test can call an accessor twice to compare the results.
    Picture (*pict)();
    Picture (*mask)();
    QSize size;
};

const Pair kPairs[] = {
    {"drucker", drucker_pict, drucker_mask, {32, 32}},
    {"einstellungen", einstellungen_pict, einstellungen_mask, {32, 32}},
    {"loeschen", loeschen_pict, loeschen_mask, {32, 32}},
    {"oeffnen", oeffnen_pict, oeffnen_mask, {32, 32}},
    {"projekt", projekt_pict, projekt_mask, {32, 32}},
    {"projektset", projektset_pict, projektset_mask, {32, 32}},
    {"stundensaetze", stundensaetze_pict, Stundensaetze_mask, {32, 32}},
    {"update", update_pict, update_mask, {32, 32}},
    {"PrefIcon", PrefIconPict, PrefIconMask, {32, 32}},
    {"ListeIcon", ListeIconPict, ListeIconMask, {32, 32}},
    {"DocIcon", DocIconPict, DocIconMask, {32, 32}},
    {"Icon16", Icon16, Icon16mask, {16, 16}},
};

// Format_RGB32 has no alpha channel, so any transparency in a result built from this image must
// come from the mask.
Picture solid(QSize size, QColor colour)
{
    auto image = std::make_shared<QImage>(size, QImage::Format_RGB32);
    image->fill(colour);
    return image;
}

TEST(Pictures, EveryShippedPictureLoadsWithAMaskOfItsSizeAndIsShared)
{
    for (const Pair& pair : kPairs) {
        const Picture pict = pair.pict();
        const Picture mask = pair.mask();
        ASSERT_NE(pict, nullptr) << pair.name;
        ASSERT_NE(mask, nullptr) << pair.name;
        EXPECT_EQ(pict->size(), pair.size) << pair.name;
        EXPECT_EQ(mask->size(), pair.size) << pair.name;
        // Compares addresses, not pixels: a second call must hand out the same image. The pointers
        // held in pict and mask keep the first images alive, so a newly loaded one could not reuse
        // their address.
        EXPECT_EQ(pair.pict().get(), pict.get()) << pair.name;
        EXPECT_EQ(pair.mask().get(), mask.get()) << pair.name;

        // Picture and mask agree: a shape with a see-through surround and a solid body.
        const Picture built = Util::BuildPicture(pict, mask);
        ASSERT_NE(built, nullptr) << pair.name;
        // The mask must make the corner pixel fully transparent; a mask of the wrong polarity
        // would fail here.
        EXPECT_EQ(qAlpha(built->pixel(0, 0)), 0) << pair.name;
        int opaqueCount = 0;
        for (int y = 0; y < built->height(); ++y)
            for (int x = 0; x < built->width(); ++x)
                opaqueCount += qAlpha(built->pixel(x, y)) == 255;
        // More than a sixteenth of the area must be fully opaque: at least 65 of 1024 pixels for a
        // 32-pixel picture, at least 17 of 256 for Icon16.
        EXPECT_GT(opaqueCount, built->width() * built->height() / 16) << pair.name;
    }
    const Picture backdrop = about();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->size(), QSize(400, 250));
    EXPECT_EQ(about().get(), backdrop.get());
}

TEST(Pictures, AMissingOrBrokenFileGivesNullAndLoadsOnceItIsThere)
{
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    Resources::setShareDir(share.path());
    EXPECT_EQ(about(), nullptr);

    QDir(share.path()).mkpath("pictures");
    const QString target = share.path() + "/pictures/about.png";
    {
        // The inner block closes the file, so its bytes are on disk before about() tries to load
        // it.
        QFile broken(target);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG but not really");
    }
    EXPECT_EQ(about(), nullptr);

    // QFile::copy does not overwrite, so the broken file has to go first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KALUPTER_SHARE) + "/pictures/about.png", target));
    const Picture loaded = about();
    ASSERT_NE(loaded, nullptr);
    QFile::remove(target);
    EXPECT_EQ(about().get(), loaded.get()); // kept for the run, not read again
    // The share folder is set for the whole process; tests that run later need the real one back.
    Resources::setShareDir(QStringLiteral(KALUPTER_SHARE));
}

TEST(BuildPicture, AnyMissingInputGivesNull)
{
    const Picture some = solid({4, 4}, Qt::red);
    // A valid pointer to an image without pixels, which must be refused just like a null pointer.
    const Picture empty = std::make_shared<QImage>();
    EXPECT_EQ(Util::BuildPicture(nullptr, some), nullptr);
    EXPECT_EQ(Util::BuildPicture(some, nullptr), nullptr);
    EXPECT_EQ(Util::BuildPicture(nullptr, nullptr), nullptr);
    EXPECT_EQ(Util::BuildPicture(empty, some), nullptr);
    EXPECT_EQ(Util::BuildPicture(some, empty), nullptr);
}

TEST(BuildPicture, AlphaFollowsTheMaskAndTheInputsStayUntouched)
{
    const Picture picture = solid({4, 2}, QColor(10, 120, 200));
    // The mask is one column and one row smaller than the 4x2 picture, which leaves pixels (3, 0)
    // and (0, 1) uncovered for the checks below.
    auto mask = std::make_shared<QImage>(3, 1, QImage::Format_Grayscale8);
    mask->setPixel(0, 0, qRgb(0, 0, 0));       // opaque
    mask->setPixel(1, 0, qRgb(255, 255, 255)); // transparent
    mask->setPixel(2, 0, qRgb(128, 128, 128)); // half
    // QImage copies share their pixels until one is written to, so these copies keep the old
    // content even if BuildPicture were to change its inputs.
    const QImage pictureBefore = *picture;
    const QImage maskBefore = *mask;

    const Picture built = Util::BuildPicture(picture, mask);
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built.get(), picture.get());
    EXPECT_EQ(built->size(), QSize(4, 2));
    EXPECT_TRUE(built->hasAlphaChannel());
    EXPECT_EQ(qAlpha(built->pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(built->pixel(1, 0)), 0);
    // Alpha is the inverse of the mask's grey: 255 - 128 = 127, with one step allowed for
    // rounding.
    EXPECT_NEAR(qAlpha(built->pixel(2, 0)), 127, 1);
    // Where the smaller mask does not reach, the picture stays as it was.
    EXPECT_EQ(qAlpha(built->pixel(3, 0)), 255);
    EXPECT_EQ(qAlpha(built->pixel(0, 1)), 255);
    // Taken from the half-transparent pixel, since its colour must stay at full strength and not
    // be darkened by its alpha.
    const QRgb colour = built->pixel(2, 0);
    EXPECT_EQ(QColor(qRed(colour), qGreen(colour), qBlue(colour)), QColor(10, 120, 200));

    EXPECT_EQ(*picture, pictureBefore);
    EXPECT_EQ(*mask, maskBefore);
}

TEST(IconPictures, ReturnIconPictureGivesA16PixelPictureOrNull)
{
    EXPECT_EQ(Util::ReturnIconPicture(QIcon()), nullptr);

    // A 32-pixel icon, left half red, right half transparent, scaled down.
    QPixmap large(32, 32);
    // A new QPixmap has undefined content, so the right half is transparent only because of this
    // fill.
    large.fill(Qt::transparent);
    {
        QPainter p(&large);
        p.fillRect(0, 0, 16, 32, Qt::red);
    }
    const Picture small = Util::ReturnIconPicture(QIcon(large));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->size(), QSize(16, 16));
    EXPECT_TRUE(small->hasAlphaChannel());
    // The colour edge at x = 16 lands at x = 8 after scaling. Columns 2 and 13 lie well away from
    // it, so smoothing at the edge cannot affect them.
    EXPECT_EQ(QColor::fromRgba(small->pixel(2, 8)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(small->pixel(13, 8)), 0);
}

TEST(IconPictures, DefaultAppIconIsAlwaysThere)
{
    const Picture icon = Util::DefaultAppIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(16, 16));
    EXPECT_EQ(Util::DefaultAppIcon().get(), icon.get());
    int opaque = 0;
    // Counts partly transparent pixels too, so an icon with soft edges is not undercounted; more
    // than 40 of the 256 must show something.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            opaque += qAlpha(icon->pixel(x, y)) > 0;
    EXPECT_GT(opaque, 40); // something is drawn, whether it came from the theme or is our own
}

} // namespace
