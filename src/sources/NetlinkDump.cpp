/*
 * Builds route netlink requests, runs them over a transport and turns the answers into interface
 * rows and addresses. RunNetlinkRequest stamps each request with a fresh sequence number and hands
 * the datagrams that carry it to a parse callback, whose DumpStatus decides whether to read on,
 * stop or ask again. The parsers share two walkers: forEachMessage splits a datagram into messages
 * and forEachAttribute splits a body into attributes. Results are appended to the caller's
 * containers as they are read, so a restart has to empty them before the next attempt.
 */
#include "sources/NetlinkDump.h"

#include "sources/NetlinkMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>

#include <linux/if.h> // IFNAMSIZ, and before if_tunnel.h, which needs it
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/if_tunnel.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

namespace {

constexpr qsizetype MaxDescriptionBytes = 256;

} // namespace

bool forEachAttribute(QByteArrayView body, const std::function<void(quint16, QByteArrayView)>& take)
{
    qsizetype offset = 0;
    // Fewer than 4 bytes left over are taken as padding, not as an error. The size is cast to a
    // signed type because offset may step past the end after an unpadded last attribute, and the
    // negative remainder must end the loop.
    while (body.size() - offset >= qsizetype(sizeof(rtattr))) {
        const auto attribute = readAt<rtattr>(body, offset);
        // rta_len counts its own 4-byte header, so a smaller value is malformed; a length of 0
        // would also keep offset from ever advancing.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > body.size() - offset) {
            return false;
        }
        const qsizetype header = alignedLength(sizeof(rtattr));
        // The payload is a view into body, not a copy, so it is valid only as long as the
        // datagram's bytes are.
        take(attribute.rta_type & NLA_TYPE_MASK, body.sliced(offset + header, attribute.rta_len - header));
        // The length leaves out the padding: an rta_len of 9 holds 5 payload bytes, and the next
        // attribute starts 12 bytes on.
        offset += alignedLength(attribute.rta_len);
    }
    return true;
}

// Stops at the first message that settles the outcome. What take has already appended by then
// stays with the caller, whatever the status.
DumpStatus forEachMessage(QByteArrayView bytes, quint16 wanted, const std::function<bool(QByteArrayView)>& take,
                          const MessageWalk& walk)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < qsizetype(sizeof(nlmsghdr))) {
            return DumpStatus::Failed;
        }
        const auto header = readAt<nlmsghdr>(bytes, offset);
        // nlmsg_len includes the 16-byte header; accepting 0 would make the loop read the same
        // message for ever.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > quint64(bytes.size() - offset)) {
            return DumpStatus::Failed;
        }
        // An interface added or removed while the kernel walked its table: the dump may lack one that exists,
        // which would look like a connection gone for a tick.
        if (header.nlmsg_flags & NLM_F_DUMP_INTR) {
            return DumpStatus::Interrupted;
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
            // A closing message whose body is too short to hold a result counts as success.
            return DumpStatus::Done;
        case NLMSG_ERROR: {
            // An error code of 0 is an acknowledgement, which a dump does not end with; anything else is a refusal.
            if (body.size() < qsizetype(sizeof(int))) {
                return DumpStatus::Failed;
            }
            const int code = readAt<int>(body, 0);
            // For a single request -ENODEV ends the walk as Done with nothing taken; in a dump the
            // same code is a failure. refusalAnswers widens this to every negative code, and has
            // no effect without singleAnswer.
            if (walk.singleAnswer && (code == -ENODEV || (walk.refusalAnswers && code < 0))) {
                return DumpStatus::Done;
            }
            if (code != 0) {
                return DumpStatus::Failed;
            }
            break;
        }
        default:
            if (header.nlmsg_type == wanted) {
                if (!take(body)) {
                    return DumpStatus::Failed;
                }
                // The flag is only ever set here, never cleared, so it gathers over the datagrams
                // of a dump and must start out false.
                if (walk.filtered != nullptr && (header.nlmsg_flags & NLM_F_DUMP_FILTERED)) {
                    *walk.filtered = true;
                }
                // A single reply is not followed by NLMSG_DONE; returning More would leave
                // RunNetlinkRequest waiting for a datagram that does not come.
                if (walk.singleAnswer) {
                    return DumpStatus::Done;
                }
            }
            break;
        }
        // The last message may come without its padding: with nlmsg_len 17 and 17 bytes left, the
        // aligned 20 is cut to 17 and offset lands exactly on the end.
        offset += std::min<qsizetype>(alignedLength(header.nlmsg_len), bytes.size() - offset);
    }
    // Reached when the datagram ends on a message boundary without an end marker, and also for
    // empty input.
    return DumpStatus::More;
}

