// Draws every picture of the resource list and writes it as a PNG into the folder given on the
// command line: picture-generator <output folder>
#include "diag.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace {

const QColor black(0, 0, 0);
const QColor white(255, 255, 255);
const QColor middleGrey(128, 128, 128);

// Every picture starts fully transparent, so only what is painted ends up in the PNG.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QPen roundPen(const QColor &color, qreal width)
{
    // Round caps and joins keep the ends and corners of ticks and strokes soft.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void beginPainting(QPainter &painter)
{
    // Antialiasing for smooth edges; with no pen, shapes are filled only until a picture sets its
    // own pen.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
}

QImage checkbox()
{
    QImage image = canvas(25, 24);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(roundPen(black, 3.6));
    QPainterPath tick;
    // The tick runs from the left down to a low point and then up to the upper right, all inside
    // the 25 x 24 canvas.
    tick.moveTo(4.0, 12.5);
    tick.lineTo(10.0, 18.5);
    tick.lineTo(21.0, 5.0);
    p.drawPath(tick);
    return image;
}

// Plug and socket are drawn along the x axis around the origin; the caller turns them onto the
// diagonal. gap is the distance between the plug's face and the socket's face.
void drawPlugAndSocket(QPainter &p, const QColor &color, qreal gap)
{
    // The two faces lie symmetrically around the origin; with gap 14 the plug's face is at -7 and
    // the socket's at 7.
    const qreal plugFace = -gap / 2;
    const qreal socketFace = gap / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(color);

    // Plug: cable, a collar, the body and two pins.
    p.drawRoundedRect(QRectF(-41, -2.5, 41 + plugFace - 20, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(plugFace - 23, -5.5, 6, 11), 1.5, 1.5);
    p.drawRoundedRect(QRectF(plugFace - 18, -9, 18, 18), 2.5, 2.5);
    // The pins stick out 8 past the plug's face; with gap 1.6 they reach 7.2 and disappear inside
    // the socket body starting at 0.8.
    p.drawRect(QRectF(plugFace, -6, 8, 3));
    p.drawRect(QRectF(plugFace, 3, 8, 3));

    // Socket: a wider body, a collar and its cable.
    p.drawRoundedRect(QRectF(socketFace, -11.5, 19, 23), 3, 3);
    p.drawRoundedRect(QRectF(socketFace + 17, -6, 6, 12), 1.5, 1.5);
    // The socket's cable always ends at 41, mirroring the plug's start, so the drawing stays
    // balanced around the origin.
    p.drawRoundedRect(QRectF(socketFace + 21, -2.5, 41 - socketFace - 21, 5), 2.5, 2.5);
}

QImage plugPicture(const QColor &color, bool connected)
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    p.translate(32, 32);
    // Turned by -45 degrees so the shape lies on a diagonal of the 64 x 64 canvas.
    p.rotate(-45);
    // Pushed together a thin seam still shows the two parts.
    drawPlugAndSocket(p, color, connected ? 1.6 : 14);
    return image;
}

void drawRoundedSquare(QPainter &p, const QColor &light, const QColor &dark, int size)
{
    // The gradient runs vertically over the whole square, light at the top and dark at the bottom.
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    // A slightly darker outline than the bottom colour keeps the edge visible on either
    // background.
    p.setPen(QPen(dark.darker(115), 1));
    p.setBrush(fill);
    // Inset by 1.5 so the 1-wide outline lies fully inside the canvas on every side.
    p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 6, 6);
}

QImage fail()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    beginPainting(p);
    drawRoundedSquare(p, QColor(236, 76, 66), QColor(196, 28, 28), 32);
    p.setPen(roundPen(white, 4));
    // The two lines cross at 16, 16, the centre of the 32 x 32 square.
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
    return image;
}

QImage pass()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    beginPainting(p);
    drawRoundedSquare(p, QColor(156, 226, 110), QColor(104, 190, 66), 32);
    p.setPen(roundPen(white, 4));
    QPainterPath tick;
    // The tick's low point at 13.5, 21.5 sits left of centre, with the long stroke rising to the
    // upper right.
    tick.moveTo(8.5, 16.5);
    tick.lineTo(13.5, 21.5);
    tick.lineTo(23.5, 10);
    p.drawPath(tick);
    return image;
}

