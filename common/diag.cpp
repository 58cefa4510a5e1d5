#include "diag.h"

namespace diag {

QDebug operator<<(QDebug dbg, const Quoted &value)
{
    QDebugStateSaver saver(dbg);
    dbg.noquote() << QLatin1Char('"') + value.text + QLatin1Char('"');
    return dbg;
}

} // namespace diag
