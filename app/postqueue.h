// Posts on their way to the results site: a few on the wire, the others waiting in arrival order
// within a memory bound, so that a site that does not answer cannot make the program grow.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>

class PostQueue
{
public:
    struct Post
    {
        QString url;
        QByteArray body;
    };

    // What the network manager opens to one host; more would wait inside it, out of our sight,
    // with their transfer time running.
    static constexpr int maxOnWire = 6;
    // Enough for a scoring server that sends tens of thousands of documents at once to a site
    // that takes them more slowly, and for hours of a competition's documents while the site
    // does not answer.
    static constexpr qint64 maxWaitingBytes = 256 * 1024 * 1024;

    // Sends one post and returns what carries it until it ends.
    using Start = std::function<QObject *(const Post &)>;

    explicit PostQueue(qint64 waitingBound = maxWaitingBytes, int wireBound = maxOnWire);

    // Applies to the posts added from now on.
    void setWaitingBound(qint64 limit) { waitingBound = limit; }

    // Queues a post behind the others. Returns the waiting posts dropped, oldest first, to keep
    // within the bound; a post that can go on the wire at once is never dropped.
    QList<Post> add(Post post);
    // Puts the waiting posts on the wire, oldest first, while there is room for them.
    void sendWaiting(const Start &start);
    // Takes a post off the wire, whatever its outcome; false when it was not on it.
    bool ended(const QObject *carrier);

    // What carries each post on the wire, in the order they were sent.
    const QVector<QPointer<QObject>> &wire() const { return onWireList; }
    int onWire() const { return onWireList.size(); }
    int waiting() const { return int(queue.size()); }
    qint64 waitingBytes() const { return bytes; }

private:
    static qint64 costOf(const Post &post);

    std::deque<Post> queue;
    QVector<QPointer<QObject>> onWireList;
    qint64 bytes = 0;
    qint64 waitingBound;
    int wireBound;
};