QImage fullscreen()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(roundPen(black, 4));
    // The frame lies 5 from every edge, leaving room for the 4-wide pen.
    p.drawRoundedRect(QRectF(5, 5, 54, 54), 9, 9);
    // One arrow pointing to the top-left corner, turned for the other three.
    p.translate(32, 32);
    for (int corner = 0; corner < 4; ++corner) {
        // The pen is set again on each turn because drawing the arrowhead below changes it.
        p.setPen(roundPen(black, 4));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(-5, -5), QPointF(-14, -14));
        p.setPen(roundPen(black, 1.5));
        p.setBrush(black);
        QPolygonF head;
        // The head's tip at -20, -20 is 12, 12 in canvas coordinates, inside the frame's corner.
        head << QPointF(-20, -20) << QPointF(-20, -9) << QPointF(-9, -20);
        p.drawPolygon(head);
        // Each quarter turn carries the arrow to the next corner; after four turns every corner
        // has one.
        p.rotate(90);
    }
    return image;
}

QImage handle()
{
    // No antialiasing is set: fillRect fills whole pixels, giving two sharp 2 x 2 dots in opposite
    // corners.
    QImage image = canvas(6, 6);
    QPainter p(&image);
    const QColor darkGrey(64, 64, 64);
    p.fillRect(QRect(0, 0, 2, 2), darkGrey);
    p.fillRect(QRect(4, 4, 2, 2), darkGrey);
    return image;
}

QImage hide()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(roundPen(black, 2));
    p.setBrush(black);
    QPolygonF arrow;
    // A downward arrow: a stem from y 5 to 25 and a head whose tip reaches y 46.
    arrow << QPointF(24, 5) << QPointF(40, 5) << QPointF(40, 25) << QPointF(52, 25)
          << QPointF(32, 46) << QPointF(12, 25) << QPointF(24, 25);
    p.drawPolygon(arrow);
    p.setPen(Qt::NoPen);
    // The bar under the arrow, which starts at y 51, clear of the arrow's tip.
    p.drawRoundedRect(QRectF(7, 51, 50, 8), 2, 2);
    return image;
}

// Half of a tilted swoosh ring around the globe: the back half is drawn before the globe, the
// front half after it, so that the ring seems to circle it.
void drawSwoosh(QPainter &p, qreal angle, qreal radiusX, qreal radiusY, bool front)
{
    // save and restore keep the translation and rotation from reaching the globe drawn between the
    // halves.
    p.save();
    p.translate(32, 32);
    p.rotate(angle);
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), radiusX, radiusY);
    QPainterPath inner;
    // Thin at the back, wider at the front.
    inner.addEllipse(QPointF(0, -1.6), radiusX - 1.2, radiusY - 1.4);
    ring = ring.subtracted(inner);
    QPainterPath half;
    // In the turned coordinates the front half is the part with y at or above 0; the 80 x 40 rect
    // covers the ring's whole half because both radii are below 40.
    half.addRect(front ? QRectF(-40, 0, 80, 40) : QRectF(-40, -40, 80, 40));
    ring = ring.intersected(half);
    p.setPen(QPen(QColor(150, 164, 180), 0.8));
    p.setBrush(QColor(236, 242, 248));
    p.drawPath(ring);
    p.restore();
}

QImage internet()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    // Back halves first, so the globe drawn next covers them.
    drawSwoosh(p, -28, 30, 11, false);
    drawSwoosh(p, 32, 29, 9, false);

    const QPointF centre(32, 32);
    const qreal radius = 21;
    // The gradient centre sits up and left of the globe's centre, giving a highlight in that
    // corner.
    QRadialGradient globe(QPointF(26, 25), 30);
    globe.setColorAt(0, QColor(200, 200, 200));
    globe.setColorAt(0.6, QColor(140, 140, 140));
    globe.setColorAt(1, QColor(90, 90, 90));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(globe);
    p.drawEllipse(centre, radius, radius);

    // Meridians and parallels.
    p.setPen(QPen(QColor(225, 225, 225, 170), 1.2));
    p.setBrush(Qt::NoBrush);
    // A narrow ellipse as the meridian seen at an angle; the straight lines are the central
    // meridian and the equator.
    p.drawEllipse(centre, radius * 0.45, radius);
    p.drawLine(QPointF(32, 32 - radius), QPointF(32, 32 + radius));
    p.drawLine(QPointF(32 - radius, 32), QPointF(32 + radius, 32));
    const qreal latitude = radius * 0.5;
    // The parallels end on the globe's outline: with radius 21 and latitude 10.5, sqrt(441 -
    // 110.25) is about 18.19.
    const qreal halfWidth = std::sqrt(radius * radius - latitude * latitude);
    p.drawLine(QPointF(32 - halfWidth, 32 - latitude), QPointF(32 + halfWidth, 32 - latitude));
    p.drawLine(QPointF(32 - halfWidth, 32 + latitude), QPointF(32 + halfWidth, 32 + latitude));

    // Front halves last, drawn over the globe so the rings seem to pass in front of it.
    drawSwoosh(p, -28, 30, 11, true);
    drawSwoosh(p, 32, 29, 9, true);
    return image;
}

