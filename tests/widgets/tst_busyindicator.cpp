/*
 * Tests for BusyIndicator paint it with a helper that renders only its children onto a transparent
 * image. They then read its state back from the shared QPixmapCache: after the cache is cleared
 * and the widget painted once, the one key among the twelve 30-degree angles that holds a frame
 * gives the current angle. Rotation is driven by invoking the rotate slot directly, so only
 * startStopStart depends on the timer. keyFor rebuilds the key from class name, width, height,
 * angle, style number and ARGB colour, and cacheKey checks that format literally.
 */
#include "busyindicator.h"

#include <QPixmapCache>
#include <QSizePolicy>
#include <QtMath>
#include <QtTest>

// A subclass keeps frames of its own in the shared picture cache.
class DerivedIndicator : public BusyIndicator
{
    Q_OBJECT

public:
    using BusyIndicator::BusyIndicator;
};

namespace {

// Colour set on most indicators here; keyFor must be given the same colour, or currentAngle finds
// no frame at all.
const QColor ink(20, 60, 200);

// The image starts fully transparent at the widget's size, so any pixel the indicator does not
// paint keeps alpha 0.
QImage renderIndicator(BusyIndicator &indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Children only: the window background would hide the transparency of the frame.
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The style is written as its enum number and the colour as #AARRGGBB, and the class comes from
// the meta-object, so a subclass gets its own keys; for example, a black 30 x 30 arc at 120
// degrees gives BusyIndicator:30:30:120:2:#ff000000.
QString keyFor(const BusyIndicator &indicator, int angle, const QColor &color)
{
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(QLatin1String(indicator.metaObject()->className()))
        .arg(indicator.width())
        .arg(indicator.height())
        .arg(angle)
        .arg(static_cast<int>(indicator.indicatorStyle()))
        .arg(color.name(QColor::HexArgb));
}

// The angle shows only through the frame painted for it: paint once into an empty cache and see
// which of the twelve frames was stored.
int currentAngle(BusyIndicator &indicator, const QColor &color)
{
    // Clearing first is needed because a frame left by an earlier paint would make a second angle
    // match.
    QPixmapCache::clear();
    renderIndicator(indicator);
    // -1 means no frame was found and -2 means more than one was, so only a single match returns
    // an angle from 0 to 330.
    int found = -1;
    for (int angle = 0; angle < 360; angle += 30) {
        QPixmap frame;
        // The first hit stores its angle, and any later hit turns the result into -2.
        if (QPixmapCache::find(keyFor(indicator, angle, color), &frame))
            found = found < 0 ? angle : -2;
    }
    return found;
}

// Each call is one synchronous 30-degree step. A failing QVERIFY returns only from this helper, so
// the test is marked failed but the caller goes on.
void step(BusyIndicator &indicator, int count)
{
    for (int i = 0; i < count; ++i)
        QVERIFY(QMetaObject::invokeMethod(&indicator, "rotate", Qt::DirectConnection));
}

// Every pixel outside the given area (an empty area: every pixel) is fully transparent.
bool transparentOutside(const QImage &image, const QRect &area)
{
    // A null QRect contains no point, so passing one checks every pixel of the image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!area.contains(x, y) && qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

class tst_BusyIndicator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaults();
    void steps_data();
    void steps();
    void startStopStart();
    void framePlace_data();
    void framePlace();
    void originAndScale();
    void shapeAlphas_data();
    void shapeAlphas();
    void dotBox();
    void ringGradient_data();
    void ringGradient();
    void cacheKey_data();
    void cacheKey();
    void secondPaintFromCache();
    void newColourRendersAnew();
    void unknownStyleIsTransparent();
};

// QtTest runs init before every test function, so each test starts with an empty cache and finds
// only the frames it painted itself.
void tst_BusyIndicator::init()
{
    QPixmapCache::clear();
}

// No setColor here: the indicator uses the WindowText colour of the palette it inherits from its
// parent, which is why currentAngle is asked with that red.
void tst_BusyIndicator::defaults()
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::WindowText, QColor(200, 30, 40));
    parent.setPalette(palette);
    BusyIndicator indicator(&parent);

