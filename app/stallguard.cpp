#include "stallguard.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

const char givenUpProperty[] = "kestovGivenUp";

} // namespace

StallGuard::StallGuard(QObject *parent) : QObject(parent) {}

void StallGuard::watch(QNetworkReply *reply)
{
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleMs);
    // Restarted whenever bytes move either way.
    connect(reply, &QNetworkReply::uploadProgress, idle, QOverload<>::of(&QTimer::start));
    connect(reply, &QNetworkReply::downloadProgress, idle, QOverload<>::of(&QTimer::start));
    // A finished reply may wait behind a panel; it must not be given up meanwhile.
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    connect(idle, &QTimer::timeout, this, [this, reply] { giveUp(reply); });
    idle->start();
}

bool StallGuard::gaveUp(const QNetworkReply *reply)
{
    return reply->property(givenUpProperty).toBool();
}

void StallGuard::giveUp(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    reply->setProperty(givenUpProperty, true);
    ending = reply;
    reply->abort();
    ending = nullptr;
}