void drawLogo(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(black);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

    // Broadcast sign: a white dot under three grey arcs.
    const QPointF dot(32, 19);
    p.setBrush(white);
    p.drawEllipse(dot, 2.6, 2.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(QColor(150, 150, 150), 2));
    for (qreal radius : { 6.0, 10.0, 14.0 }) {
        const QRectF box(dot.x() - radius, dot.y() - radius, 2 * radius, 2 * radius);
        // Qt measures arc angles in sixteenths of a degree, counter-clockwise from 3 o'clock; so
        // each arc spans 45 to 135 degrees, the upper quarter above the dot.
        p.drawArc(box, 45 * 16, 90 * 16);
    }

    // The figure with both arms stretched out sideways.
    QLinearGradient silver(0, 23, 0, 56);
    silver.setColorAt(0, QColor(226, 236, 248));
    silver.setColorAt(0.5, QColor(158, 182, 210));
    silver.setColorAt(1, QColor(104, 132, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(silver);
    p.drawEllipse(QPointF(32, 28), 4.4, 4.4);
    QPainterPath body;
    // One closed outline: out along the arms, down the right leg, up to the crotch, down the left
    // leg and back out along the left arm.
    body.moveTo(9, 34);
    body.lineTo(55, 34);
    body.lineTo(55, 37.5);
    body.lineTo(37, 38.5);
    body.lineTo(36, 46);
    body.lineTo(39.5, 55);
    body.lineTo(35, 55);
    body.lineTo(32, 48);
    body.lineTo(29, 55);
    body.lineTo(24.5, 55);
    body.lineTo(28, 46);
    body.lineTo(27, 38.5);
    body.lineTo(9, 37.5);
    body.closeSubpath();
    p.drawPath(body);

    p.setPen(roundPen(QColor(130, 130, 130), 1.6));
    // A grey line under the figure, near the bottom of the square.
    p.drawLine(QPointF(14, 58.5), QPointF(50, 58.5));
}

QImage kestov()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    drawLogo(p);
    return image;
}

QImage kestovInternet()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);
    drawLogo(p);

    QPainterPath cloud;
    // Each puff is merged into the cloud with united, so the whole cloud gets one outline instead
    // of overlapping circles.
    const auto puff = [&cloud](const QPointF &centre, qreal radius) {
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        cloud = cloud.united(circle);
    };
    // A flat rounded base that the three puffs rise from.
    cloud.addRoundedRect(QRectF(33.5, 50, 29, 11.5), 5.5, 5.5);
    puff(QPointF(40, 52), 6.5);
    puff(QPointF(48.5, 46), 9);
    puff(QPointF(56.5, 52), 6);
    QLinearGradient orange(0, 37, 0, 62);
    orange.setColorAt(0, QColor(255, 190, 90));
    orange.setColorAt(1, QColor(240, 118, 0));
    p.setPen(QPen(QColor(190, 86, 0), 1));
    p.setBrush(orange);
    p.drawPath(cloud);
    return image;
}

