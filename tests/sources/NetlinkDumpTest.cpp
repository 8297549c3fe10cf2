/*
 * Checks how the kernel's rtnetlink answers about links and addresses become rows, and how a
 * request is repeated until a whole answer has come. The parsers take one datagram at a time, add
 * to the caller's rows and return a status that says whether to read on, stop, start again or give
 * up. Dumps recorded from a real kernel cover the normal case, and hand-built messages cover
 * refusals, damage and older kernels. For the request loop, a scripted transport plays the kernel,
 * and sequence numbers tell the current answer from what is left of an earlier one.
 */
#include "sources/NetlinkDump.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>

using namespace tarnivelo::sources;

namespace {

// TARNIVELO_TEST_DATA must be a string literal, as it is joined to the slash at compile time. This
// runs while the globals below are initialised, before any test. A file that cannot be opened
// gives an empty array.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TARNIVELO_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Recorded from a network namespace holding lo, a veth pair end "tvrec0" (up, 10.200.77.1/30, 4.5 GB received,
// 3 MB sent) and a second veth end "tvdown0" (down, no address). The expected figures are those that
// `ip -s -j link show` printed at the same moment.
const QByteArray LinkDump = fixture("netlink_link_dump.bin");
// From the same namespace: it lists addresses by interface index, not by name.
const QByteArray AddressDump = fixture("netlink_addr_dump.bin");

// Shared by the tests that read the dump whole and in pieces, which must give the same rows. The
// size is asserted first because the rows are then indexed.
void expectRecordedRows(const InterfaceRows& rows)
{
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].index, 1);
    EXPECT_EQ(rows[0].name, QStringLiteral("lo"));
    EXPECT_EQ(rows[0].type, ARPHRD_LOOPBACK);
    EXPECT_TRUE(rows[0].flags & IFF_UP);

    EXPECT_EQ(rows[1].index, 2);
    EXPECT_EQ(rows[1].name, QStringLiteral("tvrec0"));
    EXPECT_EQ(rows[1].type, ARPHRD_ETHER);
    EXPECT_TRUE(rows[1].flags & IFF_UP);
    EXPECT_TRUE(rows[1].flags & IFF_RUNNING);
    // Past 2^32: the 32-bit block of the same message holds the wrapped 208182746.
    EXPECT_EQ(rows[1].rxBytes, 4'503'150'042u);
    EXPECT_EQ(rows[1].txBytes, 3'002'142u);

    EXPECT_EQ(rows[2].index, 3);
    EXPECT_EQ(rows[2].name, QStringLiteral("tvdown0"));
    EXPECT_FALSE(rows[2].flags & IFF_UP);
    EXPECT_EQ(rows[2].rxBytes, 0u);
    EXPECT_EQ(rows[2].txBytes, 0u);
    // False even for tvrec0, which has an address: link messages carry none. That knowledge comes
    // from the address dump, matched by index.
    for (const InterfaceRow& row : rows) {
        EXPECT_FALSE(row.hasIPv4Address) << row.name.toStdString();
    }
}

TEST(NetlinkDump, RecordedLinkDump)
{
    InterfaceRows rows;
    EXPECT_EQ(ParseLinkDump(LinkDump, rows), DumpStatus::Done);
    expectRecordedRows(rows);
}

// Indexes 1 and 2 are lo and tvrec0. tvdown0, index 3, has no address and so does not appear.
TEST(NetlinkDump, RecordedAddressDump)
{
    std::vector<int> indexes;
    EXPECT_EQ(ParseAddressDump(AddressDump, indexes), DumpStatus::Done);
    EXPECT_EQ(indexes, (std::vector<int>{1, 2}));
}

TEST(NetlinkDump, AnswerInSeveralDatagrams)
{
    // The end-of-dump message (20 bytes) comes in a datagram of its own.
    const qsizetype split = LinkDump.size() - 20;
    InterfaceRows rows;
    // The 20 bytes cut off are a 16-byte header and a 4-byte result. Without them all three rows
    // are there, yet the status must ask for more; the second call adds no row and only ends the
    // dump.
    EXPECT_EQ(ParseLinkDump(QByteArrayView(LinkDump).first(split), rows), DumpStatus::More);
    EXPECT_EQ(ParseLinkDump(QByteArrayView(LinkDump).sliced(split), rows), DumpStatus::Done);
    expectRecordedRows(rows);
}