    QCOMPARE(indicator.indicatorStyle(), BusyIndicator::StyleArc);
    QCOMPARE(indicator.sizeHint(), QSize(30, 30));
    QCOMPARE(indicator.minimumSizeHint(), QSize(20, 20));
    // It may shrink horizontally but keeps a fixed height that depends on its width.
    const QSizePolicy policy = indicator.sizePolicy();
    QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(policy.verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(policy.hasHeightForWidth());

    // A fresh indicator has not turned, so its only cached frame is the one for 0 degrees.
    indicator.resize(30, 30);
    QCOMPARE(currentAngle(indicator, QColor(200, 30, 40)), 0);

    // The head of the wheel is drawn in the palette's text colour.
    indicator.setIndicatorStyle(BusyIndicator::StyleRect);
    // At 200 x 200 one design unit is one pixel, and (100, 17) lies inside the head bar at the top
    // centre, which is drawn fully opaque.
    indicator.resize(200, 200);
    const QImage image = renderIndicator(indicator);
    QCOMPARE(image.pixelColor(100, 17), QColor(200, 30, 40));
}

// The angle is count x 30 modulo 360: 13 steps give 390, which is 30, and 30 steps give 900 - 720
// = 180.
void tst_BusyIndicator::steps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("angle");
    QTest::newRow("one step") << 1 << 30;
    QTest::newRow("eleven steps") << 11 << 330;
    QTest::newRow("full turn") << 12 << 0;
    QTest::newRow("turn and a step") << 13 << 30;
    QTest::newRow("two turns and a half") << 30 << 180;
}

void tst_BusyIndicator::steps()
{
    QFETCH(int, count);
    QFETCH(int, angle);
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.resize(30, 30);
    step(indicator, count);
    QCOMPARE(currentAngle(indicator, ink), angle);
}

void tst_BusyIndicator::startStopStart()
{
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.resize(30, 30);

    // A new indicator stands still; 200 ms is four steps of a running one.
    QTest::qWait(200);
    QCOMPARE(currentAngle(indicator, ink), 0);

    // Manual steps before start set the angle it runs from: 3 x 30 = 90, and start alone does not
    // move the wheel.
    step(indicator, 3);
    indicator.start();
    QCOMPARE(currentAngle(indicator, ink), 90);
    // The first change can only come from the running timer, which gets up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(currentAngle(indicator, ink) != 90, 5000);

    indicator.stop();
    // Wherever the timer got to, the read must find exactly one frame; -1 or -2 would mean no
    // frame or several frames.
    const int stoppedAt = currentAngle(indicator, ink);
    QVERIFY(stoppedAt >= 0);
    QTest::qWait(200);
    QCOMPARE(currentAngle(indicator, ink), stoppedAt);

    indicator.start();
    // A restart resumes from the stopped angle instead of going back to 0.
    QCOMPARE(currentAngle(indicator, ink), stoppedAt);
    QTRY_VERIFY_WITH_TIMEOUT(currentAngle(indicator, ink) != stoppedAt, 5000);
    indicator.stop();
}

// The frame is a square whose side is the shorter dimension, centred along the longer one: 100 x
// 40 gives side 40 at x (100 - 40) / 2 = 30, and for 41 x 30 the margin 11 / 2 rounds down to 5.
void tst_BusyIndicator::framePlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("wide") << QSize(100, 40) << QRect(30, 0, 40, 40);
    QTest::newRow("tall") << QSize(40, 100) << QRect(0, 30, 40, 40);
    QTest::newRow("odd margins") << QSize(41, 30) << QRect(5, 0, 30, 30);
    QTest::newRow("square") << QSize(31, 31) << QRect(0, 0, 31, 31);
}

void tst_BusyIndicator::framePlace()
{
    QFETCH(QSize, size);
    QFETCH(QRect, frame);
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.resize(size);
    const QImage image = renderIndicator(indicator);

    QPixmap cached;
    // The 0-degree frame must be in the cache after the paint, at the frame's size and not the
    // widget's.
    QVERIFY(QPixmapCache::find(keyFor(indicator, 0, ink), &cached));
    QCOMPARE(cached.size(), frame.size());
    // QImage comparison also compares formats, so the cached pixmap is converted to the rendered
    // image's format first.
    const QImage expected = cached.toImage().convertToFormat(image.format());
    QCOMPARE(image.copy(frame), expected);

    // The margins around the square stay untouched.
    QVERIFY(transparentOutside(image, frame));
}

