/*
 * Drives a traffic source one tick at a time over fakes and checks what it then says about the
 * connection and its byte counts. The settings choose where the figures come from: a PPP link when
 * none is set, else a named interface, a capture feed, the link carrying the Internet, or a
 * router. A test sets options and fake rows, calls Query to take in the tick, then asks the
 * questions and calls ReadSource; ResetSource after a Query marks where a connection begins. The
 * source works on the test's own options and fakes, so a change made there reaches it without
 * building it again. The PPP link and the adapter lookups are also tested on their own.
 */
#include "CounterSourceFakes.h"

#include "sources/Adapters.h"
#include "sources/PppLink.h"
#include "sources/TrafficSource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace tarnivelo;
using namespace tarnivelo::sources;
using namespace tarnivelo::sources::testing;

namespace {

// Up, running and with traffic of its own, so a source that took the first running row for the
// connection, or added the rows together, would give a wrong answer.
const InterfaceRow Loopback{1, QStringLiteral("lo"), ARPHRD_LOOPBACK, UpRunning, true, 500, 500};

// One tick's input (settings, table rows, state of the capture) and the four answers expected from
// it. The cases fill it by position, so the four booleans in a row must keep their order: the
// first is input, the other three are answers.
struct SourceCase {
    // Also turned into the test's name below, so two cases must still differ once their
    // punctuation and spaces have become underscores.
    const char* what;
    // Empty here and in adapter means dial-up mode; when both are filled, this one gives the name.
    QString placa;
    QString adapter;
    InterfaceRows rows;
    bool captureUp;
    bool present;
    // Looser than up: a PPP link that is up but has no address yet is counting and not up. It can
    // also be true while present is false, when the watched interface is missing and a PPP link is
    // there.
    bool counting;
    bool up;
    QString name;
};

// Lets a failing case be printed by its description; without it the test library would dump the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SourceCase& c)
{
    return out << c.what;
}

class SourceQuestions : public ::testing::TestWithParam<SourceCase> {};

// The capture feed is handed over and given a description in every case, dial-up and adapter ones
// included, so these also show that the settings choose the mode and the name, not the mere
// existence of a feed.
TEST_P(SourceQuestions, AnswerFromTheTableOfTheTick)
{
    const SourceCase& c = GetParam();
    rules::Options options;
    options.placa = c.placa;
    options.adapter = c.adapter;
    FakeInterfaceTable table;
    table.rows = c.rows;
    FakeCaptureFeed capture;
    capture.connected = c.captureUp;
    capture.description = QStringLiteral("Intel PRO/1000");
    TrafficSource source(options, &capture, table);

    // The answers below are those of this tick, so the query has to come first.
    source.Query();

    EXPECT_EQ(source.SourcePresent(), c.present);
    EXPECT_EQ(source.SourceCounting(), c.counting);
    EXPECT_EQ(source.SourceUp(), c.up);
    EXPECT_EQ(source.SourceName(), c.name);
}

const QString eth0 = QStringLiteral("eth0");
const QString ppp0 = QStringLiteral("ppp0");
// The capture cases use this name for a table row as well: when such a row is there without its
// carrier, the connection is absent though the capture is open, while a table with no such row
// leaves the answer to the capture alone.
const QString capDev = QStringLiteral("enp3s0");

// In the adapter and capture cases a PPP link can answer for counting and up, but not for present.
// With eth0 missing and ppp0 connected the answers are false, true, true; with ppp0 up but neither
// running nor addressed, and the capture down, they are false, true, false.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, SourceQuestions,
    ::testing::Values(
        // Dial-up mode: a PPP link is the connection; its name is the interface's.
        SourceCase{"dial-up without any PPP link",
                   {},
                   {},
                   {Loopback, etherRow(2, eth0, UpRunning)},
                   false,
                   false,
                   false,
                   false,
                   {}},
        SourceCase{"dial-up link still dialling (not up)",
                   {},
                   {},
                   {Loopback, pppRow(5, ppp0, Down, false)},
                   false,
                   true,
                   false,
                   false,
                   ppp0},
        SourceCase{"dial-up link up, no address yet",
                   {},
                   {},
                   {Loopback, pppRow(5, ppp0, Up, false)},
                   false,
                   true,
                   true,
                   false,
                   ppp0},
        SourceCase{"dial-up link up and running, no address yet",
                   {},
                   {},
                   {Loopback, pppRow(5, ppp0, UpRunning, false)},
                   false,
                   true,
                   true,
                   false,
                   ppp0},
        SourceCase{"dial-up link up, running and addressed",
                   {},
                   {},
                   {Loopback, pppRow(5, ppp0, UpRunning, true)},
                   false,
                   true,
                   true,
                   true,
                   ppp0},
        SourceCase{"dial-up: the first PPP link by index is the one",
                   {},
                   {},
                   {Loopback, pppRow(4, QStringLiteral("ppp1"), Down, false), pppRow(9, ppp0, UpRunning, true)},
                   false,
                   true,
                   false,
                   false,
                   QStringLiteral("ppp1")},
        SourceCase{"dial-up: an ethernet interface is no dial-up link",
                   {},
                   {},
                   {etherRow(2, ppp0, UpRunning)},
                   false,
                   false,
                   false,
                   false,
                   {}},
        // Adapter mode: the placa interface answers all three questions while it can carry traffic.
        SourceCase{
            "adapter listed and up", eth0, {}, {Loopback, etherRow(2, eth0, UpRunning)}, false, true, true, true, eth0},
        SourceCase{
            "adapter listed but down", eth0, {}, {Loopback, etherRow(2, eth0, Down)}, false, false, false, false, eth0},
        SourceCase{"adapter up without its carrier (Wi-Fi off, cable out)",
                   eth0,
                   {},
                   {Loopback, etherRow(2, eth0, Up)},
                   false,
                   false,
                   false,
                   false,
                   eth0},
        SourceCase{"adapter named in another case",
                   QStringLiteral("ETH0"),
                   {},
                   {Loopback, etherRow(2, eth0, UpRunning)},
                   false,
                   false,
                   false,
                   false,
                   QStringLiteral("ETH0")},
        SourceCase{"adapter not listed", eth0, {}, {Loopback}, false, false, false, false, eth0},
        SourceCase{"adapter mode sees a PPP link dialling",
                   eth0,
                   {},
                   {Loopback, pppRow(3, ppp0, Down, false)},
                   false,
                   false,
                   false,
                   false,
                   eth0},
        SourceCase{"adapter not listed, a PPP link connected",
                   eth0,
                   {},
                   {Loopback, pppRow(3, ppp0, UpRunning, true)},
                   false,
                   false,
                   true,
                   true,
                   eth0},
        SourceCase{"adapter watching a PPP link",
                   ppp0,
                   {},
                   {Loopback, pppRow(3, ppp0, UpRunning, false)},
                   false,
                   true,
                   true,
                   true,
                   ppp0},
        // Capture mode: the capture thread answers; the name is the adapter's description.
        SourceCase{"capture up", {}, capDev, {Loopback}, true, true, true, true, QStringLiteral("Intel PRO/1000")},
        SourceCase{"capture down",
                   {},
                   capDev,
                   {Loopback, etherRow(2, capDev, UpRunning)},
                   false,
                   false,
                   false,
                   false,
                   QStringLiteral("Intel PRO/1000")},
        SourceCase{"capture open but its link lost the carrier",
                   {},
                   capDev,
                   {Loopback, etherRow(2, capDev, Up)},
                   true,
                   false,
                   false,
                   false,
                   QStringLiteral("Intel PRO/1000")},
        SourceCase{"capture down, a PPP link connected",
                   {},
                   capDev,
                   {Loopback, pppRow(3, ppp0, UpRunning, true)},
                   false,
                   false,
                   true,
                   true,
                   QStringLiteral("Intel PRO/1000")},
        SourceCase{"capture down, a PPP link negotiating",
                   {},
                   capDev,
                   {Loopback, pppRow(3, ppp0, Up, false)},
                   false,
                   false,
                   true,
                   false,
                   QStringLiteral("Intel PRO/1000")},
        // Both settings (a hand-edited file): adapter mode names the connection; either test makes it present.
        SourceCase{"both set, interface listed, capture down",
                   eth0,
                   capDev,
                   {Loopback, etherRow(2, eth0, UpRunning)},
                   false,
                   true,
                   true,
                   true,
                   eth0},
        SourceCase{"both set, interface missing, capture up", eth0, capDev, {Loopback}, true, true, true, true, eth0},
        SourceCase{"both set, neither", eth0, capDev, {Loopback}, false, false, false, false, eth0}),
    [](const ::testing::TestParamInfo<SourceCase>& info) {
        // Test names may hold only letters, digits and underscores, so anything else is replaced:
        // "capture up" becomes "capture_up".
        std::string name;
        for (const char* c = info.param.what; *c; ++c) {
            // The cast is needed because isalnum is undefined for a negative char, which plain
            // char can give for bytes above 127.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// The rows stay filled in and would make both modes find a connection, so only the failed read can
// explain the answers. Failure gives a plain no and zero counters, not the figures of an earlier
// tick.
TEST(TrafficSource, UnreadableTableMeansNoConnection)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, UpRunning), pppRow(3, ppp0, UpRunning, true, 900, 900)};
    table.readable = false;
    TrafficSource source(options, nullptr, table);