QByteArray NetlinkDumpRequest(quint16 messageType, quint32 sequence, quint8 family)
{
    nlmsghdr header{};
    header.nlmsg_type = messageType;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = sequence;
    // Each table has its own request body; both start with the address family.
    QByteArray body;
    // RTM_GETADDR takes the 8-byte ifaddrmsg; any other type gets the 16-byte ifinfomsg, so a
    // table with another body needs its own branch here.
    if (messageType == RTM_GETADDR) {
        ifaddrmsg address{};
        address.ifa_family = family;
        body = QByteArray(reinterpret_cast<const char*>(&address), sizeof(address));
    } else {
        ifinfomsg info{};
        info.ifi_family = family;
        body = QByteArray(reinterpret_cast<const char*>(&info), sizeof(info));
    }
    // The total includes the 16-byte header: 24 for an address dump, 32 for a link dump.
    header.nlmsg_len = quint32(NLMSG_LENGTH(body.size()));
    QByteArray request(reinterpret_cast<const char*>(&header), sizeof(header));
    request.append(body);
    return request;
}

// The message must already end on a 4-byte boundary, since the header is appended right where it
// stops. The payload has to fit the 16-bit rta_len together with the 4 header bytes.
void appendAttribute(QByteArray& message, quint16 type, QByteArrayView payload)
{
    rtattr attribute{};
    attribute.rta_type = type;
    attribute.rta_len = quint16(RTA_LENGTH(payload.size()));
    message.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
    message.append(payload.data(), payload.size());
    // The padding is not counted in rta_len: a 5-byte payload gives a length of 9 and 3 zero bytes
    // after it.
    message.append(QByteArray(alignedLength(payload.size()) - payload.size(), '\0'));
}

void setLength(QByteArray& request)
{
    const quint32 length = quint32(request.size());
    // Copied bytewise, so the buffer needs no particular alignment; the request must already hold
    // a full header.
    std::memcpy(request.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof(length));
}

namespace {

// A RTM_GETLINK request with an empty ifinfomsg, before its attributes.
QByteArray linkRequest(quint32 sequence, quint16 flags)
{
    // nlmsg_len stays 0 here, so each caller has to finish with setLength after its last
    // attribute.
    nlmsghdr header{};
    header.nlmsg_type = RTM_GETLINK;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    QByteArray request(reinterpret_cast<const char*>(&header), sizeof(header));
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    request.append(reinterpret_cast<const char*>(&info), sizeof(info));
    return request;
}

} // namespace

QByteArray NetlinkLinkKindDumpRequest(quint32 sequence, QByteArrayView kind)
{
    QByteArray request = linkRequest(sequence, NLM_F_REQUEST | NLM_F_DUMP);
    // The nested attribute is built first because the outer one needs its finished size. For "ppp"
    // the inner attribute takes 8 bytes, the outer 12 and the whole request 44.
    QByteArray info;
    const QByteArray kindText = kind.toByteArray() + '\0';
    appendAttribute(info, IFLA_INFO_KIND, kindText);
    appendAttribute(request, IFLA_LINKINFO, info);
    setLength(request);
    return request;
}

