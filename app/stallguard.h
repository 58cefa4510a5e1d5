// Gives up a post on the wire once no byte of it has moved for a while, since a site that takes a
// request and never answers would otherwise hold it, and its connection, forever.
#pragma once

#include <QObject>
#include <QPointer>

class QNetworkReply;

class StallGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultIdleMs = 60000;

    explicit StallGuard(QObject *parent = nullptr);

    void setIdleInterval(int ms) { idleMs = ms; }
    int idleInterval() const { return idleMs; }

    // Starts watching a reply that has just been handed to the network manager.
    void watch(QNetworkReply *reply);
    // True when the guard ended this reply: it carries no answer, whatever it had received.
    static bool gaveUp(const QNetworkReply *reply);
    // True while the guard's abort() of this reply runs: the reply reports its end from inside
    // it, before the network manager has let go of its connection.
    bool isEnding(const QNetworkReply *reply) const { return reply && reply == ending; }

private:
    void giveUp(QNetworkReply *reply);

    int idleMs = defaultIdleMs;
    QPointer<QNetworkReply> ending;
};
