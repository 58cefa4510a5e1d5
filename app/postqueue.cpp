/*
 * Keeps posts in arrival order and counts the bytes of the waiting ones only. add() charges a
 * post's cost and drops the oldest waiting posts past the bound, sendWaiting() hands posts to the
 * caller's start function while wire slots are free, and ended() frees a slot.
 */
#include "postqueue.h"

#include <utility>

PostQueue::PostQueue(qint64 waitingBoundBytes, int wireBoundPosts)
    : waitingBound(waitingBoundBytes), wireBound(wireBoundPosts)
{
}

qint64 PostQueue::costOf(const Post &post)
{
    // The texts and what a list entry costs beside them.
    return post.body.size() + post.url.size() * qint64(sizeof(QChar)) + 64;
}

QList<PostQueue::Post> PostQueue::add(Post post)
{
    // How many queued posts sendWaiting could start now, never negative; e.g. a bound of 6 with 4
    // on the wire gives 2, and the loop below never cuts the queue below 2.
    const auto freeOnWire = std::size_t(qMax(0, wireBound - onWire()));
    // A body that waits keeps no spare room from its making.
    if (queue.size() >= freeOnWire)
        post.body.squeeze();
    bytes += costOf(post);
    queue.push_back(std::move(post));

    QList<Post> dropped;
    while (bytes > waitingBound && queue.size() > freeOnWire) {
        bytes -= costOf(queue.front());
        dropped.append(std::move(queue.front()));
        queue.pop_front();
    }
    return dropped;
}

void PostQueue::sendWaiting(const Start &start)
{
    while (onWire() < wireBound && !queue.empty()) {
        const Post next = std::move(queue.front());
        queue.pop_front();
        bytes -= costOf(next);
        onWireList.append(start(next));
    }
}

bool PostQueue::ended(const QObject *carrier)
{
    for (int i = 0; i < onWireList.size(); ++i) {
        if (onWireList.at(i) == carrier) {
            onWireList.remove(i);
            return true;
        }
    }
    return false;
}