QByteArray NetlinkLinkRequest(quint32 sequence, const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    // What the kernel would refuse, and what no row's description can equal.
    if (bytes.isEmpty() || bytes.size() >= IFNAMSIZ || bytes.contains('\0') || InterfaceDescription(bytes) != name) {
        // RunNetlinkRequest takes an empty request as a reason to return false without sending.
        return {};
    }
    QByteArray request = linkRequest(sequence, NLM_F_REQUEST);
    const QByteArray nameText = bytes + '\0';
    appendAttribute(request, IFLA_IFNAME, nameText);
    setLength(request);
    return request;
}

QByteArray NetlinkLinkRequest(quint32 sequence, int index)
{
    QByteArray request = linkRequest(sequence, NLM_F_REQUEST);
    const qint32 wanted = index;
    // The index is written over the zeroed ifi_index, at byte 20: 16 for the netlink header and 4
    // into ifinfomsg.
    std::memcpy(request.data() + NLMSG_HDRLEN + offsetof(ifinfomsg, ifi_index), &wanted, sizeof(wanted));
    setLength(request);
    return request;
}

QString InterfaceDescription(QByteArrayView nameBytes)
{
    QByteArrayView name = nameBytes.first(std::min(nameBytes.size(), MaxDescriptionBytes));
    const qsizetype zero = name.indexOf('\0');
    if (zero >= 0) {
        name = name.first(zero);
    }
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // the trimming would eat UTF-8 letters at the ends.
    auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    while (!name.isEmpty() && blankOrControl(name.front())) {
        name = name.sliced(1);
    }
    while (!name.isEmpty() && blankOrControl(name.back())) {
        name.chop(1);
    }
    return QString::fromUtf8(name);
}

namespace {

// Where a tunnel's link data names its far end, by kind; kinds that name none (tun, wireguard) are absent.
quint16 tunnelRemoteAttribute(const QString& kind)
{
    // The three families number their attributes separately, so the same type number means
    // different things; the kind must be known before the data is read.
    if (kind == QLatin1String("ipip") || kind == QLatin1String("sit") || kind == QLatin1String("ip6tnl")) {
        return IFLA_IPTUN_REMOTE;
    }
    if (kind == QLatin1String("gre") || kind == QLatin1String("gretap") || kind == QLatin1String("ip6gre") ||
        kind == QLatin1String("ip6gretap") || kind == QLatin1String("erspan") || kind == QLatin1String("ip6erspan")) {
        return IFLA_GRE_REMOTE;
    }
    if (kind == QLatin1String("vti") || kind == QLatin1String("vti6")) {
        return IFLA_VTI_REMOTE;
    }
    // 0 tells takeLinkInfo not to look into the link data at all.
    return 0;
}

bool takeLinkInfo(QByteArrayView info, InterfaceRow& row)
{
    // Kept aside until the walk is over, because the data can only be read once the kind is known
    // and the order of the two attributes is not relied on.
    QByteArrayView data;
    const bool wellFormed = forEachAttribute(info, [&](quint16 type, QByteArrayView payload) {
        if (type == IFLA_INFO_KIND) {
            row.kind = InterfaceDescription(payload);
        } else if (type == IFLA_INFO_DATA) {
            data = payload;
        }
    });
    const quint16 remote = tunnelRemoteAttribute(row.kind);
    if (!wellFormed || remote == 0 || data.isEmpty()) {
        return wellFormed;
    }
    return forEachAttribute(data, [&](quint16 type, QByteArrayView payload) {
        // Only an IPv4 or IPv6 sized payload is taken; another length is passed over without
        // failing. The bytes are copied so that the row can outlive the datagram.
        if (type == remote && (payload.size() == 4 || payload.size() == 16)) {
            row.tunnelRemote = payload.toByteArray();
        }
    });
}

// False makes the walk fail as a whole; a link that merely lacks a usable name is dropped and
// still returns true.
bool takeLink(QByteArrayView body, InterfaceRows& rows)
{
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
    // The attribute callback returns nothing, so a malformed nested block is reported through this
    // flag.
    bool infoWellFormed = true;
    const bool wellFormed = forEachAttribute(
        body.sliced(std::min(body.size(), alignedLength(sizeof(ifinfomsg)))),
        [&](quint16 type, QByteArrayView payload) {
            if (type == IFLA_IFNAME) {
                row.name = InterfaceDescription(payload);
                named = true;
            } else if (type == IFLA_MASTER && payload.size() >= qsizetype(sizeof(quint32))) {
                row.master = int(readAt<quint32>(payload, 0));
            } else if (type == IFLA_LINKINFO) {
                infoWellFormed = takeLinkInfo(payload, row);
            } else if (type == IFLA_STATS64 &&
                       payload.size() >= qsizetype(offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64))) {
                // The block only has to reach as far as tx_bytes, 32 bytes, so a kernel with a
                // shorter structure still serves.
                row.rxBytes = readAt<__u64>(payload, offsetof(rtnl_link_stats64, rx_bytes));
                row.txBytes = readAt<__u64>(payload, offsetof(rtnl_link_stats64, tx_bytes));
                // Makes the order of the two blocks irrelevant: a later 32-bit block is skipped,
                // and an earlier one has been overwritten. The 32-bit counters wrap at 4 GiB.
                have64 = true;
            } else if (type == IFLA_STATS && !have64 &&
                       payload.size() >= qsizetype(offsetof(rtnl_link_stats, tx_bytes) + sizeof(__u32))) {
                row.rxBytes = readAt<__u32>(payload, offsetof(rtnl_link_stats, rx_bytes));
                row.txBytes = readAt<__u32>(payload, offsetof(rtnl_link_stats, tx_bytes));
            }
        });
    if (!wellFormed || !infoWellFormed) {
        return false;
    }
    if (named && !row.name.isEmpty()) {
        rows.push_back(std::move(row));
    }
    return true;
}

} // namespace

