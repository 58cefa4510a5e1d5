// One benchmark figure: the cost of one item in the best round.
#pragma once

#include <QtGlobal>

// The best round, so that a pause of a busy machine does not count.
struct Figure
{
    double best = 0;
    void add(qint64 nanoseconds, int count)
    {
        const double each = double(nanoseconds) / count;
        best = best > 0 ? qMin(best, each) : each;
    }
};
