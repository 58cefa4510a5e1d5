// A small turning wheel or ring that shows that work is under way.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class QPainter;

class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    enum IndicatorStyle : int { StyleRect = 0, StyleEllipse = 1, StyleArc = 2 };

    explicit BusyIndicator(QWidget *parent = nullptr);
    ~BusyIndicator() override;

    void start();
    void stop();

    void setIndicatorStyle(IndicatorStyle style);
    IndicatorStyle indicatorStyle() const;
    // Does not repaint; the new colour appears with the next frame, which comes on the next timer
    // tick while running.
    void setColor(QColor color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    // Timer slot every 50 ms: steps angle by 30 degrees and wraps 330 back to 0, so one full turn
    // takes 600 ms.
    void rotate();

private:
    QString cacheKey() const;
    QPixmap generatePixmap(int side);
    void drawRectStyle(QPainter &painter);
    void drawEllipseStyle(QPainter &painter);
    void drawArcStyle(QPainter &painter);

    QTimer timer;
    // Degrees in steps of 30 from 0 to 330, and part of the cache key, so each size, style and
    // colour caches at most twelve frames.
    int angle;
    IndicatorStyle currentStyle;
    QColor fillColor;
};
