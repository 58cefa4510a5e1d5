// Feeds the stream framer with fuzzer-chosen chunks and checks every step against a plain
// byte-at-a-time reading of the same stream.
//
// Input: the first byte picks the document size limit; then, repeatedly, one byte gives the
// length of the next chunk and that many bytes follow (255 instead starts a fresh stream).
#include "streamframer.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Event
{
    bool oversized;
    QByteArray bytes;

    bool operator==(const Event &other) const
    {
        return oversized == other.oversized && bytes == other.bytes;
    }
};

class Reference
{
public:
    explicit Reference(int limit) : limit(limit) { }

    void put(char byte, std::vector<Event> &events)
    {
        if (byte == 4) {
            if (!dropping)
                events.push_back(Event { false, buffer });
            buffer.clear();
            dropping = false;
        } else if (byte != 10 && !dropping) {
            if (buffer.size() == limit) {
                buffer.clear();
                dropping = true;
                events.push_back(Event { true, QByteArray() });
            } else {
                buffer.append(byte);
            }
        }
    }

    void reset()
    {
        buffer.clear();
        dropping = false;
    }

    QByteArray buffer;
    const int limit;
    bool dropping = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Small limits, so that oversized documents are common; 0 keeps the real one.
    const int limit = data[0] == 0 ? StreamFramer::maxDocumentSize : data[0] % 48;
    StreamFramer framer(limit);
    Reference reference(limit);
    std::vector<Event> framed;
    std::vector<Event> expected;
    const StreamFramer::Sink sink = [&framed](StreamFramer::Event event, const QByteArray &bytes) {
        framed.push_back(Event { event == StreamFramer::Event::Oversized, bytes });
    };

    size_t at = 1;
    while (at < size) {
        const uint8_t length = data[at++];
        if (length == 255) {
            framer.reset();
            reference.reset();
            continue;
        }
        const size_t take = std::min<size_t>(length, size - at);
        const char *chunk = reinterpret_cast<const char *>(data + at);
        framer.feed(chunk, static_cast<qint64>(take), sink);
        for (size_t i = 0; i < take; ++i)
            reference.put(chunk[i], expected);
        at += take;

        if (framed != expected || framer.pending() != reference.buffer
            || framer.isDropping() != reference.dropping || framer.pending().size() > limit)
            std::abort();
    }
    return 0;
}
