#include "diag.h"

namespace diag {

QDebug operator<<(QDebug dbg, const Quoted &value)
{
    // Three pieces without blanks between them rather than one joined copy: documents are long.
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << QLatin1Char('"') << value.text << QLatin1Char('"');
    return dbg;
}

} // namespace diag
