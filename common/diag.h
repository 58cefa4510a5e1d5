// Composition of diagnostic messages on the toolkit's debug and critical streams.
//
// Items are streamed as usual: the stream adds one blank after each item and drops the last one;
// fixed texts (const char *) are written unchanged, integers in decimal, booleans as true/false.
// Text values computed at run time go through diag::quoted(), which writes them between two
// double quotes with nothing inside escaped (QDebug's own quoting escapes since Qt 5.14).
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>

namespace diag {

struct Quoted
{
    QString text;
};

inline Quoted quoted(const QString &text)
{
    return Quoted{text};
}

inline Quoted quoted(const QByteArray &bytes)
{
    return Quoted{QString::fromUtf8(bytes)};
}

QDebug operator<<(QDebug dbg, const Quoted &value);

} // namespace diag