DumpStatus ParseLinkDump(QByteArrayView bytes, InterfaceRows& rows, bool* filtered)
{
    MessageWalk walk;
    walk.filtered = filtered;
    return forEachMessage(
        bytes, RTM_NEWLINK, [&rows](QByteArrayView body) { return takeLink(body, rows); }, walk);
}

DumpStatus ParseLinkReply(QByteArrayView bytes, InterfaceRows& rows)
{
    MessageWalk walk;
    walk.singleAnswer = true;
    return forEachMessage(
        bytes, RTM_NEWLINK, [&rows](QByteArrayView body) { return takeLink(body, rows); }, walk);
}

DumpStatus ParseAddressDump(QByteArrayView bytes, std::vector<int>& ipv4Indexes)
{
    return forEachMessage(bytes, RTM_NEWADDR, [&ipv4Indexes](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(ifaddrmsg))) {
            return false;
        }
        const auto address = readAt<ifaddrmsg>(body, 0);
        if (address.ifa_family == AF_INET) {
            // An interface with two IPv4 addresses is listed twice.
            ipv4Indexes.push_back(int(address.ifa_index));
        }
        return true;
    });
}

DumpStatus ParseInterfaceAddresses(QByteArrayView bytes, int index, AdapterAddresses& addresses)
{
    return forEachMessage(bytes, RTM_NEWADDR, [index, &addresses](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(ifaddrmsg))) {
            return false;
        }
        const auto header = readAt<ifaddrmsg>(body, 0);
        // Another interface's address, or another family, is skipped with true; false would fail
        // the whole answer.
        if (int(header.ifa_index) != index || (header.ifa_family != AF_INET && header.ifa_family != AF_INET6)) {
            return true;
        }
        const qsizetype size = header.ifa_family == AF_INET ? 4 : 16;
        QByteArrayView address;
        QByteArrayView local;
        // The header has room for only 8 flag bits; the 32-bit IFA_FLAGS attribute replaces them
        // when it is present.
        quint32 flags = header.ifa_flags;
        const bool wellFormed =
            forEachAttribute(body.sliced(NLMSG_ALIGN(sizeof(ifaddrmsg))), [&](quint16 type, QByteArrayView payload) {
                if (type == IFA_ADDRESS && payload.size() == size) {
                    address = payload;
                } else if (type == IFA_LOCAL && payload.size() == size) {
                    local = payload;
                } else if (type == IFA_FLAGS && payload.size() == 4) {
                    flags = readAt<quint32>(payload, 0);
                }
            });
        if (!wellFormed) {
            return false;
        }
        // Chosen after the walk so that the order of the attributes does not matter. A null view
        // means that no payload of the right size was seen.
        const QByteArrayView own = local.isNull() ? address : local;
        if (own.isNull() || (flags & IFA_F_DADFAILED) != 0) {
            return true;
        }
        const auto* raw = reinterpret_cast<const std::uint8_t*>(own.data());
        if (header.ifa_family == AF_INET) {
            // Gives the address as a number with its first byte on top: bytes 1, 2, 3, 4 become
            // 0x01020304.
            addresses.ipv4.push_back(quint32(raw[0]) << 24 | quint32(raw[1]) << 16 | quint32(raw[2]) << 8 | raw[3]);
        } else {
            addresses.ipv6.push_back(Address6::FromBytes(raw));
            // Once one address of universe scope is seen the flag stays set; link-local ones leave
            // it as it is.
            addresses.globalIpv6 = addresses.globalIpv6 || header.ifa_scope == RT_SCOPE_UNIVERSE;
        }
        return true;
    });
}

} // namespace tarnivelo::sources

