#include "sources/NetlinkDump.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

namespace {

constexpr qsizetype MaxDescriptionBytes = 256;

template <typename T> T readAt(QByteArrayView bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

qsizetype alignedLength(qsizetype length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~qsizetype(NLMSG_ALIGNTO - 1);
}

// Calls `take` for each attribute of a message body, with its type (flags masked off) and payload. False when
// an attribute's length runs past the body.
bool forEachAttribute(QByteArrayView body, const std::function<void(quint16, QByteArrayView)>& take)
{
    qsizetype offset = 0;
    while (body.size() - offset >= qsizetype(sizeof(rtattr))) {
        const auto attribute = readAt<rtattr>(body, offset);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > body.size() - offset) {
            return false;
        }
        const qsizetype header = alignedLength(sizeof(rtattr));
        take(attribute.rta_type & NLA_TYPE_MASK, body.sliced(offset + header, attribute.rta_len - header));
        offset += alignedLength(attribute.rta_len);
    }
    return true;
}

// Walks the messages, handing each message of `wanted` type its body (the part after the netlink header).
// `take` returns false for a body that cannot be read.
DumpStatus forEachMessage(QByteArrayView bytes, quint16 wanted, const std::function<bool(QByteArrayView)>& take)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < qsizetype(sizeof(nlmsghdr))) {
            return DumpStatus::Failed;
        }
        const auto header = readAt<nlmsghdr>(bytes, offset);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > quint64(bytes.size() - offset)) {
            return DumpStatus::Failed;
        }
        const qsizetype headerLength = alignedLength(sizeof(nlmsghdr));
        const QByteArrayView body =
            bytes.sliced(offset + headerLength, std::max<qsizetype>(0, qsizetype(header.nlmsg_len) - headerLength));
        switch (header.nlmsg_type) {
        case NLMSG_DONE:
            // The end of a dump carries the dump's own result; a negative one means it was cut short.
            if (body.size() >= qsizetype(sizeof(int)) && readAt<int>(body, 0) < 0) {
                return DumpStatus::Failed;
            }
            return DumpStatus::Done;
        case NLMSG_ERROR:
            // An error code of 0 is an acknowledgement, which a dump does not end with; anything else is a refusal.
            if (body.size() < qsizetype(sizeof(int)) || readAt<int>(body, 0) != 0) {
                return DumpStatus::Failed;
            }
            break;
        default:
            if (header.nlmsg_type == wanted && !take(body)) {
                return DumpStatus::Failed;
            }
            break;
        }
        offset += std::min<qsizetype>(alignedLength(header.nlmsg_len), bytes.size() - offset);
    }
    return DumpStatus::More;
}

} // namespace

QByteArray NetlinkDumpRequest(quint16 messageType, quint32 sequence, quint8 family)
{
    nlmsghdr header{};
    header.nlmsg_type = messageType;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = sequence;
    // Each table has its own request body; both start with the address family.
    QByteArray body;
    if (messageType == RTM_GETADDR) {
        ifaddrmsg address{};
        address.ifa_family = family;
        body = QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
    } else {
        ifinfomsg info{};
        info.ifi_family = family;
        body = QByteArray(reinterpret_cast<const char*>(&info), sizeof(info));
    }
    header.nlmsg_len = quint32(NLMSG_LENGTH(body.size()));
    QByteArray request(reinterpret_cast<const char*>(&header), sizeof(header));
    request.append(body);
    return request;
}

QString InterfaceDescription(QByteArrayView nameBytes)
{
    QByteArrayView name = nameBytes.first(std::min(nameBytes.size(), MaxDescriptionBytes));
    const qsizetype zero = name.indexOf('\0');
    if (zero >= 0) {
        name = name.first(zero);
    }
    auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    while (!name.isEmpty() && blankOrControl(name.front())) {
        name = name.sliced(1);
    }
    while (!name.isEmpty() && blankOrControl(name.back())) {
        name.chop(1);
    }
    return QString::fromUtf8(name);
}

DumpStatus ParseLinkDump(QByteArrayView bytes, InterfaceRows& rows)
{
    return forEachMessage(bytes, RTM_NEWLINK, [&rows](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(ifinfomsg))) {
            return false;
        }
        const auto info = readAt<ifinfomsg>(body, 0);
        InterfaceRow row;
        row.index = info.ifi_index;
        row.type = info.ifi_type;
        row.flags = info.ifi_flags;
        bool named = false;
        bool have64 = false;
        const bool wellFormed = forEachAttribute(
            body.sliced(std::min(body.size(), alignedLength(sizeof(ifinfomsg)))),
            [&](quint16 type, QByteArrayView payload) {
                if (type == IFLA_IFNAME) {
                    row.name = InterfaceDescription(payload);
                    named = true;
                } else if (type == IFLA_STATS64 &&
                           payload.size() >= qsizetype(offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64))) {
                    row.rxBytes = readAt<__u64>(payload, offsetof(rtnl_link_stats64, rx_bytes));
                    row.txBytes = readAt<__u64>(payload, offsetof(rtnl_link_stats64, tx_bytes));
                    have64 = true;
                } else if (type == IFLA_STATS && !have64 &&
                           payload.size() >= qsizetype(offsetof(rtnl_link_stats, tx_bytes) + sizeof(__u32))) {
                    row.rxBytes = readAt<__u32>(payload, offsetof(rtnl_link_stats, rx_bytes));
                    row.txBytes = readAt<__u32>(payload, offsetof(rtnl_link_stats, tx_bytes));
                }
            });
        if (!wellFormed) {
            return false;
        }
        if (named && !row.name.isEmpty()) {
            rows.push_back(std::move(row));
        }
        return true;
    });
}

DumpStatus ParseAddressDump(QByteArrayView bytes, std::vector<int>& ipv4Indexes)
{
    return forEachMessage(bytes, RTM_NEWADDR, [&ipv4Indexes](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(ifaddrmsg))) {
            return false;
        }
        const auto address = readAt<ifaddrmsg>(body, 0);
        if (address.ifa_family == AF_INET) {
            ipv4Indexes.push_back(int(address.ifa_index));
        }
        return true;
    });
}

} // namespace tarnivelo::sources
