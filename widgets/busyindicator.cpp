#include "busyindicator.h"

#include <QBrush>
#include <QConicalGradient>
#include <QPainter>
#include <QPen>
#include <QPixmapCache>
#include <QRectF>

namespace {

// Twelve shapes around the centre: the head at the current angle in the full colour, then
// clockwise with alphas 1/12 to 11/12, so that seen from the head the tail fades behind it.
template<typename DrawShape>
void drawWheel(QPainter &painter, const QColor &fillColor, int angle, DrawShape drawShape)
{
    QColor color = fillColor;
    QBrush brush(color);
    painter.setPen(Qt::NoPen);
    painter.rotate(angle);
    float alpha = 0.0f;
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(brush);
        drawShape();
        painter.rotate(30);
        alpha += 30.0f;
        color.setAlphaF(alpha / 360.0f);
        brush.setColor(color);
    }
}

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), angle(0), currentStyle(StyleArc)
{
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    fillColor = palette().color(QPalette::WindowText);

    timer.setInterval(50);
    connect(&timer, &QTimer::timeout, this, &BusyIndicator::rotate);
}

BusyIndicator::~BusyIndicator() = default;

void BusyIndicator::start()
{
    timer.start();
}

void BusyIndicator::stop()
{
    timer.stop();
}

void BusyIndicator::setIndicatorStyle(IndicatorStyle style)
{
    currentStyle = style;
    update();
}

BusyIndicator::IndicatorStyle BusyIndicator::indicatorStyle() const
{
    return currentStyle;
}

void BusyIndicator::setColor(QColor color)
{
    fillColor = color;
}

QSize BusyIndicator::sizeHint() const
{
    return QSize(30, 30);
}

QSize BusyIndicator::minimumSizeHint() const
{
    return QSize(20, 20);
}

void BusyIndicator::rotate()
{
    angle = (angle + 30) % 360;
    update();
}

// The colour is part of the key: without it a frame cached before setColor(), or by an
// indicator of another colour, would keep showing the old colour.
QString BusyIndicator::cacheKey() const
{
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(QLatin1String(metaObject()->className()), QString::number(width()),
             QString::number(height()), QString::number(angle),
             QString::number(static_cast<int>(currentStyle)), fillColor.name(QColor::HexArgb));
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    const QString key = cacheKey();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    if (side <= 0)
        return;

    QPixmap frame;
    if (!QPixmapCache::find(key, &frame)) {
        frame = generatePixmap(side);
        // A frame too large for the cache is simply not kept; it is still drawn below.
        QPixmapCache::insert(key, frame);
    }

    // Whole pixels, so that the copy is not resampled.
    const int left = width() / 2 - side / 2;
    const int top = height() / 2 - side / 2;
    painter.translate(left, top);
    painter.drawPixmap(0, 0, side, side, frame);
}

QPixmap BusyIndicator::generatePixmap(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(QColor(255, 255, 255, 0));

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on 200 x 200 units around the centre.
    const int centre = side / 2;
    painter.translate(centre, centre);
    painter.scale(side / 200.0, side / 200.0);

    switch (currentStyle) {
    case StyleRect:
        drawRectStyle(painter);
        break;
    case StyleEllipse:
        drawEllipseStyle(painter);
        break;
    case StyleArc:
        drawArcStyle(painter);
        break;
    }

    painter.end();
    return pixmap;
}

void BusyIndicator::drawRectStyle(QPainter &painter)
{
    const QRectF bar(-8, -100, 16, 35);
    drawWheel(painter, fillColor, angle, [&painter, &bar] { painter.drawRect(bar); });
}

void BusyIndicator::drawEllipseStyle(QPainter &painter)
{
    const QRectF dot(-10, -100, 30, 30);
    drawWheel(painter, fillColor, angle, [&painter, &dot] { painter.drawEllipse(dot); });
}

void BusyIndicator::drawArcStyle(QPainter &painter)
{
    QColor color = fillColor;
    // Gradient angles run counter-clockwise, the indicator turns clockwise.
    QConicalGradient gradient(0, 0, -angle);
    gradient.setColorAt(0.0, color);
    color.setAlpha(0);
    gradient.setColorAt(0.8, color);
    color.setAlpha(255);
    gradient.setColorAt(1.0, color);

    QPen pen;
    pen.setWidth(30);
    pen.setBrush(QBrush(gradient));
    painter.setPen(pen);
    painter.drawArc(QRectF(-85, -85, 170, 170), 0, 5760);
}