    // The empty name asks in dial-up mode, eth0 in adapter mode, both on the same source.
    for (const QString& placa : {QString(), eth0}) {
        options.placa = placa;
        source.Query();
        EXPECT_FALSE(source.SourcePresent()) << placa.toStdString();
        EXPECT_FALSE(source.SourceCounting()) << placa.toStdString();
        EXPECT_FALSE(source.SourceUp()) << placa.toStdString();
        EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{}) << placa.toStdString();
    }
}

// The capture setting alone selects the mode, but with a null feed there is nobody to answer: no
// connection, zero counters, and an empty name rather than the adapter's, since the name is the
// feed's description.
TEST(TrafficSource, CaptureModeWithoutThreadSeesNothing)
{
    rules::Options options;
    options.adapter = capDev;
    FakeInterfaceTable table;
    table.rows = {Loopback};
    TrafficSource source(options, nullptr, table);

    source.Query();

    EXPECT_FALSE(source.SourcePresent());
    EXPECT_EQ(source.SourceName(), QString());
    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});
}

// The source keeps no copy of the settings, so they must outlive it, and changing them between two
// queries changes the mode.
TEST(TrafficSource, OptionsAreReadAtEveryTick)
{
    rules::Options options;
    options.placa = eth0;
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, UpRunning, 7000, 3000)};
    TrafficSource source(options, nullptr, table);

    source.Query();
    ASSERT_TRUE(source.SourcePresent());

    // With nothing set the source is back in dial-up mode, and the table has no PPP link: eth0 is
    // still running but no longer counts as the connection.
    options.placa.clear();
    source.Query();
    EXPECT_FALSE(source.SourcePresent());
    EXPECT_EQ(source.SourceName(), QString());
}