// The letters P, D and F as strokes in a box of the given height, starting at x.
QPainterPath pdfLetters(qreal x, qreal top, qreal height, qreal width)
{
    const qreal bottom = top + height;
    // The P's bowl ends a little below half height.
    const qreal middle = top + height * 0.55;
    QPainterPath path;
    // P
    path.moveTo(x, bottom);
    path.lineTo(x, top);
    path.lineTo(x + width * 0.5, top);
    // The bowl's box is centred on the top bar's end; starting at 90 degrees and sweeping -180,
    // the arc goes clockwise from that top point down to the same x at middle.
    path.arcTo(QRectF(x + width * 0.5 - (middle - top) / 2, top, middle - top, middle - top), 90,
               -180);
    path.lineTo(x, middle);
    // D
    x += width + 3.5;
    path.moveTo(x, top);
    path.lineTo(x, bottom);
    path.lineTo(x + width * 0.35, bottom);
    // The box is centred on x + 0.35 width, so the arc starts at the bottom point where the line
    // ended, bulges right and ends at the top.
    path.arcTo(QRectF(x + width * 0.35 - width * 0.65, top, width * 1.3, height), -90, 180);
    // Closing the subpath draws the D's top edge back to its stem.
    path.closeSubpath();
    // F
    x += width + 3.5;
    path.moveTo(x, bottom);
    path.lineTo(x, top);
    path.lineTo(x + width * 0.9, top);
    // moveTo starts a separate stroke for the F's middle bar, so no line joins it to the top bar.
    path.moveTo(x, top + height * 0.5);
    path.lineTo(x + width * 0.7, top + height * 0.5);
    return path;
}

QImage pdf()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    beginPainting(p);

    QPolygonF sheet;
    // The sheet's top-right corner is cut off diagonally, leaving room for the folded corner.
    sheet << QPointF(12.5, 3.5) << QPointF(41, 3.5) << QPointF(52.5, 15) << QPointF(52.5, 60.5)
          << QPointF(12.5, 60.5);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(white);
    p.drawPolygon(sheet);
    QPolygonF fold;
    fold << QPointF(41, 3.5) << QPointF(41, 15) << QPointF(52.5, 15);
    p.setBrush(QColor(216, 216, 216));
    p.drawPolygon(fold);

    // A few grey lines of text so that the sheet reads as a document.
    p.setPen(QPen(QColor(190, 190, 190), 1.5));
    for (qreal y : { 10.0, 15.0, 20.0, 49.0, 54.0 })
        p.drawLine(QPointF(17, y), QPointF(y < 16 ? 36 : 48, y));

    p.setPen(QPen(QColor(150, 16, 16), 1));
    p.setBrush(QColor(208, 32, 32));
    // The red band covers the sheet's middle, between the grey lines at y 20 and y 49.
    p.drawRoundedRect(QRectF(5.5, 25.5, 53, 18), 2, 2);
    p.setPen(QPen(white, 2.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // With x 14, width 9 and gaps of 3.5, the letters start at 14, 26.5 and 39, and the F's top
    // bar ends at 47.1, inside the band's right edge at 58.5.
    p.drawPath(pdfLetters(14, 29, 11, 9));
    return image;
}

using SymbolPainter = std::function<void(QPainter &, qreal)>;

// A round badge: white rim around a coloured disc with a white symbol drawn by symbol() in
// units of the disc's radius, around the origin.
QImage badge(int width, int height, const QColor &light, const QColor &dark,
             const SymbolPainter &symbol)
{
    QImage image = canvas(width, height);
    QPainter p(&image);
    beginPainting(p);
    const QPointF centre(width / 2.0, height / 2.0);
    // The radius comes from the smaller side, less room for the outline: for 101 x 102 it is 50.5
    // - 1.5 = 49, and the rim takes 11 percent of that.
    const qreal outer = std::min(width, height) / 2.0 - 1.5;
    const qreal rim = outer * 0.11;
    const qreal inner = outer - rim;

    p.setPen(QPen(QColor(136, 136, 136), 1));
    p.setBrush(white);
    p.drawEllipse(centre, outer, outer);

    // The gradient's centre is moved up and left of the disc's centre, and its radius reaches past
    // the disc, so the dark colour is only reached near the lower right.
    QRadialGradient disc(centre - QPointF(inner * 0.3, inner * 0.4), inner * 1.4);
    disc.setColorAt(0, light);
    disc.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(120), 1));
    p.setBrush(disc);
    p.drawEllipse(centre, inner, inner);

    p.translate(centre);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    // The painter has been moved to the centre with no pen and a white brush, so symbols that only
    // fill need no setup; stroked symbols set their own pen.
    symbol(p, inner);
    return image;
}