namespace tarnivelo::sources {

namespace {

// An answer of a few hundred interfaces fits in a handful of datagrams; this only bounds a misbehaving one.
constexpr int MaxDatagrams = 4096;
// Interfaces come and go in bursts (a container starting); a few fresh walks outlast one.
constexpr int MaxAttempts = 5;

} // namespace

std::optional<quint32> AnswerSequence(QByteArrayView datagram)
{
    if (datagram.size() < qsizetype(sizeof(nlmsghdr))) {
        return std::nullopt;
    }
    return readAt<nlmsghdr>(datagram, 0).nlmsg_seq;
}

// The caller owns the sequence counter and keeps it between requests, which is what lets leftovers
// of an earlier answer be told apart. Only an interruption calls restart; after any other failure,
// what parse has appended is still there.
bool RunNetlinkRequest(NetlinkTransport& transport, quint32& sequence,
                       const std::function<QByteArray(quint32 sequence)>& makeRequest,
                       const std::function<DumpStatus(QByteArrayView datagram)>& parse,
                       const std::function<void()>& restart)
{
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        // 0 is the sequence of the kernel's own notices; never ask with it.
        if (++sequence == 0) {
            // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
            ++sequence;
        }
        const quint32 asked = sequence;
        const QByteArray request = makeRequest(asked);
        if (request.isEmpty() || !transport.Send(request)) {
            return false;
        }
        DumpStatus status = DumpStatus::More;
        for (int i = 0; i < MaxDatagrams && status == DumpStatus::More; ++i) {
            const std::optional<QByteArray> datagram = transport.Receive();
            if (!datagram) {
                return false;
            }
            // A datagram too short for a header yields no sequence, which compares unequal and is
            // skipped too. Skipped datagrams count towards MaxDatagrams.
            if (AnswerSequence(*datagram) != asked) {
                continue;
            }
            status = parse(*datagram);
        }
        switch (status) {
        case DumpStatus::Done: return true;
        case DumpStatus::Interrupted:
            // The rest of this answer is skipped by its sequence number as it comes in.
            restart();
            continue;
        case DumpStatus::More:
        // More here means that MaxDatagrams were read without reaching the end.
        case DumpStatus::Failed: return false;
        }
    }
    // Each attempt was interrupted; restart has run after the last one as well.
    return false;
}

} // namespace tarnivelo::sources