// An interface's reading is its raw counters, with no base taken off. Cut to 32 bits, the upload
// of 4,294,967,297 would read as 1 and the download of 5,000,000,000 as 705,032,704.
TEST(TrafficSource, AdapterReadingIsTheInterfaceCounters)
{
    rules::Options options;
    options.placa = eth0;
    FakeInterfaceTable table;
    // Counters past 2^32 are read whole: the kernel's counters are 64-bit.
    table.rows = {Loopback, etherRow(2, eth0, UpRunning, 5'000'000'000, 4'294'967'297)};
    TrafficSource source(options, nullptr, table);

    source.Query();
    source.ResetSource(); // the dial-up reset leaves an interface's counters alone
    rules::TrafficCounters expected;
    expected.download = 5'000'000'000;
    expected.upload = 4'294'967'297;
    EXPECT_EQ(source.ReadSource(), expected);

    // A reading below the previous one is reported as it is; making that a difference of 0 is the monitor's job.
    table.find(eth0)->rxBytes = 200;
    table.find(eth0)->txBytes = 100;
    source.Query();
    expected.download = 200;
    expected.upload = 100;
    EXPECT_EQ(source.ReadSource(), expected);
}

// The interface and the capture hold different figures, so the reading shows which of the two was
// used: the interface, even though the capture is connected.
TEST(TrafficSource, AdapterModeReadsTheInterfaceEvenWhenCaptureIsSetToo)
{
    rules::Options options;
    options.placa = eth0;
    options.adapter = capDev;
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, UpRunning, 1234, 567)};
    FakeCaptureFeed capture;
    capture.connected = true;
    capture.counters = {900, 800, 400, 300, 500, 500};
    TrafficSource source(options, &capture, table);

    source.Query();

    // An interface gives a download and an upload only; the other counters, which the capture
    // fills in, are expected to stay at zero.
    rules::TrafficCounters expected;
    expected.download = 1234;
    expected.upload = 567;
    EXPECT_EQ(source.ReadSource(), expected);
}

// The captured adapter also has a row with counters of its own, 1,234 and 567, which must not turn
// up in the reading.
TEST(TrafficSource, CaptureReadingIsTheThreadCounters)
{
    rules::Options options;
    options.adapter = capDev;
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, capDev, UpRunning, 1234, 567)};
    FakeCaptureFeed capture;
    capture.connected = true;
    capture.counters = {900, 800, 400, 300, 500, 500};
    TrafficSource source(options, &capture, table);

    source.Query();
    // As with an interface, the reset takes no base here: the capture's counters come through
    // unchanged.
    source.ResetSource();

    EXPECT_EQ(source.ReadSource(), capture.counters);
}

// A dial-up reading is the link's counters less those standing at the last reset, so what the link
// carried before the connection began is left out.
TEST(TrafficSource, DialUpReadingStartsAtZeroOnReset)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback, pppRow(6, ppp0, UpRunning, true, 10'000, 4'000)};
    TrafficSource source(options, nullptr, table);

    // The tick that starts the connection: reset, then the first reading.
    source.Query();
    ASSERT_TRUE(source.SourceUp());
    source.ResetSource();
    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});

    table.find(ppp0)->rxBytes = 10'700;
    table.find(ppp0)->txBytes = 4'300;
    // In dial-up mode the reading uses the row taken by the query, so new counters need a new
    // query before they show. Here 10,700 less the base of 10,000 gives 700, and 4,300 less 4,000
    // gives 300.
    source.Query();
    rules::TrafficCounters expected;
    expected.download = 700;
    expected.upload = 300;
    EXPECT_EQ(source.ReadSource(), expected);

    // Past 2^32 since the reset, the count keeps going: there is no 32-bit ceiling to reset at.
    table.find(ppp0)->rxBytes = 10'000 + 6'000'000'000;
    source.Query();
    // The upload stays at 300, as the link's sent bytes have not changed since the tick before.
    expected.download = 6'000'000'000;
    EXPECT_EQ(source.ReadSource(), expected);

    // A later reset makes the counters of that moment the new zero.
    source.ResetSource();
    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});
    table.find(ppp0)->rxBytes += 50;
    source.Query();
    // Both directions started again: the base is now 6,000,010,000 received and 4,300 sent, so the
    // 50 new bytes are the whole reading.
    expected = {};
    expected.download = 50;
    EXPECT_EQ(source.ReadSource(), expected);
}