// At 31 x 31 the design origin is pixel (15, 15) and a unit is 0.155 pixels: the head bar, 16
// units wide and reaching from -100 to -65, covers x 13.76 to 16.24 and y -0.5 to 4.925.
void tst_BusyIndicator::originAndScale()
{
    BusyIndicator indicator;
    indicator.setColor(Qt::black);
    indicator.setIndicatorStyle(BusyIndicator::StyleRect);
    indicator.resize(31, 31);
    const QImage image = renderIndicator(indicator);
    const auto alpha = [&image](int x, int y) { return qAlpha(image.pixel(x, y)); };

    // Rows 0 to 3 lie fully inside the bar, and so do columns 14 and 15. Columns 13 and 16 are
    // each covered by 0.24 of a pixel, about 61 alpha, and columns 12 and 17 not at all.
    for (int y = 0; y <= 3; ++y) {
        QCOMPARE(alpha(14, y), 255);
        QCOMPARE(alpha(15, y), 255);
        QVERIFY2(alpha(13, y) > 40 && alpha(13, y) < 90, qPrintable(QString::number(alpha(13, y))));
        QVERIFY(qAbs(alpha(13, y) - alpha(16, y)) <= 2);
        QCOMPARE(alpha(12, y), 0);
        QCOMPARE(alpha(17, y), 0);
    }
    // Row 4 is covered only down to y 4.925, about 0.925 x 255 = 236 alpha, and row 5 not at all.
    QVERIFY2(alpha(14, 4) > 220 && alpha(14, 4) < 250, qPrintable(QString::number(alpha(14, 4))));
    QCOMPARE(alpha(14, 5), 0);
}

void tst_BusyIndicator::shapeAlphas_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QPointF>("centre");
    // Centres are in design units around the frame centre, one pixel per unit at 200 x 200; a bar
    // from -100 to -65 is centred at -82.5.
    const QPointF barCentre(0, -82.5);
    const QPointF dotCentre(5, -85);
    QTest::newRow("bars at 0") << int(BusyIndicator::StyleRect) << 0 << barCentre;
    QTest::newRow("bars at 120") << int(BusyIndicator::StyleRect) << 4 << barCentre;
    QTest::newRow("dots at 0") << int(BusyIndicator::StyleEllipse) << 0 << dotCentre;
    QTest::newRow("dots at 330") << int(BusyIndicator::StyleEllipse) << 11 << dotCentre;
}

void tst_BusyIndicator::shapeAlphas()
{
    QFETCH(int, style);
    QFETCH(int, steps);
    QFETCH(QPointF, centre);
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.setIndicatorStyle(static_cast<BusyIndicator::IndicatorStyle>(style));
    indicator.resize(200, 200);
    step(indicator, steps);
    const QImage image = renderIndicator(indicator);

    // Shape k sits k steps clockwise after the head and has k/12 of full alpha, so k = 1 gives 21,
    // k = 6 gives 128 and k = 11 gives 234, while the head itself is fully opaque.
    for (int k = 0; k < 12; ++k) {
        // Clockwise on the screen, y pointing down.
        const qreal turn = qDegreesToRadians(qreal(30 * (steps + k)));
        // The centre is rotated by turn with the usual rotation matrix, moved to the origin (100,
        // 100) and floored to the pixel that contains it.
        const QPoint pixel(qFloor(100 + centre.x() * qCos(turn) - centre.y() * qSin(turn)),
                           qFloor(100 + centre.x() * qSin(turn) + centre.y() * qCos(turn)));
        const QColor color = image.pixelColor(pixel);
        const int expected = k == 0 ? 255 : qRound(k * 255.0 / 12);
        QVERIFY2(qAbs(color.alpha() - expected) <= 2,
                 qPrintable(QStringLiteral("shape %1 at (%2, %3): alpha %4, expected %5")
                                .arg(k)
                                .arg(pixel.x())
                                .arg(pixel.y())
                                .arg(color.alpha())
                                .arg(expected)));
        // Only the head is checked for its exact colour; the other shapes are checked for alpha
        // only.
        if (k == 0)
            QCOMPARE(color, ink);
    }
}

