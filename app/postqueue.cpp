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
    const auto freeOnWire = std::size_t(qMax(0, wireBound - wire));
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

bool PostQueue::takeNext(Post *post)
{
    if (wire >= wireBound || queue.empty())
        return false;
    bytes -= costOf(queue.front());
    *post = std::move(queue.front());
    queue.pop_front();
    ++wire;
    return true;
}

void PostQueue::ended()
{
    if (wire > 0)
        --wire;
}