// Follows one source through the cases where a plain subtraction would go wrong: no base yet, a
// counter below its base, a link that has gone, and a new link with counters unrelated to the old
// base.
TEST(TrafficSource, DialUpReadingNeverGoesBelowZeroNorInventsTraffic)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback, pppRow(6, ppp0, UpRunning, true, 10'000, 4'000)};
    TrafficSource source(options, nullptr, table);

    // Before any reset there is nothing to count from.
    source.Query();
    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});

    // From here the base is 10,000 received and 4,000 sent.
    source.ResetSource();
    table.find(ppp0)->rxBytes = 10'100;
    table.find(ppp0)->txBytes = 3'000; // below the base
    source.Query();
    // The upload is left at zero: 3,000 less 4,000 is held at 0, where an unsigned subtraction
    // would wrap to a huge count.
    rules::TrafficCounters expected;
    expected.download = 100;
    EXPECT_EQ(source.ReadSource(), expected);

    // The interface is gone: the last reading stays.
    table.rows = {Loopback};
    source.Query();
    EXPECT_EQ(source.ReadSource(), expected);

    // A new link is not counted from its own zero: its counters of the moment add nothing.
    table.rows = {Loopback, pppRow(7, ppp0, UpRunning, true, 8'000, 8'000)};
    source.Query();
    EXPECT_EQ(source.ReadSource(), expected);
    // The new link's 8,000 and 8,000 become the base and the 100 counted so far is dropped, so the
    // one byte that follows reads as 1.
    source.ResetSource();
    table.find(ppp0)->rxBytes = 8'001;
    source.Query();
    expected.download = 1;
    EXPECT_EQ(source.ReadSource(), expected);
}

// A reset with no link in the table has no counters to take as a base. A link that appears
// afterwards must not have its whole 10,000 and 4,000 bytes taken for traffic of this connection.
TEST(TrafficSource, ResetWithoutDialUpLinkCountsNothingLater)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback};
    TrafficSource source(options, nullptr, table);

    source.Query();
    source.ResetSource();
    table.rows.push_back(pppRow(6, ppp0, UpRunning, true, 10'000, 4'000));
    source.Query();

    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});
}

// Guards the cost of a tick: the fake counts each kind of read, and the fifty extra interfaces
// must not lead to a listing of all the links.
TEST(TrafficSource, EachTickAsksOnlyForThePppLinksAndTheWatchedInterface)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, UpRunning, 100, 100), pppRow(6, ppp0, UpRunning, true, 10, 10)};
    for (int i = 0; i < 50; ++i) {
        table.rows.push_back(etherRow(10 + i, QStringLiteral("veth%1").arg(i), UpRunning, 1, 1));
    }
    TrafficSource source(options, nullptr, table);

    // Dial-up, the tick that starts the connection: query, reset, first reading.
    source.Query();
    source.ResetSource();
    source.ReadSource();
    EXPECT_EQ(table.linkReads, 0);
    // One read serves the query, the reset and the reading; the latter two work on what the query
    // found.
    EXPECT_EQ(table.pppReads, 1);
    EXPECT_EQ(table.namedReads, 0);
    // The addresses are asked for because ppp0 is running, and only an address then decides
    // whether the link is connected.
    EXPECT_EQ(table.addressReads, 1);

    // Adapter mode with the PPP link not yet running needs no addresses.
    options.placa = eth0;
    table.find(ppp0)->flags = Up;
    // Only these two start again from zero; the other counts were still zero and go on from there.
    table.pppReads = table.addressReads = 0;
    source.Query();
    EXPECT_EQ(source.ReadSource().download, 100);
    EXPECT_EQ(table.linkReads, 0);
    EXPECT_EQ(table.pppReads, 1);
    // The query and the first reading after it share this one read.
    EXPECT_EQ(table.namedReads, 1);
    EXPECT_EQ(table.addressReads, 0);

    // A second reading in the same tick is taken afresh.
    table.find(eth0)->rxBytes = 150;
    EXPECT_EQ(source.ReadSource().download, 150);
    EXPECT_EQ(table.namedReads, 2);
    EXPECT_EQ(table.linkReads, 0);
}

// The watched interface and the dial-up connection are separate questions. The first PPP link by
// index, ppp1 at 4, answers the second even though it is down and ppp0 is the one being watched.
TEST(TrafficSource, WatchedInterfaceThatIsAPppLinkIsOneRow)
{
    rules::Options options;
    options.placa = ppp0;
    FakeInterfaceTable table;
    table.rows = {Loopback, pppRow(4, QStringLiteral("ppp1"), Down, false), pppRow(6, ppp0, UpRunning, true, 10, 20)};
    TrafficSource source(options, nullptr, table);

    source.Query();

    EXPECT_TRUE(source.SourcePresent());
    EXPECT_EQ(source.ActiveDialConnection(), (DialConnection{QStringLiteral("ppp1"), 4}));
    // The raw counters with no reset needed: a PPP link named as the watched interface is read
    // like any other interface.
    rules::TrafficCounters expected;
    expected.download = 10;
    expected.upload = 20;
    EXPECT_EQ(source.ReadSource(), expected);
}