void crossSymbol(QPainter &p, qreal r)
{
    // Sizes are fractions of the disc radius; with a radius of about 43.6 the arms reach about
    // 18.3 from the centre and the pen is about 11.3 wide.
    p.setPen(roundPen(white, r * 0.26));
    const qreal arm = r * 0.42;
    p.drawLine(QPointF(-arm, -arm), QPointF(arm, arm));
    p.drawLine(QPointF(arm, -arm), QPointF(-arm, arm));
}

void bulbSymbol(QPainter &p, qreal r)
{
    QPainterPath bulb;
    const qreal glass = r * 0.38;
    const QPointF glassCentre(0, -r * 0.2);
    bulb.addEllipse(glassCentre, glass, glass);
    QPainterPath neck;
    // The neck starts just below the glass's centre, at 85 percent of its radius on each side, and
    // narrows to 0.18 r at y 0.36 r.
    neck.moveTo(-glass * 0.85, glassCentre.y() + glass * 0.5);
    neck.lineTo(glass * 0.85, glassCentre.y() + glass * 0.5);
    neck.lineTo(r * 0.18, r * 0.36);
    neck.lineTo(-r * 0.18, r * 0.36);
    neck.closeSubpath();
    // United so glass and neck fill as one shape without a seam.
    bulb = bulb.united(neck);
    p.drawPath(bulb);
    // The screw base: two bands and a small tip.
    p.drawRoundedRect(QRectF(-r * 0.2, r * 0.41, r * 0.4, r * 0.09), r * 0.04, r * 0.04);
    p.drawRoundedRect(QRectF(-r * 0.2, r * 0.54, r * 0.4, r * 0.09), r * 0.04, r * 0.04);
    p.drawEllipse(QPointF(0, r * 0.66), r * 0.1, r * 0.06);
}

void infoSymbol(QPainter &p, qreal r)
{
    p.drawEllipse(QPointF(0, -r * 0.45), r * 0.13, r * 0.13);
    QPainterPath stem;
    // A top-left flag, a stem and a wider foot in one closed outline, drawn clockwise from the
    // flag.
    stem.moveTo(-r * 0.2, -r * 0.2);
    stem.lineTo(r * 0.11, -r * 0.2);
    stem.lineTo(r * 0.11, r * 0.44);
    stem.lineTo(r * 0.2, r * 0.44);
    stem.lineTo(r * 0.2, r * 0.56);
    stem.lineTo(-r * 0.2, r * 0.56);
    stem.lineTo(-r * 0.2, r * 0.44);
    stem.lineTo(-r * 0.11, r * 0.44);
    stem.lineTo(-r * 0.11, -r * 0.08);
    stem.lineTo(-r * 0.2, -r * 0.08);
    stem.closeSubpath();
    p.drawPath(stem);
}