// Tries every length short of the whole, so the cut falls between messages, inside headers and
// inside attributes.
TEST(NetlinkDump, CutAnswerNeverEndsNorYieldsForeignRows)
{
    InterfaceRows full;
    ASSERT_EQ(ParseLinkDump(LinkDump, full), DumpStatus::Done);
    for (qsizetype length = 0; length < LinkDump.size(); ++length) {
        InterfaceRows rows;
        const DumpStatus status = ParseLinkDump(QByteArrayView(LinkDump).first(length), rows);
        // Whether a cut gives More or Failed is left open; only Done would be wrong, as it would
        // pass a partial table off as a whole one.
        ASSERT_NE(status, DumpStatus::Done) << length;
        ASSERT_LE(rows.size(), full.size()) << length;
        // Rows read before the cut must equal the first rows of the full dump, so a message cut in
        // half may not leave a row with a wrong name or count.
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, full[i].name) << length;
            EXPECT_EQ(rows[i].rxBytes, full[i].rxBytes) << length;
        }
    }
    for (qsizetype length = 0; length < AddressDump.size(); ++length) {
        std::vector<int> indexes;
        ASSERT_NE(ParseAddressDump(QByteArrayView(AddressDump).first(length), indexes), DumpStatus::Done) << length;
    }
}

// Builds netlink messages the way the kernel lays them out, for answers no kernel at hand gives.
class MessageWriter {
public:
    // Starts a message whose length is still 0; end() fills it in. Only one message can be open at
    // a time, since a single start is remembered.
    void begin(quint16 type, quint16 flags = 0)
    {
        m_start = m_bytes.size();
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        header.nlmsg_seq = m_sequence;
        append(&header, sizeof(header));
    }
    // Applies to messages begun afterwards; those already written keep their number.
    void sequence(quint32 sequence) { m_sequence = sequence; }
    // Pads with zeros to a multiple of 4, as netlink aligns messages and attributes: the two bytes
    // "ab" take up four.
    void append(const void* data, size_t size)
    {
        m_bytes.append(static_cast<const char*>(data), qsizetype(size));
        while (m_bytes.size() % 4) {
            m_bytes.append('\0');
        }
    }
    // The stated length covers the attribute header and the data but not the padding: "ppp0" with
    // its final zero is 5 bytes, so the length says 9 while 12 bytes are written. A lengthOverride
    // other than 0 is stated instead, to make an attribute that lies about its size.
    void attribute(quint16 type, const void* data, size_t size, quint16 lengthOverride = 0)
    {
        rtattr attribute{};
        attribute.rta_type = type;
        attribute.rta_len = lengthOverride ? lengthOverride : quint16(sizeof(rtattr) + size);
        m_bytes.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
        append(data, size);
    }
    // Writes the length over the first field of the header, counting from the message's start and
    // including padding. An end-of-dump message gets 16 + 4 = 20.
    void end()
    {
        const quint32 length = quint32(m_bytes.size() - m_start);
        std::memcpy(m_bytes.data() + m_start, &length, sizeof(length));
    }
    // Writes an interface that is up, of type PPP. A null counter block is left out altogether, as
    // opposed to being sent with zeros.
    void link(int index, const char* name, const rtnl_link_stats* stats32, const rtnl_link_stats64* stats64,
              quint16 flags = 0)
    {
        begin(RTM_NEWLINK, flags);
        ifinfomsg info{};
        info.ifi_index = index;
        info.ifi_type = ARPHRD_PPP;
        info.ifi_flags = IFF_UP;
        append(&info, sizeof(info));
        attribute(IFLA_IFNAME, name, std::strlen(name) + 1);
        if (stats32) {
            attribute(IFLA_STATS, stats32, sizeof(*stats32));
        }
        if (stats64) {
            attribute(IFLA_STATS64, stats64, sizeof(*stats64));
        }
        end();
    }
    // Ends a dump. The result is 0 for success or a negative errno value, the way the kernel
    // reports it.
    void done(int result, quint16 flags = 0)
    {
        begin(NLMSG_DONE, flags);
        append(&result, sizeof(result));
        end();
    }
    // The code is a negative errno value. The rest of the structure, where the kernel would repeat
    // the refused request's header, stays zero.
    void error(int code)
    {
        begin(NLMSG_ERROR);
        nlmsgerr error{};
        error.error = code;
        append(&error, sizeof(error));
        end();
    }
    const QByteArray& bytes() const { return m_bytes; }