// pppd made the link again between two ticks (another interface index, the same or another name): the monitor
// sees a connection all along, so the counts go on, with a difference of 0 for the tick of the change.
TEST(TrafficSource, DialUpLinkMadeAgainKeepsCounting)
{
    // The row that takes the place of the first link, and the text that tells which case failed.
    struct Case {
        const char* what;
        InterfaceRow next;
    };
    // The counters of the new rows lie below and far above the old link's, so subtracting the old
    // base from them would give either a negative figure or billions of bytes that were not
    // carried in this connection.
    const Case cases[] = {
        {"the same name, a new index", pppRow(9, ppp0, UpRunning, true, 300, 200)},
        {"another PPP link in its place", pppRow(3, QStringLiteral("ppp1"), UpRunning, true, 5'000'000'000, 70)},
        {"a new link whose counters are below the counts so far", pppRow(11, ppp0, UpRunning, true, 0, 0)},
    };
    // Options, table and source are made anew each time, so no base or count passes from one case
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rules::Options options;
        FakeInterfaceTable table;
        table.rows = {Loopback, pppRow(6, ppp0, UpRunning, true, 10'000, 4'000)};
        TrafficSource source(options, nullptr, table);
        source.Query();
        // Called once, for the first link; the change of link further down must be handled without
        // another reset.
        source.ResetSource();
        EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});

        table.find(ppp0)->rxBytes = 12'000;
        table.find(ppp0)->txBytes = 5'000;
        source.Query();
        rules::TrafficCounters expected;
        expected.download = 2'000;
        expected.upload = 1'000;
        EXPECT_EQ(source.ReadSource(), expected);

        // The tick of the change: present, and nothing counted for it.
        table.rows = {Loopback, c.next};
        source.Query();
        EXPECT_TRUE(source.SourcePresent());
        EXPECT_EQ(source.ReadSource(), expected);

        // From then on the new link's traffic is counted on top.
        table.rows.back().rxBytes += 700;
        table.rows.back().txBytes += 300;
        source.Query();
        // The counts so far plus what the new link added since it was first seen. In the first
        // case its counter goes from 300 to 1,000, so 700 goes on top of 2,000 and makes 2,700;
        // the upload goes from 1,000 to 1,300.
        expected.download += 700;
        expected.upload += 300;
        EXPECT_EQ(source.ReadSource(), expected);
    }
}

// A link that is up but not yet running is already the active connection, with its interface index
// as the handle, and is reported as authenticating rather than connected.
TEST(TrafficSource, DialUpStepsOfTheMonitor)
{
    rules::Options options;
    FakeInterfaceTable table;
    table.rows = {Loopback, pppRow(6, ppp0, Up, false)};
    TrafficSource source(options, nullptr, table);

    source.Query();

    EXPECT_EQ(source.ActiveDialConnection(), (DialConnection{ppp0, 6}));
    EXPECT_EQ(source.DialState(), PppLink::StateAuthenticate);
    // No phone book, so never a number to backdate a connection by.
    EXPECT_EQ(source.EntryPhoneNumber(), QString());
}

// Uses the link without a traffic source, so no query prepares it: each question has to find its
// rows by itself.
TEST(PppLink, ReadsTheTableItselfWhenAsked)
{
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, UpRunning), pppRow(6, ppp0, UpRunning, true, 40, 30)};
    PppLink link(table);

    const DialConnection connection = link.ActiveConnection();
    EXPECT_EQ(connection, (DialConnection{ppp0, 6}));
    EXPECT_EQ(link.ConnectionState(connection.handle), PppLink::StateConnected);
    // No row has index 0, so such a handle must not pass for a link on its way to connecting or
    // already connected.
    EXPECT_NE(link.ConnectionState(0), PppLink::StateAuthenticate);
    EXPECT_NE(link.ConnectionState(0), PppLink::StateConnected);
    EXPECT_NE(link.ConnectionState(2), PppLink::StateConnected); // not a PPP link

    // Clear the old figures, then bind the connection, then refresh after the traffic. The
    // counters standing at the bind are the base: 45 less 40 gives 5 received, 39 less 30 gives 9
    // sent.
    link.ResetStatistics();
    link.BindStatistics(1, connection.handle);
    table.find(ppp0)->rxBytes = 45;
    table.find(ppp0)->txBytes = 39;
    link.RefreshStatistics();
    EXPECT_EQ(link.ReceivedBytes(0), 5u);
    EXPECT_EQ(link.SentBytes(0), 9u);
    // With a single link bound, as 1, index 0 and index 1 give the same figure.
    EXPECT_EQ(link.ReceivedBytes(1), 5u);

    // The handle was connected a moment ago, but its state is looked up again rather than
    // remembered, so an unreadable table makes it disconnected.
    table.readable = false;
    EXPECT_EQ(link.ActiveConnection(), DialConnection{});
    EXPECT_EQ(link.ConnectionState(connection.handle), PppLink::StateDisconnected);
}

