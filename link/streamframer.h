// Cuts the scoring server's byte stream into documents: each one ends with byte 4, line feeds are
// dropped wherever they stand. Knows nothing about sockets or JSON.
#pragma once

#include <QByteArray>

#include <functional>

class StreamFramer
{
public:
    // Far above any real ranking document; it keeps a stream that
    // never sends an end byte from eating the memory.
    static constexpr int maxDocumentSize = 64 * 1024 * 1024;

    enum class Event {
        // An end byte closed a document; the bytes are handed over.
        Document,
        // The document outgrew the limit; its bytes are dropped up to the next end byte.
        Oversized,
    };
    // Called in stream order; bytes is empty for Oversized. The sink must not feed or reset the
    // framer that calls it.
    using Sink = std::function<void(Event event, const QByteArray &bytes)>;

    explicit StreamFramer(int limit = maxDocumentSize);

    void feed(const char *data, qint64 size, const Sink &sink);
    void feed(const QByteArray &chunk, const Sink &sink)
    {
        feed(chunk.constData(), chunk.size(), sink);
    }

    // Forgets the unfinished document, for a fresh stream.
    void reset();

    // The bytes of the unfinished document.
    const QByteArray &pending() const { return buffer; }
    bool isDropping() const { return dropping; }
    int limit() const { return maxSize; }

private:
    void append(const char *from, const char *to, const Sink &sink);
    void finishDocument(const Sink &sink);
    void release();

    QByteArray buffer;
    int maxSize;
    bool dropping = false;
};