    // An IPv4 address entry with its fixed header only, which is where the interface index stands;
    // the address itself would be an attribute.
    void address(int index)
    {
        begin(RTM_NEWADDR, NLM_F_MULTI);
        ifaddrmsg address{};
        address.ifa_family = AF_INET;
        address.ifa_index = quint32(index);
        append(&address, sizeof(address));
        end();
    }

private:
    QByteArray m_bytes;
    // An offset and not a pointer, because the array may move in memory as it grows.
    qsizetype m_start = 0;
    quint32 m_sequence = 0;
};

// A kernel that answers each request from a script, one datagram at a time.
class ScriptedKernel : public NetlinkTransport {
public:
    // The datagrams that answer the n-th request (from 0), given its sequence number.
    std::function<std::vector<QByteArray>(int n, quint32 sequence)> answer;
    // Every request in order; its size tells how often the code under test has asked.
    std::vector<QByteArray> sent;

    // Queues the whole scripted answer at once, behind whatever was not yet received. That is how
    // the rest of an abandoned answer reaches the reader ahead of the new one. The request is
    // recorded first, so the first one is number 0.
    bool Send(QByteArrayView request) override
    {
        sent.emplace_back(request.toByteArray());
        const quint32 asked = AnswerSequence(request).value_or(0);
        for (QByteArray& datagram : answer(int(sent.size()) - 1, asked)) {
            m_queue.push_back(std::move(datagram));
        }
        return true;
    }
    std::optional<QByteArray> Receive() override
    {
        if (m_queue.empty()) {
            return std::nullopt; // a time-out
        }
        QByteArray next = m_queue.front();
        m_queue.erase(m_queue.begin());
        return next;
    }

private:
    std::vector<QByteArray> m_queue;
};

// Puts all the links into one datagram without an end-of-dump message, so a reader has to go on to
// the next. The flags are added to each message.
QByteArray linkDatagram(quint32 sequence, std::initializer_list<std::pair<int, const char*>> links, quint16 flags = 0)
{
    MessageWriter writer;
    writer.sequence(sequence);
    for (const auto& [index, name] : links) {
        writer.link(index, name, nullptr, nullptr, NLM_F_MULTI | flags);
    }
    return writer.bytes();
}

QByteArray doneDatagram(quint32 sequence, quint16 flags = 0)
{
    MessageWriter writer;
    writer.sequence(sequence);
    writer.done(0, NLM_F_MULTI | flags);
    return writer.bytes();
}

