#pragma once

#include "sources/NetlinkDump.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>
#include <functional>

#include <linux/netlink.h>

namespace tarnivelo::sources {

// The walking of netlink messages and their attributes that every answer's parser shares.

template <typename T> T readAt(QByteArrayView bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

inline qsizetype alignedLength(qsizetype length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~qsizetype(NLMSG_ALIGNTO - 1);
}

// Calls `take` for each attribute of a message body, with its type (flags masked off) and payload. False when
// an attribute's length runs past the body.
bool forEachAttribute(QByteArrayView body, const std::function<void(quint16, QByteArrayView)>& take);

// Appends one attribute with its payload, padded to the alignment netlink wants.
void appendAttribute(QByteArray& message, quint16 type, QByteArrayView payload);
// Writes the request's own size into its header, once every attribute is in.
void setLength(QByteArray& request);

struct MessageWalk {
    // The answer to a single request: its one message of the wanted type ends it, and a refusal because there
    // is no such interface is an answer too.
    bool singleAnswer = false;
    // With singleAnswer: any refusal is an answer (a route lookup the kernel cannot route), not a failure.
    bool refusalAnswers = false;
    bool* filtered = nullptr;
};

// Walks the messages, handing each message of `wanted` type its body (the part after the netlink header).
// `take` returns false for a body that cannot be read.
DumpStatus forEachMessage(QByteArrayView bytes, quint16 wanted, const std::function<bool(QByteArrayView)>& take,
                          const MessageWalk& walk = {});

} // namespace tarnivelo::sources