// Names are compared whole and by case. A name that is not found and a table that cannot be read
// both give zero octets, so a caller cannot tell them from an idle interface by the figures alone.
TEST(Adapters, LookupsOnTheTable)
{
    FakeInterfaceTable table;
    table.rows = {Loopback, etherRow(2, eth0, Down, 11, 22), etherRow(3, QString(), UpRunning, 33, 44),
                  etherRow(4, QStringLiteral("wlp2s0"), UpRunning, 55, 66)};

    // Present means listed, nothing more: eth0 is down here, which in the traffic source's adapter
    // mode would make it absent.
    EXPECT_TRUE(AdapterPresent(table, eth0));
    EXPECT_FALSE(AdapterPresent(table, QStringLiteral("Eth0")));
    EXPECT_FALSE(AdapterPresent(table, QStringLiteral("eth")));
    EXPECT_FALSE(AdapterPresent(table, QString())); // even with a row of that description
    EXPECT_EQ(ReadAdapterOctets(table, QStringLiteral("wlp2s0")), (AdapterOctets{55, 66}));
    // The row with the empty name holds 33 and 44, so zeros show that an empty name is refused
    // before any row is matched.
    EXPECT_EQ(ReadAdapterOctets(table, QString()), AdapterOctets{});
    EXPECT_EQ(ReadAdapterOctets(table, QStringLiteral("eth1")), AdapterOctets{});

    // Filled beforehand to show that the call replaces the contents of the list instead of adding
    // to them.
    QStringList list{QStringLiteral("stale")};
    ListAdapterDescriptions(table, list);
    // Nothing is filtered or sorted: the loopback, the interface that is down and the one without
    // a name are listed too, in table order.
    EXPECT_EQ(list, (QStringList{QStringLiteral("lo"), eth0, QString(), QStringLiteral("wlp2s0")}));

    table.readable = false;
    EXPECT_FALSE(AdapterPresent(table, eth0));
    EXPECT_EQ(ReadAdapterOctets(table, eth0), AdapterOctets{});
    // The list still holds the four names of the call before; a failed read must empty it, not
    // leave them standing.
    ListAdapterDescriptions(table, list);
    EXPECT_TRUE(list.isEmpty());
}

} // namespace

namespace {

const QString wlan0 = QStringLiteral("wlan0");
const QString tether = QStringLiteral("enx0a1b2c3d4e5f");

// A source that follows the Internet's link, with everything it looks at. The source refers to the
// other members of the same object, so one of these must not be copied or moved and then used.
struct FollowingSource {
    rules::Options options;
    FakeInterfaceTable table;
    FakeInternetRoute route;
    FakeNetworks networks;
    // Declared last: it is built from the options and the table above it, and is destroyed before
    // them.
    TrafficSource source{options, nullptr, table};

    // The mode is set after the source was built, which works because the settings are read at
    // each query. Each link has counters of its own, so a reading tells which one was followed.
    // Without a network manager, connections carry the names of their interfaces.
    FollowingSource()
    {
        options.placa = rules::AutomaticLink;
        table.rows = {Loopback, etherRow(2, eth0, UpRunning, 1000, 100), etherRow(3, wlan0, UpRunning, 5000, 500),
                      etherRow(9, tether, UpRunning, 70, 7)};
        networks.present = false;
        source.SetInternetRoute(&route);
        source.SetNetworks(&networks);
    }
    // Moves the route only; the source learns of it at the next query.
    void internetOn(int index, const QString& name) { route.link = InternetLink{index, name, QString()}; }
};

} // namespace

TEST(TrafficSource, AutomaticWatchesTheLinkCarryingTheInternetAndEndsWhenItMoves)
{
    FollowingSource f;

    // No route to the Internet: no connection, whatever links are up.
    f.source.Query();
    EXPECT_FALSE(f.source.SourcePresent());

    f.internetOn(3, wlan0);
    f.source.Query();
    ASSERT_TRUE(f.source.SourcePresent());
    EXPECT_TRUE(f.source.SourceUp());
    EXPECT_EQ(f.source.SourceName(), wlan0);
    // Makes wlan0 the link of the current connection, against which later moves are judged. The
    // interface's counters are not rebased, so the reading is the full 5,000.
    f.source.ResetSource();
    EXPECT_EQ(f.source.ReadSource().download, 5000);
    EXPECT_FALSE(f.source.SourceMoved());

    // Renamed, same link: the same connection, under the name the link has now.
    f.table.find(wlan0)->name = QStringLiteral("wlp2s0");
    f.internetOn(3, QStringLiteral("wlp2s0"));
    // The link is known by its index, still 3, so a new name alone does not end the connection.
    f.source.Query();
    EXPECT_TRUE(f.source.SourcePresent());
    EXPECT_FALSE(f.source.SourceMoved());

    // The phone is plugged and takes the Internet: the wlan connection is over, the tether's begins.
    f.internetOn(9, tether);
    f.source.Query();
    EXPECT_TRUE(f.source.SourcePresent());
    // Present and moved together: there is a connection, but not the one marked by the last reset.
    // Looking at presence alone would run the two into one.
    EXPECT_TRUE(f.source.SourceMoved());
    EXPECT_EQ(f.source.SourceName(), tether);
    // Accepts the tether as the current connection, which ends the move.
    f.source.ResetSource();
    EXPECT_FALSE(f.source.SourceMoved());
    EXPECT_EQ(f.source.ReadSource(), (rules::TrafficCounters{70, 7, 0, 0, 0, 0}));

    // The tether loses its carrier: nothing carries the Internet now.
    f.table.find(tether)->flags = Up;
    f.source.Query();
    // The route still points to the tether here, but a route is not enough: the link must be
    // running too.
    EXPECT_FALSE(f.source.SourcePresent());
    f.route.link.reset();
    f.source.Query();
    EXPECT_FALSE(f.source.SourcePresent());
    EXPECT_EQ(f.source.SourceName(), QString());
}