// The dot's box starts at -10, not -15: the head dot at the top is centred on (5, -85).
void tst_BusyIndicator::dotBox()
{
    BusyIndicator indicator;
    indicator.setColor(Qt::black);
    indicator.setIndicatorStyle(BusyIndicator::StyleEllipse);
    indicator.resize(200, 200);
    const QImage image = renderIndicator(indicator);
    // At 200 x 200 row 15 runs through the head dot's centre at (105, 15). x 91 and 118 are inside
    // it and x 88 and 122 outside, which fits a box from -10 to 20 in x.
    QCOMPARE(qAlpha(image.pixel(88, 15)), 0);
    QCOMPARE(qAlpha(image.pixel(91, 15)), 255);
    QCOMPARE(qAlpha(image.pixel(118, 15)), 255);
    QCOMPARE(qAlpha(image.pixel(122, 15)), 0);
}

void tst_BusyIndicator::ringGradient_data()
{
    // The head starts at 3 o'clock and moves 30 degrees clockwise per step, so 3 steps put it at 6
    // o'clock on a y-down screen.
    QTest::addColumn<int>("steps");
    QTest::newRow("head at 3 o'clock") << 0;
    QTest::newRow("head at 6 o'clock") << 3;
    QTest::newRow("head at 210 degrees") << 7;
}

// The ring is brightest at the head and fades counter-clockwise to nothing 72 degrees clockwise
// ahead of it, from where it brightens again up to the head; inside the ring nothing is drawn.
void tst_BusyIndicator::ringGradient()
{
    QFETCH(int, steps);
    BusyIndicator indicator;
    indicator.setColor(Qt::black);
    indicator.resize(200, 200);
    step(indicator, steps);
    const QImage image = renderIndicator(indicator);
    // degreesClockwise is measured from the head; with y pointing down, positive angles go
    // clockwise on screen.
    const auto alphaAt = [&image, steps](int degreesClockwise, qreal radius) {
        const qreal turn = qDegreesToRadians(qreal(30 * steps + degreesClockwise));
        return qAlpha(
            image.pixel(qFloor(100 + radius * qCos(turn)), qFloor(100 + radius * qSin(turn))));
    };

    // Along the middle of the ring, then across it at the head: 30 units wide around radius 85,
    // from 70 out to the border of the frame.
    const struct
    {
        int degrees;
        qreal radius;
        int alpha;
    } points[]
        = { { 0, 85, 255 }, { 72, 85, 0 },  { -90, 85, 175 }, { 180, 85, 96 }, { 36, 85, 128 },
            { 0, 98, 255 }, { 0, 73, 255 }, { 0, 67, 0 },     { 0, 0, 0 } };
    // Alpha falls from 255 at the head to 0 at 72 degrees, so 36 gives about 128. It then rises
    // over the remaining 288 degrees: 180 gives (180 - 72) / 288 x 255 = 96 and -90, that is 270,
    // gives 175. The tolerance of 8 absorbs antialiasing.
    for (const auto &point : points) {
        const int alpha = alphaAt(point.degrees, point.radius);
        QVERIFY2(qAbs(alpha - point.alpha) <= 8,
                 qPrintable(QStringLiteral("%1 degrees, radius %2: alpha %3, expected %4")
                                .arg(point.degrees)
                                .arg(point.radius)
                                .arg(alpha)
                                .arg(point.alpha)));
    }
}

