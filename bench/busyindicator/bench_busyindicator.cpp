// Paints a running 30 x 30 indicator with its frames cached and with every frame rendered anew,
// and prints the cost of a cached paint as a fraction of a rendered one. The limit of a fifth
// holds for the default ring; the bars and dots are shown for comparison: they render so fast
// that the fixed cost of a paint weighs more.
#include "busyindicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QPixmapCache>
#include <QTextStream>
#include <algorithm>

namespace {

const int framesPerRound = 1200;
const int rounds = 7;

// Nanoseconds per paint, the best of several rounds so that a stray pause of the machine does
// not count.
double paintCost(BusyIndicator &indicator, QImage &target)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int frame = 0; frame < framesPerRound; ++frame) {
            QMetaObject::invokeMethod(&indicator, "rotate", Qt::DirectConnection);
            indicator.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const double cost = double(clock.nsecsElapsed()) / framesPerRound;
        best = round == 0 ? cost : std::min(best, cost);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    QImage target(30, 30, QImage::Format_ARGB32_Premultiplied);
    int failures = 0;
    const struct
    {
        BusyIndicator::IndicatorStyle style;
        const char *name;
    } styles[] = { { BusyIndicator::StyleArc, "arc" },
                   { BusyIndicator::StyleRect, "bars" },
                   { BusyIndicator::StyleEllipse, "dots" } };

    for (const auto &entry : styles) {
        BusyIndicator indicator;
        indicator.setIndicatorStyle(entry.style);
        indicator.resize(30, 30);

        // A cache too small for one frame makes every paint render its frame.
        QPixmapCache::clear();
        QPixmapCache::setCacheLimit(0);
        const double rendered = paintCost(indicator, target);

        QPixmapCache::setCacheLimit(10240);
        const double cached = paintCost(indicator, target);

        const double ratio = cached / rendered;
        out << entry.name << ": rendered " << qRound(rendered) << " ns, cached " << qRound(cached)
            << " ns per paint, ratio " << QString::number(ratio, 'f', 3);
        if (entry.style == BusyIndicator::StyleArc) {
            const bool ok = ratio <= 0.2;
            failures += ok ? 0 : 1;
            out << " (limit 0.200: " << (ok ? "ok" : "TOO SLOW") << ')';
        }
        out << '\n';
    }
    return failures == 0 ? 0 : 1;
}