// Reads a link dump through the transport as the program does; nothing when no complete answer came.
std::optional<InterfaceRows> readLinks(NetlinkTransport& transport, quint32& sequence)
{
    // The parser appends to these rows across datagrams, so the last function handed over empties
    // them before a new try; otherwise rows of an abandoned answer would stay in the table.
    InterfaceRows rows;
    if (!RunNetlinkRequest(
            transport, sequence, [](quint32 s) { return NetlinkDumpRequest(RTM_GETLINK, s, AF_UNSPEC); },
            [&rows](QByteArrayView bytes) { return ParseLinkDump(bytes, rows); }, [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    return rows;
}

std::vector<QString> names(const InterfaceRows& rows)
{
    std::vector<QString> result;
    for (const InterfaceRow& row : rows) {
        result.push_back(row.name);
    }
    return result;
}

TEST(NetlinkDump, OlderKernelWithout64BitCounters)
{
    rtnl_link_stats stats{};
    // Below 2^32 = 4294967296 but above 2^31, so a counter read as a signed number would come out
    // wrong.
    stats.rx_bytes = 4'000'000'000u;
    stats.tx_bytes = 12345;
    MessageWriter writer;
    writer.link(4, "ppp0", &stats, nullptr);
    writer.done(0);

    InterfaceRows rows;
    ASSERT_EQ(ParseLinkDump(writer.bytes(), rows), DumpStatus::Done);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("ppp0"));
    EXPECT_EQ(rows[0].type, ARPHRD_PPP);
    EXPECT_EQ(rows[0].rxBytes, 4'000'000'000u);
    EXPECT_EQ(rows[0].txBytes, 12345u);
}

TEST(NetlinkDump, The64BitCountersWinInEitherOrder)
{
    rtnl_link_stats stats32{};
    stats32.rx_bytes = 1;
    stats32.tx_bytes = 2;
    rtnl_link_stats64 stats64{};
    // The low 32 bits are 1, and 2 for the sent bytes, just what the 32-bit block holds after
    // wrapping. The upper half therefore shows which block was used.
    stats64.rx_bytes = 0x1'0000'0001ull;
    stats64.tx_bytes = 0x2'0000'0002ull;
    MessageWriter writer;
    writer.link(4, "ppp0", &stats32, &stats64);
    // The same counters with the 64-bit block first.
    writer.begin(RTM_NEWLINK);
    ifinfomsg info{};
    info.ifi_index = 5;
    writer.append(&info, sizeof(info));
    writer.attribute(IFLA_IFNAME, "ppp1", 5);
    writer.attribute(IFLA_STATS64, &stats64, sizeof(stats64));
    writer.attribute(IFLA_STATS, &stats32, sizeof(stats32));
    writer.end();
    writer.done(0);

    InterfaceRows rows;
    ASSERT_EQ(ParseLinkDump(writer.bytes(), rows), DumpStatus::Done);
    ASSERT_EQ(rows.size(), 2u);
    for (const InterfaceRow& row : rows) {
        EXPECT_EQ(row.rxBytes, 0x1'0000'0001ull) << row.name.toStdString();
        EXPECT_EQ(row.txBytes, 0x2'0000'0002ull) << row.name.toStdString();
    }
}

// Each case must give Failed, neither Done with missing rows nor More, which would have the reader
// wait for data that never comes.
TEST(NetlinkDump, RefusalsAndMalformedAnswersFail)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool anyTable; // a fault of the answer itself, not of the link messages in it
    };
    std::vector<Case> cases;
    {
        MessageWriter writer;
        writer.error(-EPERM);
        cases.push_back({"the kernel refuses the dump", writer.bytes(), true});
    }
    {
        MessageWriter writer;
        // A good row comes before the failure: rows already read do not make up for a bad end.
        writer.link(4, "ppp0", nullptr, nullptr);
        writer.done(-EINTR);
        cases.push_back({"the dump ends with an error", writer.bytes(), true});
    }
    {
        MessageWriter writer;
        writer.begin(RTM_NEWLINK);
        ifinfomsg info{};
        writer.append(&info, sizeof(info));
        writer.attribute(IFLA_IFNAME, "eth0", 5, 200); // claims more than the message holds
        writer.end();
        writer.done(0);
        cases.push_back({"an attribute runs past its message", writer.bytes(), false});
    }
    {
        MessageWriter writer;
        // After padding, 4 bytes follow the message header where the interface header takes 16.
        writer.begin(RTM_NEWLINK);
        writer.append("ab", 2); // shorter than the interface header
        writer.end();
        writer.done(0);
        cases.push_back({"a link message too short", writer.bytes(), false});
    }
    {
        MessageWriter writer;
        writer.link(4, "ppp0", nullptr, nullptr);
        QByteArray bytes = writer.bytes();
        // The first message's length is its first field. Raised by 4, it points past the end of
        // the data.
        const quint32 tooLong = quint32(bytes.size() + 4);
        std::memcpy(bytes.data(), &tooLong, sizeof(tooLong));
        cases.push_back({"a message longer than the answer", bytes, true});
    }
    for (const Case& c : cases) {
        InterfaceRows rows;
        EXPECT_EQ(ParseLinkDump(c.bytes, rows), DumpStatus::Failed) << c.what;
        if (c.anyTable) {
            std::vector<int> indexes;
            EXPECT_EQ(ParseAddressDump(c.bytes, indexes), DumpStatus::Failed) << c.what;
        }
    }
}

// The kernel marks a dump whose table changed while it was walked: an interface may be missing from it, which
// the monitor would take for a connection gone. Such a dump is never complete, wherever the mark is.
TEST(NetlinkDump, InterruptedDumpIsNeverComplete)
{
    // 0 to 2 put the mark on that link message, 3 on the end-of-dump message. A mark on an early
    // message must still count when later ones come without it.
    for (int marked = 0; marked < 4; ++marked) {
        MessageWriter links;
        MessageWriter addresses;
        for (int i = 0; i < 3; ++i) {
            links.link(i + 1, "ppp0", nullptr, nullptr, NLM_F_MULTI | (i == marked ? NLM_F_DUMP_INTR : 0));
            addresses.address(i + 1);
        }
        links.done(0, NLM_F_MULTI | (marked == 3 ? NLM_F_DUMP_INTR : 0));
        InterfaceRows rows;
        EXPECT_EQ(ParseLinkDump(links.bytes(), rows), DumpStatus::Interrupted) << marked;
        // The address entries are written without a mark, so the address parser is tried only with
        // the mark at the end.
        if (marked == 3) {
            addresses.done(0, NLM_F_MULTI | NLM_F_DUMP_INTR);
            std::vector<int> indexes;
            EXPECT_EQ(ParseAddressDump(addresses.bytes(), indexes), DumpStatus::Interrupted);
        }
    }
}

TEST(NetlinkDump, InterruptedDumpIsReadAgainFromTheStart)
{
    ScriptedKernel kernel;
    kernel.answer = [](int n, quint32 sequence) -> std::vector<QByteArray> {
        if (n == 0) {
            // Interrupted in its first datagram; the rest of that answer still arrives after the second request.
            return {linkDatagram(sequence, {{1, "lo"}}, NLM_F_DUMP_INTR), linkDatagram(sequence, {{7, "ppp9"}}),
                    doneDatagram(sequence)};
        }
        return {linkDatagram(sequence, {{1, "lo"}, {2, "eth0"}}), linkDatagram(sequence, {{5, "ppp0"}}),
                doneDatagram(sequence)};
    };
    // The caller's counter is passed by reference, so the number of each new request carries on
    // from the last.
    quint32 sequence = 41;

    const std::optional<InterfaceRows> rows = readLinks(kernel, sequence);

    ASSERT_TRUE(rows.has_value());
    // No ppp9, which came in the leftover of the first answer, and lo only once, though both
    // answers held it. The leftover's end-of-dump message did not end the second answer either.
    EXPECT_EQ(names(*rows),
              (std::vector<QString>{QStringLiteral("lo"), QStringLiteral("eth0"), QStringLiteral("ppp0")}));
    EXPECT_EQ(kernel.sent.size(), 2u);
    // Each request has a sequence number of its own.
    EXPECT_NE(AnswerSequence(kernel.sent[0]), AnswerSequence(kernel.sent[1]));
}

TEST(NetlinkDump, DumpInterruptedEveryTimeGivesNoTable)
{
    ScriptedKernel kernel;
    kernel.answer = [](int, quint32 sequence) -> std::vector<QByteArray> {
        return {linkDatagram(sequence, {{1, "lo"}, {2, "eth0"}}), doneDatagram(sequence, NLM_F_DUMP_INTR)};
    };
    quint32 sequence = 0;

    EXPECT_FALSE(readLinks(kernel, sequence).has_value());
    // It must try again, but not for ever: 2 to 19 requests pass, and the exact number is left
    // open.
    EXPECT_GT(kernel.sent.size(), 1u);
    EXPECT_LT(kernel.sent.size(), 20u);
}

TEST(NetlinkDump, AnswersToEarlierRequestsAreSkipped)
{
    ScriptedKernel kernel;
    // Both datagrams of the earlier request are well formed, so only their sequence number gives
    // them away. Taking them would give a table with old0 alone, ended by their end-of-dump
    // message.
    kernel.answer = [](int, quint32 sequence) -> std::vector<QByteArray> {
        // What is left of an answer given up before, then the answer itself.
        return {linkDatagram(sequence - 1, {{3, "old0"}}), doneDatagram(sequence - 1),
                linkDatagram(sequence, {{1, "lo"}}), doneDatagram(sequence)};
    };
    quint32 sequence = 7;

    const std::optional<InterfaceRows> rows = readLinks(kernel, sequence);

    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(names(*rows), (std::vector<QString>{QStringLiteral("lo")}));
    // Stale datagrams are passed over while waiting and do not cause a second request.
    EXPECT_EQ(kernel.sent.size(), 1u);
}

TEST(NetlinkDump, AnswerForOneInterface)
{
    {
        MessageWriter writer;
        // A reply about one interface is a single message with no end-of-dump message after it, so
        // it is complete by itself.
        writer.link(6, "ppp0", nullptr, nullptr);
        InterfaceRows rows;
        EXPECT_EQ(ParseLinkReply(writer.bytes(), rows), DumpStatus::Done);
        EXPECT_EQ(names(rows), (std::vector<QString>{QStringLiteral("ppp0")}));
    }
    {
        MessageWriter writer;
        writer.error(-ENODEV);
        InterfaceRows rows;
        EXPECT_EQ(ParseLinkReply(writer.bytes(), rows), DumpStatus::Done); // no such interface is an answer
        EXPECT_TRUE(rows.empty());
    }
    {
        MessageWriter writer;
        // Only a missing interface counts as an empty answer; a refusal says nothing about whether
        // the interface exists and must not look like one.
        writer.error(-EPERM);
        InterfaceRows rows;
        EXPECT_EQ(ParseLinkReply(writer.bytes(), rows), DumpStatus::Failed);
    }
    // Names no interface can have are not asked for.
    EXPECT_FALSE(NetlinkLinkRequest(1, QStringLiteral("eth0")).isEmpty());
    // Linux holds a name in 16 bytes including the final zero, so 15 characters is the longest and
    // 16 is already too long.
    EXPECT_FALSE(NetlinkLinkRequest(1, QString(15, QLatin1Char('x'))).isEmpty());
    EXPECT_TRUE(NetlinkLinkRequest(1, QString(16, QLatin1Char('x'))).isEmpty());
    EXPECT_TRUE(NetlinkLinkRequest(1, QString()).isEmpty());
    // The kernel allows no white space in interface names.
    EXPECT_TRUE(NetlinkLinkRequest(1, QStringLiteral(" eth0")).isEmpty());
}

TEST(NetlinkDump, DescriptionOfTheNameBytes)
{
    struct Case {
        QByteArray bytes;
        QString description;
    };
    const QByteArray longName(300, 'x');
    // In turn: text after the first zero byte is dropped; blanks and control characters around the
    // name go; a leading zero leaves nothing; 300 characters are cut to 256; bytes above 127 are
    // read as UTF-8. Lengths are given for the entries with zero bytes, since the array would
    // otherwise end at the first of them.
    const std::vector<Case> cases{
        {QByteArray("eth0\0garbage", 12), QStringLiteral("eth0")},
        {QByteArray(" \t wlp2s0\x01 \0", 13), QStringLiteral("wlp2s0")},
        {QByteArray("\0eth0", 5), QString()},
        {longName, QString(256, QLatin1Char('x'))},
        {QByteArray("r\xc3\xa9seau"), QString::fromUtf8("r\xc3\xa9seau")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterfaceDescription(c.bytes), c.description) << c.bytes.toStdString();
    }
}

} // namespace