// Styles appear in keys as StyleRect 0, StyleEllipse 1 and StyleArc 2. Alpha leads the colour
// part, so red at alpha 128 is written #80ff0000.
void tst_BusyIndicator::cacheKey_data()
{
    QTest::addColumn<bool>("derived");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("style");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("key");
    QTest::newRow("arc at 120") << false << QSize(30, 30) << 4 << int(BusyIndicator::StyleArc)
                                << QColor(Qt::black)
                                << QStringLiteral("BusyIndicator:30:30:120:2:#ff000000");
    QTest::newRow("bars, wide") << false << QSize(100, 40) << 0 << int(BusyIndicator::StyleRect)
                                << QColor(255, 0, 0, 128)
                                << QStringLiteral("BusyIndicator:100:40:0:0:#80ff0000");
    QTest::newRow("dots at 330") << false << QSize(20, 25) << 11 << int(BusyIndicator::StyleEllipse)
                                 << QColor(1, 2, 3)
                                 << QStringLiteral("BusyIndicator:20:25:330:1:#ff010203");
    QTest::newRow("subclass") << true << QSize(30, 30) << 1 << int(BusyIndicator::StyleArc)
                              << QColor(Qt::white)
                              << QStringLiteral("DerivedIndicator:30:30:30:2:#ffffffff");
}

void tst_BusyIndicator::cacheKey()
{
    QFETCH(bool, derived);
    QFETCH(QSize, size);
    QFETCH(int, steps);
    QFETCH(int, style);
    QFETCH(QColor, color);
    QFETCH(QString, key);
    // The subclass writes its own class name into the key, so its frames never share cache entries
    // with BusyIndicator's.
    QScopedPointer<BusyIndicator> indicator(derived ? new DerivedIndicator : new BusyIndicator);
    indicator->setColor(color);
    indicator->setIndicatorStyle(static_cast<BusyIndicator::IndicatorStyle>(style));
    indicator->resize(size);
    step(*indicator, steps);
    renderIndicator(*indicator);

    QPixmap frame;
    QVERIFY(QPixmapCache::find(key, &frame));
    // The cached frame is the square of the shorter side: 20 x 25 gives 20 x 20.
    const int side = qMin(size.width(), size.height());
    QCOMPARE(frame.size(), QSize(side, side));
}

// A frame already in the cache is copied as it is, not drawn again.
void tst_BusyIndicator::secondPaintFromCache()
{
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.resize(30, 30);
    const QImage first = renderIndicator(indicator);
    const QString key = keyFor(indicator, 0, ink);
    QPixmap frame;
    QVERIFY(QPixmapCache::find(key, &frame));
    // Painting again with the frame already cached must give the same picture.
    QCOMPARE(renderIndicator(indicator), first);

    // Swapping a plain green pixmap in under the same key shows that the next paint copies the
    // cached frame: a newly drawn frame would not be green at the corner and centre.
    QPixmap marker(30, 30);
    marker.fill(Qt::green);
    QVERIFY(QPixmapCache::insert(key, marker));
    const QImage second = renderIndicator(indicator);
    QCOMPARE(second.pixelColor(0, 0), QColor(Qt::green));
    QCOMPARE(second.pixelColor(15, 15), QColor(Qt::green));
}

void tst_BusyIndicator::newColourRendersAnew()
{
    BusyIndicator indicator;
    indicator.setColor(ink);
    indicator.setIndicatorStyle(BusyIndicator::StyleRect);
    indicator.resize(200, 200);
    QCOMPARE(renderIndicator(indicator).pixelColor(100, 17), ink);

    // The colour is part of the key, so the new colour misses the cache and a new frame is drawn
    // instead of reusing the ink one.
    indicator.setColor(Qt::red);
    QCOMPARE(renderIndicator(indicator).pixelColor(100, 17), QColor(Qt::red));
}

void tst_BusyIndicator::unknownStyleIsTransparent()
{
    BusyIndicator indicator;
    indicator.setColor(ink);
    // Style 7 matches none of the styles. Nothing is drawn, yet an empty frame is still stored
    // under the 0-degree key.
    indicator.setIndicatorStyle(static_cast<BusyIndicator::IndicatorStyle>(7));
    indicator.resize(30, 30);
    const QImage image = renderIndicator(indicator);
    QVERIFY(transparentOutside(image, QRect()));
    QPixmap frame;
    QVERIFY(QPixmapCache::find(keyFor(indicator, 0, ink), &frame));
}

QTEST_MAIN(tst_BusyIndicator)
#include "tst_busyindicator.moc"