void questionSymbol(QPainter &p, qreal r)
{
    const qreal bow = r * 0.27;
    QPainterPath hook;
    hook.moveTo(-bow, -r * 0.28);
    // The arc starts at the left of a circle centred at 0, -0.28 r and turns clockwise by 225
    // degrees, over the top to the lower right, where the curve down to the stem's end begins.
    hook.arcTo(QRectF(-bow, -r * 0.28 - bow, 2 * bow, 2 * bow), 180, -225);
    hook.quadTo(QPointF(0, -r * 0.1), QPointF(0, r * 0.18));
    p.setPen(QPen(white, r * 0.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    // The pen is removed again so that the dot is only filled, like the brush-only symbols.
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(QPointF(0, r * 0.47), r * 0.13, r * 0.13);
}

void exclamationSymbol(QPainter &p, qreal r)
{
    QPainterPath stem;
    stem.moveTo(-r * 0.13, -r * 0.52);
    // A half circle over the top closes the stem's upper end; from there it narrows to 0.07 r on
    // each side at y 0.22 r.
    stem.arcTo(QRectF(-r * 0.13, -r * 0.65, r * 0.26, r * 0.26), 180, -180);
    stem.lineTo(r * 0.07, r * 0.22);
    stem.lineTo(-r * 0.07, r * 0.22);
    stem.closeSubpath();
    p.drawPath(stem);
    p.drawEllipse(QPointF(0, r * 0.46), r * 0.13, r * 0.13);
}

// Qt writes colour type 6 for a 32-bit image with alpha, but this confirms it from the file
// itself so that no picture slips into the list as palette, grey or RGB.
bool checkHeader(const QString &path, const QSize &size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot read back" << diag::quoted(path);
        return false;
    }
    // 33 bytes cover the 8-byte signature, the first chunk's length and type, its 13 data bytes
    // and its CRC.
    const QByteArray head = file.read(33);
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (head.size() < 33 || !head.startsWith(QByteArray(signature, 8))
        || head.mid(12, 4) != "IHDR") {
        qCritical() << "Not a PNG file:" << diag::quoted(path);
        return false;
    }
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    // Width and height are big-endian 32-bit fields at the start of the IHDR data; bit depth,
    // colour type and interlace method follow at offsets 24, 25 and 28.
    const int width = int(qFromBigEndian<quint32>(bytes + 16));
    const int height = int(qFromBigEndian<quint32>(bytes + 20));
    const int depth = bytes[24];
    const int colorType = bytes[25];
    const int interlace = bytes[28];
    // Any difference in size, depth, colour type or interlace is reported with all values read,
    // not only the first one that failed.
    if (QSize(width, height) != size || depth != 8 || colorType != 6 || interlace != 0) {
        qCritical() << "Unexpected PNG header in" << diag::quoted(path) << "size" << width << height
                    << "depth" << depth << "colour type" << colorType << "interlace" << interlace;
        return false;
    }
    return true;
}

bool write(const QImage &image, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    QImageWriter writer(path, "png");
    // Always the 32-bit format with alpha, whatever a painter may have left behind.
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        qCritical() << "Cannot write" << diag::quoted(path) << diag::quoted(writer.errorString());
        return false;
    }
    // Writing alone does not count as success; the file read back must also carry the expected
    // header.
    return checkHeader(path, image.size());
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures are drawn into images only; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The environment is set before this line because the platform is chosen when the application
    // is constructed.
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Exactly one argument is accepted; usage errors return 2, unlike failed writes, which return
    // 1.
    if (arguments.size() != 2) {
        qCritical() << "Usage: picture-generator <output folder>";
        return 2;
    }
    QDir folder(arguments.at(1));
    // The folder is not created; a missing one stops the program before any file is written.
    if (!folder.exists()) {
        qCritical() << "No such folder:" << diag::quoted(arguments.at(1));
        return 2;
    }

    const QColor grey = middleGrey;
    // Every picture is drawn here, while the array is built, before the first file is written.
    const struct
    {
        const char *name;
        QImage image;
    } pictures[] = {
        { "checkbox.png", checkbox() },
        { "connected-128.png", plugPicture(black, true) },
        { "connected-disabled-128.png", plugPicture(grey, true) },
        { "disconnected-128.png", plugPicture(black, false) },
        { "disconnected-disabled-128.png", plugPicture(grey, false) },
        { "fail.png", fail() },
        { "fullscreen.png", fullscreen() },
        { "handle.png", handle() },
        { "hide.png", hide() },
        { "internet.png", internet() },
        { "kestov.png", kestov() },
        { "kestov-internet.png", kestovInternet() },
        { "pass.png", pass() },
        { "pdf.png", pdf() },
        { "tango-critical.png",
          badge(101, 102, QColor(244, 86, 86), QColor(180, 0, 0), crossSymbol) },
        { "tango-idea.png",
          badge(102, 102, QColor(80, 196, 196), QColor(0, 120, 124), bulbSymbol) },
        { "tango-info.png",
          badge(101, 102, QColor(114, 159, 220), QColor(32, 74, 135), infoSymbol) },
        { "tango-question.png",
          badge(102, 102, QColor(168, 236, 100), QColor(78, 154, 6), questionSymbol) },
        { "tango-warning.png",
          badge(102, 102, QColor(252, 226, 80), QColor(204, 160, 0), exclamationSymbol) },
    };

    bool ok = true;
    for (const auto &picture : pictures)
        ok = write(picture.image, folder, QString::fromLatin1(picture.name)) && ok;
    return ok ? 0 : 1;
}