// A connection is told apart by its link and by its network. Learning the network's name for the
// first time does not end it; a change from one known name to another does.
TEST(TrafficSource, ConnectionsAreNamedAfterTheirNetworkAndANewNetworkIsANewConnection)
{
    FollowingSource f;
    f.internetOn(3, wlan0);
    f.networks.present = true;

    // The network manager names the network only a moment after the link came up: still the same connection.
    f.source.Query();
    // No network is known for this link yet, so the interface's name stands in.
    EXPECT_EQ(f.source.SourceName(), wlan0);
    f.source.ResetSource();
    f.networks.networks[wlan0] = {QStringLiteral("Casa"), false};
    f.source.Query();
    EXPECT_FALSE(f.source.SourceMoved());
    EXPECT_EQ(f.source.SourceName(), QStringLiteral("Casa"));
    // Marks the connection again now that its network is known, so the next change is from one
    // named network to another.
    f.source.ResetSource();

    // Roaming to another network on the same link is another connection.
    f.networks.networks[wlan0] = {QStringLiteral("Café"), false};
    f.source.Query();
    EXPECT_TRUE(f.source.SourceMoved());
    EXPECT_EQ(f.source.SourceName(), QStringLiteral("Café"));

    // A fixed interface is named after its network too.
    f.options.placa = wlan0;
    f.source.Query();
    EXPECT_EQ(f.source.SourceName(), QStringLiteral("Café"));

    // A name with the log's separator or a line break in it cannot cut the connection's line.
    f.networks.networks[wlan0] = {QStringLiteral("Casa;5G\nRua\u2028"), false};
    f.source.Query();
    // The semicolon becomes a comma, and the line feed and the Unicode line separator a space
    // each, the last one kept at the end.
    EXPECT_EQ(f.source.SourceName(), QStringLiteral("Casa,5G Rua "));
}

// With the option on, a link whose network is not metered is treated as no connection, and its
// name is given by UncountedLink so that the absence can be explained.
TEST(TrafficSource, OnlyMeteredLinksCountWhenAskedAndTheNetworkManagerCanTell)
{
    FollowingSource f;
    f.options.limitadas = true;
    f.internetOn(3, wlan0);

    // Without a network manager the option cannot apply: everything counts.
    f.source.Query();
    EXPECT_TRUE(f.source.SourcePresent());
    EXPECT_EQ(f.source.UncountedLink(), QString());

    // From here the option applies: the link in use is not metered, the tether is.
    f.networks.present = true;
    f.networks.networks[wlan0] = {QStringLiteral("Casa"), false};
    f.networks.networks[tether] = {QStringLiteral("Telemóvel do Rui"), true};
    f.source.Query();
    EXPECT_FALSE(f.source.SourcePresent());
    EXPECT_FALSE(f.source.SourceCounting());
    EXPECT_EQ(f.source.UncountedLink(), QStringLiteral("Casa"));

    f.internetOn(9, tether);
    f.source.Query();
    EXPECT_TRUE(f.source.SourcePresent());
    EXPECT_EQ(f.source.SourceName(), QStringLiteral("Telemóvel do Rui"));
    // Cleared as soon as the link in use counts; the unmetered wlan0 is still up but does not
    // carry the Internet.
    EXPECT_EQ(f.source.UncountedLink(), QString());

    // The user unmarks the tether as metered: its connection ends.
    f.networks.networks[tether].metered = false;
    f.source.Query();
    EXPECT_FALSE(f.source.SourcePresent());

    // A link without its carrier is simply absent, not uncounted.
    f.table.find(tether)->flags = Up;
    f.source.Query();
    // The tether is unmetered as well by now, so this shows that a missing carrier is decided
    // first.
    EXPECT_EQ(f.source.UncountedLink(), QString());
}

// The followed link is fetched by its index in a single read that serves both the query and the
// reading, with no search by name and no listing, however many interfaces there are.
TEST(TrafficSource, ATickWithoutNewsAsksForTheOneLinkOnly)
{
    FollowingSource f;
    f.internetOn(3, wlan0);
    for (int i = 0; i < 50; ++i) {
        f.table.rows.push_back(etherRow(100 + i, QStringLiteral("veth%1").arg(i), UpRunning, 1, 1));
    }
    f.source.Query();
    f.source.ReadSource();
    EXPECT_EQ(f.table.linkReads, 0);
    EXPECT_EQ(f.table.indexReads, 1);
    EXPECT_EQ(f.table.namedReads, 0);
}

