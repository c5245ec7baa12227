// Draws the program's pictures (buttons, file icons, the about backdrop and the localized start-up
// pictures) into resources/. Run through scripts/make-artwork.sh; the PNGs are committed, so this is only
// needed when the artwork changes.
//
// Buttons and file icons come as a pair: <name> holds the colours (opaque) and its mask holds the shape
// (black opaque, white transparent, grey for the smooth edge), both the same size.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {
// The root folder for save(). main() sets it before the first picture is written.
QString outDir;

// The house colours: one outline, one accent, a few signal colours.
const QColor kInk(0x2b, 0x36, 0x4a);
const QColor kInkSoft(0x5b, 0x67, 0x7d);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kPaperShade(0xe6, 0xeb, 0xf2);
const QColor kAccent(0x2f, 0x6f, 0xd6);
const QColor kAccentLight(0x7d, 0xaa, 0xf0);
const QColor kGreen(0x2e, 0x9e, 0x5b);
const QColor kRed(0xd2, 0x4b, 0x43);
const QColor kAmber(0xf2, 0xb1, 0x34);
const QColor kAmberDark(0xc7, 0x84, 0x12);
const QColor kBorder(0xc9, 0xd2, 0xde);

using Painting = std::function<void(QPainter&)>;

// A new QImage holds undefined memory, so the fill is required. Pixels no painting touches keep
// alpha 0, which savePair() turns into the white part of the mask.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPen outline(qreal width = 1.5)
{
    return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Creates missing folders on the way. Qt's PNG quality runs from 0 to 100 with low values meaning
// stronger compression, so 9 gives small files without losing any detail. A failure is printed and
// the remaining pictures are still written.
void save(const QImage& image, const QString& relative)
{
    const QString path = outDir + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG", 9))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Splits a drawing with transparency into the opaque colour picture and its mask.
void savePair(const QImage& drawn, const QString& pictName, const QString& maskName)
{
    // Premultiplied colours are darkened by their alpha: a half-transparent 210 is stored as about
    // 105. Converting back first restores the full colour, so smooth edges do not get a dark
    // fringe once the mask is applied.
    const QImage straight = drawn.convertToFormat(QImage::Format_ARGB32);
    QImage pict(straight.size(), QImage::Format_RGB32);
    QImage mask(straight.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < straight.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        auto* colour = reinterpret_cast<QRgb*>(pict.scanLine(y));
        uchar* shape = mask.scanLine(y);
        for (int x = 0; x < straight.width(); ++x) {
            const int a = qAlpha(in[x]);
            // A fully transparent pixel has no colour left to restore, so it becomes white instead
            // of black.
            colour[x] = a == 0 ? qRgb(255, 255, 255) : qRgb(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
            // The mask is the inverted alpha: 255 gives 0 (black), 128 gives 127 (grey) and 0
            // gives 255 (white).
            shape[x] = uchar(255 - a);
        }
    }
    save(pict, "pictures/" + pictName + ".png");
    save(mask, "pictures/" + maskName + ".png");
}

// Runs one drawing function on a transparent canvas of the given size. The drawing functions use
// fixed coordinates and nothing is scaled, so w and h must match the size they were drawn for.
QImage paint(int w, int h, const Painting& painting)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    painting(p);
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

// ---- shared motifs ----

void drawClock(QPainter& p, QPointF c, qreal r, qreal hourAngle, qreal minuteAngle, bool ticks = true)
{
    // The light sits up and to the left of the centre. The far rim is about 1.42 r away from it,
    // so a gradient radius of 1.6 r never quite reaches the full shade inside the dial.
    QRadialGradient face(c - QPointF(r * 0.3, r * 0.3), r * 1.6);
    face.setColorAt(0, kPaper);
    face.setColorAt(1, kPaperShade);
    // Line widths grow with the radius but have a lower limit, so small dials stay legible: r =
    // 5.2 would give 0.62 and is drawn at 1.2, while r = 92 gives about 11.
    p.setPen(QPen(kInk, qMax(1.2, r * 0.12)));
    p.setBrush(face);
    p.drawEllipse(c, r, r);
    if (ticks) {
        p.setPen(QPen(kInkSoft, qMax(1.0, r * 0.06), Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 12; ++i) {
            // Angles count clockwise from twelve o'clock. With y pointing down that is (sin,
            // -cos): i = 3 means 90 degrees and the direction (1, 0), the three o'clock mark.
            const qreal a = qDegreesToRadians(i * 30.0);
            // The marks at 12, 3, 6 and 9 start further in and are therefore twice as long, 0.16 r
            // instead of 0.08 r.
            const qreal inner = (i % 3 == 0) ? 0.68 : 0.76;
            p.drawLine(c + QPointF(qSin(a), -qCos(a)) * r * inner, c + QPointF(qSin(a), -qCos(a)) * r * 0.84);
        }
    }
    // Angles as for the marks, with the length as a share of the radius. The usual pair 305 and 60
    // shows ten past ten: the minute hand at 60 degrees, the hour hand at 300 plus 5 for the ten
    // minutes.
    const auto hand = [&](qreal degrees, qreal length, qreal width, const QColor& colour) {
        const qreal a = qDegreesToRadians(degrees);
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c, c + QPointF(qSin(a), -qCos(a)) * r * length);
    };
    hand(hourAngle, 0.45, qMax(1.4, r * 0.13), kInk);
    hand(minuteAngle, 0.66, qMax(1.2, r * 0.09), kAccent);
    // The hub comes last so that it covers the spot where both hands begin.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(c, qMax(1.0, r * 0.09), qMax(1.0, r * 0.09));
}

// Callers draw this after their motif: the light rim then separates the badge from whatever lies
// under it. The rim adds 0.6 outside r, which has to fit on the canvas as well.
void drawPlusBadge(QPainter& p, QPointF c, qreal r)
{
    p.setPen(QPen(kPaper, 1.2));
    p.setBrush(kGreen);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(kPaper, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c - QPointF(r * 0.5, 0), c + QPointF(r * 0.5, 0));
    p.drawLine(c - QPointF(0, r * 0.5), c + QPointF(0, r * 0.5));
}

// A sheet with a folded corner, the base of the file icons.
void drawSheet(QPainter& p, QRectF r, qreal fold)
{
    // The outline cuts the top right corner off diagonally; the flap drawn below fills in the
    // folded part.
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, kPaper);
    fill.setColorAt(1, kPaperShade);
    p.setPen(outline(1.2));
    p.setBrush(fill);
    p.drawPath(sheet);
    // The path is left open on purpose: filling closes it anyway, while the diagonal, already
    // drawn with the sheet, is not stroked a second time.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(kPaperShade);
    p.drawPath(corner);
}

// Draws the back with its tab first and the front over it. The front starts 7 below the top, so r
// must be clearly taller than that; the strip left free shows the darker back.
void drawFolder(QPainter& p, QRectF r, const QColor& body, const QColor& edge)
{
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 3);
    back.quadTo(r.left(), r.top(), r.left() + 3, r.top());
    back.lineTo(r.left() + r.width() * 0.38, r.top());
    back.lineTo(r.left() + r.width() * 0.48, r.top() + 3.5);
    back.lineTo(r.right() - 2, r.top() + 3.5);
    back.quadTo(r.right(), r.top() + 3.5, r.right(), r.top() + 5.5);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(QPen(edge, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(body.darker(112));
    p.drawPath(back);
    QLinearGradient front(r.topLeft(), r.bottomLeft());
    front.setColorAt(0, body.lighter(118));
    front.setColorAt(1, body);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(r.left(), r.top() + 7, r.width(), r.height() - 7), 1.5, 1.5);
}

// ---- the eight buttons (32 x 32) ----

void drucker(QPainter& p)
{
    // paper going in
    p.setPen(outline(1.2));
    p.setBrush(kPaper);
    // Reaches down to 12.5, one unit below the top of the body, which is painted afterwards and
    // hides the lower edge. The paper therefore seems to go into the slot.
    p.drawRect(QRectF(9.5, 3.5, 13, 9));
    // body
    QLinearGradient body(0, 11, 0, 24);
    body.setColorAt(0, QColor(0x8a, 0x96, 0xab));
    body.setColorAt(1, QColor(0x5b, 0x67, 0x7d));
    p.setPen(outline(1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3.5, 11.5, 25, 12), 2.5, 2.5);
    // printed sheet coming out
    p.setPen(outline(1.2));
    p.setBrush(kPaper);
    // Painted after the body and starting inside it, so this sheet lies in front and hangs out
    // below the body's lower edge at 23.5.
    p.drawRect(QRectF(8.5, 19.5, 15, 9));
    p.setPen(QPen(kAccentLight, 1.2));
    p.drawLine(QPointF(11, 23), QPointF(21, 23));
    p.drawLine(QPointF(11, 25.8), QPointF(18, 25.8));
    // ready light
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(24.5, 15.5), 1.4, 1.4);
}

void einstellungen(QPainter& p)
{
    const QPointF c(16, 16);
    QPainterPath gear;
    const int teeth = 8;
    // Four points per tooth, 11.25 degrees apart. For the first tooth they lie at -5.625 (radius
    // 10), 5.625 and 16.875 (both 13.5) and 28.125 (10); the next point, at 39.375, is again at
    // 10, which makes the gap between two teeth.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = qDegreesToRadians(i * 360.0 / (teeth * 4) - 360.0 / (teeth * 8));
        const bool outer = (i % 4 == 1) || (i % 4 == 2);
        const qreal r = outer ? 13.5 : 10.0;
        const QPointF pt = c + QPointF(qCos(a), qSin(a)) * r;
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 4.2, 4.2);
    QLinearGradient metal(0, 3, 0, 29);
    metal.setColorAt(0, QColor(0x9a, 0xa6, 0xba));
    metal.setColorAt(1, QColor(0x56, 0x62, 0x78));
    p.setPen(outline(1.3));
    p.setBrush(metal);
    // Subtracting the hole instead of painting over it keeps the middle transparent, so the mask
    // leaves it open too.
    p.drawPath(gear.subtracted(hole));
    // A translucent highlight on the metal between the hole (4.2) and the foot of the teeth (10).
    p.setPen(QPen(QColor(255, 255, 255, 110), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 7.4, 7.4);
}

void loeschen(QPainter& p)
{
    // lid and handle
    p.setPen(outline(1.4));
    p.setBrush(QColor(0x8a, 0x96, 0xab));
    p.drawRoundedRect(QRectF(12.5, 3.5, 7, 3.5), 1, 1);
    p.drawRoundedRect(QRectF(5.5, 6.5, 21, 4), 1.5, 1.5);
    // can, slightly narrowing to the floor
    QPainterPath can;
    can.moveTo(7.5, 10.5);
    can.lineTo(24.5, 10.5);
    can.lineTo(22.8, 28.5);
    can.lineTo(9.2, 28.5);
    can.closeSubpath();
    // The gradient runs across, with its lightest stop a little left of the middle, which makes
    // the flat shape look round.
    QLinearGradient fill(7, 0, 25, 0);
    fill.setColorAt(0, QColor(0xc9, 0xd1, 0xdd));
    fill.setColorAt(0.45, QColor(0xf2, 0xf5, 0xf9));
    fill.setColorAt(1, QColor(0xa9, 0xb3, 0xc3));
    p.setBrush(fill);
    p.drawPath(can);
    p.setPen(QPen(kInkSoft, 1.3, Qt::SolidLine, Qt::RoundCap));
    for (const qreal x : {12.5, 16.0, 19.5})
        p.drawLine(QPointF(x, 14), QPointF(x + (x - 16) * 0.08, 25.5));
    // a touch of red: the destructive button
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    // Lies within the lid's outline, which spans 6.5 to 10.5 in height, and is painted after it so
    // that the outline stays visible around the stripe.
    p.drawRect(QRectF(6.3, 7.3, 19.4, 1.6));
}

void oeffnen(QPainter& p)
{
    // back of the folder
    QPainterPath back;
    back.moveTo(3.5, 26.5);
    back.lineTo(3.5, 7.5);
    back.quadTo(3.5, 5.5, 5.5, 5.5);
    back.lineTo(11.5, 5.5);
    back.lineTo(14, 8.5);
    back.lineTo(24.5, 8.5);
    back.quadTo(26.5, 8.5, 26.5, 10.5);
    // The path ends here without being closed. The fill closes it along a diagonal that gets no
    // outline; most of that diagonal disappears under the front flap.
    back.lineTo(26.5, 13);
    p.setPen(QPen(kAmberDark, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kAmber.darker(110));
    p.drawPath(back);
    // a sheet peeking out
    p.setPen(outline(1.1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(7.5, 10.5, 16, 10));
    // open front flap, tilted forward
    QPainterPath front;
    // Shares the lower left corner with the back. The top edge is as long as the bottom edge but
    // shifted 5 to the right, which gives the tilt.
    front.moveTo(3.5, 26.5);
    front.lineTo(8.5, 14.5);
    front.lineTo(29.5, 14.5);
    front.lineTo(24.5, 26.5);
    front.closeSubpath();
    QLinearGradient fill(0, 14, 0, 27);
    fill.setColorAt(0, kAmber.lighter(120));
    fill.setColorAt(1, kAmber);
    p.setPen(QPen(kAmberDark, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(front);
}

void projekt(QPainter& p)
{
    drawFolder(p, QRectF(3.5, 6.5, 22, 19), kAccentLight, kAccent.darker(120));
    // The dial is too small for marks, so they are switched off. The badge follows last and lies
    // over the folder's corner.
    drawClock(p, QPointF(14.5, 18), 5.2, 300, 60, false);
    drawPlusBadge(p, QPointF(24.5, 24.5), 6);
}

void projektset(QPainter& p)
{
    // Painted from back to front, each folder 3 further left and 5 lower than the one before, so
    // that a strip of each stays visible. Colours get stronger towards the front.
    drawFolder(p, QRectF(9.5, 2.5, 19, 15), kAccentLight.lighter(115), kAccent.darker(120));
    drawFolder(p, QRectF(6.5, 7.5, 19, 15), kAccentLight, kAccent.darker(120));
    drawFolder(p, QRectF(3.5, 12.5, 19, 15), kAccent, kAccent.darker(140));
    drawPlusBadge(p, QPointF(25, 25), 6);
}

void stundensaetze(QPainter& p)
{
    const QPointF c(16, 16);
    // coin rim, then face
    p.setPen(QPen(kAmberDark, 1.5));
    QRadialGradient gold(c - QPointF(4, 5), 17);
    gold.setColorAt(0, QColor(0xff, 0xe0, 0x8a));
    gold.setColorAt(1, kAmber);
    p.setBrush(gold);
    p.drawEllipse(c, 13, 13);
    p.setPen(QPen(kAmberDark, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 10.2, 10.2);
    // euro sign: an open circle arc with two bars
    QPen sign(QColor(0x8a, 0x55, 0x05), 2.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(sign);
    const QRectF arc(c.x() - 5.2, c.y() - 6.5, 12, 13);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 50 to 310 degrees and leaves an opening of 100 degrees on the right.
    p.drawArc(arc, 50 * 16, 260 * 16);
    p.setPen(QPen(QColor(0x8a, 0x55, 0x05), 1.7, Qt::SolidLine, Qt::RoundCap));
    // The bars start at 9.2, left of the arc's edge at 10.8, so they stick out. They lie 1.8 above
    // and below the centre.
    p.drawLine(QPointF(9.2, 14.2), QPointF(17.5, 14.2));
    p.drawLine(QPointF(9.2, 17.8), QPointF(16.5, 17.8));
}

void update(QPainter& p)
{
    const QPointF c(16, 16);
    const qreal r = 10;
    // Draws one arc of 130 degrees and puts a triangular head on its end. The flat cap stops the
    // line exactly where the head begins.
    const auto arrow = [&](qreal startDeg, const QColor& colour) {
        QPen pen(colour, 3.2, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(startDeg * 16), int(130 * 16));
        // head at the end of the arc (counter-clockwise in Qt's angles)
        const qreal end = qDegreesToRadians(startDeg + 130);
        const QPointF tip = c + QPointF(qCos(end), -qSin(end)) * r;
        // The derivative of (cos, -sin). At 150 degrees it is (-0.5, 0.87), down and to the left,
        // which continues the counter-clockwise motion.
        const QPointF tangent(-qSin(end), -qCos(end)); // direction of travel
        const QPointF normal(qCos(end), -qSin(end));
        QPainterPath head;
        head.moveTo(tip + tangent * 5.5);
        head.lineTo(tip + normal * 4.8 - tangent * 0.5);
        head.lineTo(tip - normal * 4.8 - tangent * 0.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(head);
    };
    // The arcs cover 20 to 150 and 200 to 330 degrees. The two gaps of 50 degrees make room for
    // the heads, which reach 5.5 past the ends of their arcs.
    arrow(20, kGreen);
    arrow(200, kAccent);
}

// ---- file icons (32 x 32) ----

void prefIcon(QPainter& p)
{
    drawSheet(p, QRectF(5.5, 2.5, 21, 27), 6);
    // three sliders
    const qreal ys[] = {12, 18, 24};
    // The knob positions belong to the rows of ys by index. Each knob is painted after its line
    // and so sits on top of it.
    const qreal knobs[] = {18, 11, 20};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(kInkSoft, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, ys[i]), QPointF(23, ys[i]));
        p.setPen(QPen(kInk, 1.0));
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(knobs[i], ys[i]), 2.2, 2.2);
    }
}

void listeIcon(QPainter& p)
{
    drawSheet(p, QRectF(5.5, 2.5, 21, 27), 6);
    for (int i = 0; i < 4; ++i) {
        // Rows at 12, 16.5, 21 and 25.5, which is as far as the sheet's lower edge at 29.5
        // comfortably allows. The last line is shorter, like the end of a list.
        const qreal y = 12 + i * 4.5;
        p.setPen(Qt::NoPen);
        p.setBrush(i % 2 ? kAmber : kAccent);
        p.drawEllipse(QPointF(10, y), 1.4, 1.4);
        p.setPen(QPen(kInkSoft, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(13, y), QPointF(i == 3 ? 19 : 22.5, y));
    }
}

void docIcon(QPainter& p)
{
    drawSheet(p, QRectF(5.5, 2.5, 21, 27), 6);
    // the data: a small database cylinder with a clock in front
    const QRectF top(9, 11, 12, 4);
    p.setPen(outline(1.1));
    p.setBrush(kAccentLight);
    QPainterPath body;
    body.moveTo(9, 13);
    body.lineTo(9, 23);
    // Starts at the left end of the ellipse, (9, 23), and sweeps 180 degrees through its lowest
    // point to (21, 23), which gives the cylinder its rounded floor.
    body.arcTo(QRectF(9, 21, 12, 4), 180, 180);
    body.lineTo(21, 13);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(kAccentLight.lighter(125));
    // Drawn after the body because it hides the straight edge at y = 13 that closing the path
    // leaves behind.
    p.drawEllipse(top);
    drawClock(p, QPointF(20.5, 22.5), 5.3, 300, 120, false);
}

// ---- 16 x 16 marker ----

void icon16(QPainter& p)
{
    // Drawn by hand instead of with drawClock(), and without marks or shading, which would blur at
    // this size. One hand points straight up, the other 3 right and 1.8 down, so it reads about
    // four o'clock.
    const QPointF c(8, 8);
    p.setPen(QPen(kInk, 1.3));
    p.setBrush(kPaper);
    p.drawEllipse(c, 6.6, 6.6);
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(8, 4));
    p.setPen(QPen(kAccent, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(11, 9.8));
}

// ---- backdrops ----

QFont font(qreal points, int weight = QFont::Normal)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // The value is used as a pixel size, cut to a whole number. Text therefore keeps its
    // proportion to the fixed picture size whatever the screen resolution.
    f.setPixelSize(int(points));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Coloured bars of booked time on a track: the program's picture of a working day.
void drawTimeline(QPainter& p, QRectF track, const QList<QPair<qreal, QColor>>& bars, qreal gap)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe9, 0xee, 0xf5));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    qreal x = track.left();
    for (const auto& [share, colour] : bars) {
        // The share is taken from the whole track and the gap is cut from the bar only. A share of
        // 0.08 on 340 gives 27.2 and a bar of 24.2; qMax keeps a very small share from producing a
        // negative width.
        const qreal w = track.width() * share;
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(x, track.top(), qMax(0.0, w - gap), track.height()), track.height() / 2,
                          track.height() / 2);
        // Moves on by the full share, so gaps do not add up. Shares that total less than 1 leave
        // the rest of the track empty.
        x += w;
    }
}

QImage aboutBackdrop()
{
    QImage image(400, 250, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 250);
    sky.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    sky.setColorAt(1, QColor(0xe3, 0xea, 0xf4));
    // Must come first: the image starts with undefined pixels and has no transparency, so the
    // background has to cover all of it.
    p.fillRect(image.rect(), sky);
    drawClock(p, QPointF(78, 95), 46, 305, 60);
    p.setPen(kInk);
    p.setFont(font(38, QFont::Bold));
    p.drawText(QRectF(140, 55, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kalupter"));
    p.setPen(kInkSoft);
    p.setFont(font(15));
    p.drawText(QRectF(142, 103, 250, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 6.0"));
    // The shares add up to 1, so the last bar ends just one gap before the end of the track.
    drawTimeline(p, QRectF(30, 190, 340, 12),
                 {{0.22, kAccent},
                  {0.12, kAmber},
                  {0.30, kGreen},
                  {0.08, QColor(0xc4, 0xcc, 0xd8)},
                  {0.28, kAccentLight}},
                 3);
    p.end();
    return image;
}

QImage startupVideoStill()
{
    QImage image(400, 450, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 450);
    sky.setColorAt(0, QColor(0xf2, 0xf6, 0xfc));
    sky.setColorAt(1, QColor(0xdc, 0xe6, 0xf3));
    p.fillRect(image.rect(), sky);
    // soft halo behind the clock
    QRadialGradient halo(QPointF(200, 180), 150);
    halo.setColorAt(0, QColor(255, 255, 255, 230));
    // Fades to nothing exactly at the edge of the circle drawn below, so no rim is visible.
    halo.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(200, 180), 150, 150);
    // a sweep of tracked time around the dial
    p.setPen(QPen(kAccentLight, 10, Qt::SolidLine, Qt::FlatCap));
    // The negative span runs clockwise, from 90 down to -20 degrees. The next arcs cover -24 to
    // -70 and -74 to -164, which leaves 4 degrees between neighbours.
    p.drawArc(QRectF(200 - 112, 180 - 112, 224, 224), 90 * 16, -110 * 16);
    p.setPen(QPen(kAmber, 10, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(200 - 112, 180 - 112, 224, 224), -24 * 16, -46 * 16);
    p.setPen(QPen(kGreen, 10, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(200 - 112, 180 - 112, 224, 224), -74 * 16, -90 * 16);
    // With its rim this dial reaches about 97.5 from the centre, while the arcs begin at 107, so a
    // ring of background stays between them.
    drawClock(p, QPointF(200, 180), 92, 305, 60);
    // three days of booked time
    const QList<QList<QPair<qreal, QColor>>> days = {
        {{0.25, kAccent}, {0.15, kAmber}, {0.35, kGreen}, {0.25, kAccentLight}},
        {{0.10, kGreen}, {0.40, kAccent}, {0.08, QColor(0xc4, 0xcc, 0xd8)}, {0.30, kAmber}},
        {{0.30, kAccentLight}, {0.20, kGreen}, {0.22, kAccent}},
    };
    // The tracks start at 335, 363 and 391, so the last one ends at 403 of 450. The second and
    // third day have shares below 1 and show some empty track.
    qreal y = 335;
    for (const auto& day : days) {
        drawTimeline(p, QRectF(60, y, 280, 12), day, 3);
        y += 28;
    }
    // the other half of the window's hairline border (see startupPanel)
    p.fillRect(QRect(0, 0, 400, 1), kBorder);
    // Only the left edge is drawn here and only the right edge in startupPanel(). Side by side,
    // with this picture on the left, the two form one frame without a line at the join.
    p.fillRect(QRect(0, 0, 1, 450), kBorder);
    p.fillRect(QRect(0, 449, 400, 1), kBorder);
    p.end();
    return image;
}

QImage startupPanel(const QString& tagline)
{
    QImage image(250, 450, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(image.rect(), Qt::white);
    // The window has no frame; this half of a hairline border keeps it apart from a white desktop.
    p.fillRect(QRect(0, 0, 250, 1), kBorder);
    p.fillRect(QRect(249, 0, 1, 450), kBorder);
    p.fillRect(QRect(0, 449, 250, 1), kBorder);
    drawClock(p, QPointF(125, 118), 34, 305, 60);
    p.setPen(kInk);
    p.setFont(font(34, QFont::Bold));
    p.drawText(QRectF(0, 170, 250, 50), Qt::AlignCenter, QStringLiteral("Kalupter"));
    p.setPen(kAccent);
    p.setFont(font(15, QFont::DemiBold));
    p.drawText(QRectF(0, 218, 250, 24), Qt::AlignCenter, QStringLiteral("Version 6.0"));
    p.setPen(QPen(kAccentLight, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(100, 256), QPointF(150, 256));
    p.setPen(kInkSoft);
    p.setFont(font(14));
    // The taglines carry their own line break; word wrap only steps in when a line is wider than
    // 210.
    p.drawText(QRectF(20, 270, 210, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, tagline);
    p.end();
    return image;
}

QImage breakClock()
{
    // Goes through paint() and is later saved as it is, without a mask, so the transparency stays
    // in the PNG.
    return paint(128, 128, [](QPainter& p) {
        // a faint shadow ring keeps the clock readable on light and dark screens alike
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        // Sits 2 lower than the clock and reaches slightly past its rim, which ends about 57 from
        // the clock's centre.
        p.drawEllipse(QPointF(60, 62), 58, 58);
        drawClock(p, QPointF(60, 60), 54, 305, 60);
        // the pause sign as a badge, clear of the dial's marks
        const QPointF badge(100, 100);
        p.setPen(QPen(kPaper, 3));
        p.setBrush(kAmber);
        p.drawEllipse(badge, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
        // Both bars are 6 wide and lie 3 either side of the badge's middle, which makes the gap 6
        // as well.
        p.drawRoundedRect(QRectF(badge.x() - 9, badge.y() - 10, 6, 20), 1.5, 1.5);
        p.drawRoundedRect(QRectF(badge.x() + 3, badge.y() - 10, 6, 20), 1.5, 1.5);
    });
}
} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object exists, because that is when Qt picks its
    // platform plugin. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Not used by name, but drawing text with QPainter needs a running QGuiApplication.
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");

    // The names become file names exactly as spelled, upper and lower case included. The size must
    // be the one the drawing function was laid out for, 32 or 16.
    const struct {
        const char* pict;
        const char* mask;
        void (*draw)(QPainter&);
        int size;
    } pairs[] = {
        {"drucker_pict", "drucker_mask", drucker, 32},
        {"einstellungen_pict", "einstellungen_mask", einstellungen, 32},
        {"loeschen_pict", "loeschen_mask", loeschen, 32},
        {"oeffnen_pict", "oeffnen_mask", oeffnen, 32},
        {"projekt_pict", "projekt_mask", projekt, 32},
        {"projektset_pict", "projektset_mask", projektset, 32},
        {"stundensaetze_pict", "Stundensaetze_mask", stundensaetze, 32},
        {"update_pict", "update_mask", update, 32},
        {"PrefIconPict", "PrefIconMask", prefIcon, 32},
        {"ListeIconPict", "ListeIconMask", listeIcon, 32},
        {"DocIconPict", "DocIconMask", docIcon, 32},
        {"Icon16", "Icon16mask", icon16, 16},
    };
    for (const auto& pair : pairs)
        savePair(paint(pair.size, pair.size, pair.draw), pair.pict, pair.mask);
    save(aboutBackdrop(), "pictures/about.png");

    const struct {
        const char* language;
        const char* tagline;
    } languages[] = {
        {"de", "Ihre Arbeitszeit,\nautomatisch erfasst."},
        {"en", "Your working time,\ntracked automatically."},
    };
    // These two contain no text, so they are drawn once and saved unchanged into each language's
    // folder; only the panel is drawn anew for each tagline.
    const QImage still = startupVideoStill();
    const QImage clock = breakClock();
    for (const auto& language : languages) {
        const QString dir = QStringLiteral("locale/") + language.language + "/";
        save(startupPanel(QString::fromUtf8(language.tagline)), dir + "startup.png");
        save(still, dir + "startupvideo.png");
        save(clock, dir + "pausen-uhr.png");
    }
    return 0;
}
