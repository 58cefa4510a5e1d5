#include "streamframer.h"

#include <algorithm>
#include <cstring>

namespace {

const char endByte = 4;
const char lineFeed = 10;
// Memory kept from one document for the next: a fresh allocation for every document makes the
// parser measurably slower, and a rare huge document should not hold its memory for good.
const int initialCapacity = 64 * 1024;
const int retainedCapacity = 4 * 1024 * 1024;

const char *find(const char *from, const char *end, char byte)
{
    const void *hit = std::memchr(from, byte, static_cast<size_t>(end - from));
    return hit ? static_cast<const char *>(hit) : end;
}

// Copies [from, to) to out, leaving out line feeds, and returns the end of the copy. Pretty-printed
// documents have a line feed every few bytes, so this goes eight bytes at a time where it can.
// May write one byte past the returned end, never past out + (to - from) - line feeds + 1.
char *copyWithoutLineFeeds(const char *from, const char *to, char *out)
{
    const quint64 ones = 0x0101010101010101ULL;
    const quint64 lineFeeds = ones * static_cast<quint64>(lineFeed);
    const quint64 highBits = ones << 7;
    while (to - from >= 8) {
        quint64 word;
        std::memcpy(&word, from, sizeof word);
        const quint64 x = word ^ lineFeeds;
        if (((x - ones) & ~x & highBits) == 0) {
            std::memcpy(out, &word, sizeof word);
            out += sizeof word;
            from += sizeof word;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            *out = from[i];
            out += from[i] != lineFeed;
        }
        from += 8;
    }
    for (; from < to; ++from) {
        *out = *from;
        out += *from != lineFeed;
    }
    return out;
}

} // namespace

StreamFramer::StreamFramer(int limit) : maxSize(limit)
{
    buffer.reserve(initialCapacity);
}

void StreamFramer::feed(const char *data, qint64 size, const Sink &sink)
{
    if (size <= 0)
        return;
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        const char *stop = find(p, end, endByte);
        append(p, stop, sink);
        if (stop == end)
            break;
        finishDocument(sink);
        p = stop + 1;
    }
}

void StreamFramer::reset()
{
    release();
    dropping = false;
}

void StreamFramer::release()
{
    buffer = QByteArray();
    buffer.reserve(initialCapacity);
}

void StreamFramer::append(const char *from, const char *to, const Sink &sink)
{
    if (dropping || from == to)
        return;
    const int old = buffer.size();
    qint64 room = to - from;
    // Line feeds are counted only near the limit, so a large chunk of them is no false alarm.
    if (room > maxSize - old) {
        room -= std::count(from, to, lineFeed);
        if (room > maxSize - old) {
            release();
            dropping = true;
            sink(Event::Oversized, QByteArray());
            return;
        }
    }
    // The byte that copyWithoutLineFeeds may write past its end lands on the terminating zero
    // that QByteArray always keeps, and resize() writes that again.
    buffer.resize(old + static_cast<int>(room));
    char *out = buffer.data() + old;
    const char *lineFeedAt = find(from, to, lineFeed);
    const auto head = static_cast<size_t>(lineFeedAt - from);
    std::memcpy(out, from, head);
    out += head;
    if (lineFeedAt != to)
        out = copyWithoutLineFeeds(lineFeedAt + 1, to, out);
    buffer.resize(static_cast<int>(out - buffer.constData()));
}

void StreamFramer::finishDocument(const Sink &sink)
{
    if (dropping) {
        // This end byte closes the document that was too large.
        dropping = false;
        return;
    }
    sink(Event::Document, buffer);
    if (buffer.capacity() > retainedCapacity)
        release();
    else
        buffer.resize(0);
}