// In capture mode the bytes come from the feed, yet where the connection begins and ends still
// follows the Internet's link.
TEST(TrafficSource, CaptureOfTheInternetsLinkEndsItsConnectionWhenTheInternetMoves)
{
    FollowingSource f;
    FakeCaptureFeed capture;
    capture.connected = true;
    // The interface setting must be emptied, as it would otherwise win over the capture setting.
    f.options.placa.clear();
    f.options.adapter = rules::AutomaticLink;
    f.source.SetCaptureFeed(&capture);

    f.internetOn(3, wlan0);
    f.source.Query();
    ASSERT_TRUE(f.source.SourcePresent());
    // Marks wlan0 as the link of this connection; the move further down is measured from it.
    f.source.ResetSource();
    EXPECT_FALSE(f.source.SourceMoved());

    // The capture's counters go on across the move; the connection on the wlan is over all the same.
    f.internetOn(9, tether);
    f.source.Query();
    EXPECT_TRUE(f.source.SourcePresent());
    EXPECT_TRUE(f.source.SourceMoved());

    // The Internet's link without its carrier: no connection, though the capture still reads.
    f.table.find(tether)->flags = Up;
    f.source.Query();
    EXPECT_FALSE(f.source.SourcePresent());
}

// Router mode: the connection is the router's line, as long as the router says it is up and keeps answering; its
// counters are the line's, added up across their wraps; a new uptime is a new connection. The router wins over
// the other modes' settings.
TEST(TrafficSource, RouterModeCountsTheRoutersLine)
{
    rules::Options options;
    options.router = QStringLiteral("auto");
    // Names an interface that is not in the table, so adapter mode would find no connection: the
    // answers can only come from the router.
    options.placa = QStringLiteral("eth0");
    FakeInterfaceTable table;
    table.rows = {Loopback};
    FakeRouterFeed router;
    router.latest.name = QStringLiteral("Router de casa (PPPoE)");
    router.latest.externalAddress = QStringLiteral("198.51.100.7");
    qint64 now = 0;
    TrafficSource source(options, nullptr, table);
    // The clock is the test's own variable, in milliseconds, so silence can be measured without
    // waiting. It is captured by reference and, like the feed, must outlive its use by the source.
    source.SetRouterFeed(&router, [&now] { return now; });
    // One second of the monitor. A tick without an answer leaves the last report in the feed as it
    // was, so only its age can end the connection.
    const auto tick = [&](std::optional<rules::RouterReport> report, bool answered = true) {
        now += 1000;
        if (answered) {
            router.answer(report);
        }
        source.Query();
    };

    tick(rules::RouterReport{true, 100, 4294967000, 50});
    EXPECT_TRUE(source.SourcePresent());
    EXPECT_TRUE(source.SourceUp());
    EXPECT_FALSE(source.SourceMoved());
    EXPECT_EQ(source.SourceName(), QStringLiteral("Router de casa (PPPoE)"));
    EXPECT_EQ(source.SourcePublicAddress(), QStringLiteral("198.51.100.7"));
    // The first report only sets the starting point: the bytes the router counted before it was
    // watched are left out, with no reset called.
    EXPECT_EQ(source.ReadSource(), rules::TrafficCounters{});

    tick(rules::RouterReport{true, 101, 704, 80}); // the download counter wrapped at 4 GiB
    rules::TrafficCounters expected;
    // 296 bytes up to 4,294,967,296 and 704 after it make 1,000; the upload simply goes from 50 to
    // 80.
    expected.download = 1000;
    expected.upload = 30;
    EXPECT_EQ(source.ReadSource(), expected);

    // The uptime falls from 101 to 2, so the lower counters are a fresh start and not a wrap;
    // taken for a wrap, 704 to 10 would add almost 4 GiB.
    tick(rules::RouterReport{true, 2, 10, 10}); // the line came up again
    EXPECT_TRUE(source.SourcePresent());
    EXPECT_TRUE(source.SourceMoved());
    tick(rules::RouterReport{true, 3, 60, 20});
    // The move lasts for the one tick, without a reset to clear it. Counting goes on from the 10
    // and 10 of the new line, giving totals of 1,050 and 40.
    EXPECT_FALSE(source.SourceMoved());
    expected.download += 50;
    expected.upload += 10;
    EXPECT_EQ(source.ReadSource(), expected);

    // Nine seconds without a word, then the tenth: the line is taken for gone.
    for (int i = 0; i < 9; ++i) {
        tick(std::nullopt, false);
        EXPECT_TRUE(source.SourcePresent()) << i;
    }
    // The last answer came at 4,000 ms. The ninth silent tick is at 13,000, still within the
    // limit; this one is at 14,000, and ten full seconds are enough to end the connection.
    tick(std::nullopt, false);
    EXPECT_FALSE(source.SourcePresent());
    // Losing the line does not clear the counts, so the closing figures can still be read.
    EXPECT_EQ(source.ReadSource(), expected);
    EXPECT_EQ(source.SourcePublicAddress(), QString()) << "no line, no address of it";

    // The router answers again but reports its line as down: an answer alone does not make a
    // connection.
    tick(rules::RouterReport{false, 20, 60, 20});
    EXPECT_FALSE(source.SourcePresent());
    // Hands the choice back to the interface setting at the next query; the report that follows
    // says the line is up and must be ignored.
    options.router.clear();
    tick(rules::RouterReport{true, 21, 60, 20});
    EXPECT_FALSE(source.SourcePresent()) << "eth0 is not in the table";
}
