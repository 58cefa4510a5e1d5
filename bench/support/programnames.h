// The names that fix where the program keeps its settings, as main() sets them.
#pragma once

#include <QCoreApplication>
#include <QString>

inline void setProgramNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KESTOV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestov.example"));
    QCoreApplication::setApplicationName(QStringLiteral("KESTOV Internet"));
}
