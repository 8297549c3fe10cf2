/*
 * Holds an index over a national and a local list of IPv4 ranges to the answers that looking in
 * the two lists gives. Some answers are written out by hand; for the rest, probes gathered round
 * the edges of the ranges go to ExpectSameAsTheLists, which asks the index and compares with
 * Expected. Index and lookup get the very same lists, in ascending order and without overlaps,
 * which is why joined and random ranges are compacted first. Many cases turn on /16 blocks, the
 * addresses that share their upper 16 bits: whole, partly covered, crowded or side by side.
 */
#include "sources/AddressClassIndex.h"

#include "CaptureFrames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarnivelo::sources {
namespace {

using capturetest::Ip;

// The decision as the two lists state it: local first, then national, everything else international.
AddressClass Expected(quint32 address, const tranges& national, const tranges& local)
{
    if (InRanges(address, local)) {
        return AddressClass::Local;
    }
    return InRanges(address, national) ? AddressClass::National : AddressClass::International;
}

// Joins two lists into one that is in order again. Appending alone could leave ranges of b below
// or across those of a, so the result is compacted; where ranges touch, it holds fewer than a and
// b together.
tranges operator+(tranges a, const tranges& b)
{
    a.insert(a.end(), b.begin(), b.end());
    CompactRanges(a);
    return a;
}

// One address at a time and all of them at once.
void ExpectSameAsTheLists(const tranges& national, const tranges& local, const std::vector<quint32>& probes,
                          const char* what)
{
    const AddressClassIndex index(national, local);
    // The batch call writes through a bare pointer, so the buffer has to hold one class for each
    // probe beforehand.
    std::vector<AddressClass> together(probes.size());
    index.Classify(probes.data(), together.data(), probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const AddressClass expected = Expected(probes[i], national, local);
        // ASSERT leaves only this function at the first wrong address; a loop in the calling test
        // goes on with its next case.
        ASSERT_EQ(index.Classify(probes[i]), expected) << what << ", address " << probes[i];
        ASSERT_EQ(together[i], expected) << what << ", address " << probes[i] << " among others";
    }
}

// n ranges of width addresses, step apart, from first on.
tranges Spaced(quint32 first, int n, quint32 width, quint32 step)
{
    tranges list;
    for (int i = 0; i < n; ++i) {
        list.push_back({first + quint32(i) * step, first + quint32(i) * step + width - 1});
    }
    return list;
}

std::vector<quint32> EdgesOf(const tranges& lists)
{
    std::vector<quint32> probes{0, 1, 0xFFFFu, 0x10000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (const trange& r : lists) {
        // The class can change only at the edge of a range, so both sides of each edge are tried.
        // With a lower end of 0, lower - 1 wraps to 0xFFFFFFFF, and upper + 1 wraps to 0 at the
        // top; both are still valid probes.
        for (const quint32 edge : {r.lower - 1, r.lower, r.lower + 1, r.upper - 1, r.upper, r.upper + 1}) {
            probes.push_back(edge);
        }
    }
    return probes;
}

TEST(AddressClassIndex, LocalWinsOverNational)
{
    const tranges national{{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, {Ip(198, 51, 100, 0), Ip(198, 51, 100, 255)}};
    const tranges local{{Ip(10, 1, 0, 0), Ip(10, 1, 0, 255)},
                        {Ip(10, 2, 3, 4), Ip(10, 2, 3, 4)},
                        {Ip(192, 168, 0, 0), Ip(192, 168, 255, 255)}};
    const AddressClassIndex index(national, local);
    EXPECT_EQ(index.Classify(Ip(10, 0, 0, 1)), AddressClass::National);
    EXPECT_EQ(index.Classify(Ip(10, 1, 0, 7)), AddressClass::Local);
    EXPECT_EQ(index.Classify(Ip(10, 1, 1, 0)), AddressClass::National);
    EXPECT_EQ(index.Classify(Ip(10, 2, 3, 3)), AddressClass::National);
    EXPECT_EQ(index.Classify(Ip(10, 2, 3, 4)), AddressClass::Local);
    EXPECT_EQ(index.Classify(Ip(10, 2, 3, 5)), AddressClass::National);
    EXPECT_EQ(index.Classify(Ip(192, 168, 1, 1)), AddressClass::Local);
    EXPECT_EQ(index.Classify(Ip(198, 51, 100, 255)), AddressClass::National);
    EXPECT_EQ(index.Classify(Ip(198, 51, 101, 0)), AddressClass::International);
    EXPECT_EQ(index.Classify(Ip(8, 8, 8, 8)), AddressClass::International);

    std::vector<quint32> probes = EdgesOf(national);
    const std::vector<quint32> localEdges = EdgesOf(local);
    probes.insert(probes.end(), localEdges.begin(), localEdges.end());
    ExpectSameAsTheLists(national, local, probes, "fixed lists");
}

TEST(AddressClassIndex, ClassesInsideACrowdedBlock)
{
    // Five national ranges of 16 addresses in 20.1.0.0/16, one of them with a local address inside.
    const tranges national = Spaced(Ip(20, 1, 0, 16), 5, 16, 256);
    const tranges local{{Ip(20, 1, 2, 20), Ip(20, 1, 2, 20)}};
    const AddressClassIndex index(national, local);
    const struct {
        quint32 address;
        AddressClass expected;
    } cases[] = {
        {Ip(20, 1, 0, 0), AddressClass::International},
        {Ip(20, 1, 0, 15), AddressClass::International},
        {Ip(20, 1, 0, 16), AddressClass::National},
        {Ip(20, 1, 0, 31), AddressClass::National},
        {Ip(20, 1, 0, 32), AddressClass::International},
        {Ip(20, 1, 2, 19), AddressClass::National},
        {Ip(20, 1, 2, 20), AddressClass::Local},
        {Ip(20, 1, 2, 21), AddressClass::National},
        {Ip(20, 1, 4, 31), AddressClass::National},
        {Ip(20, 1, 4, 32), AddressClass::International},
        {Ip(20, 1, 255, 255), AddressClass::International},
        {Ip(20, 0, 255, 255), AddressClass::International},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.Classify(c.address), c.expected) << c.address;
    }
}

TEST(AddressClassIndex, EdgesOfTheAddressSpace)
{
    constexpr quint32 kTop = 0xFFFFFFFFu;
    // No expected classes are listed, because Expected works them out from the two lists. The
    // range 0x12348000 to 0x12367FFF, for one, takes the upper half of block 0x1234, all of 0x1235
    // and the lower half of 0x1236.
    const struct {
        const char* what;
        tranges national;
        tranges local;
    } cases[] = {
        {"no lists", {}, {}},
        {"everything national", {{0, kTop}}, {}},
        {"everything local", {{5, 6}}, {{0, kTop}}},
        {"everything national but the ends", {{0, kTop}}, {{0, 0}, {kTop, kTop}}},
        {"single addresses at the ends", {{0, 0}, {kTop, kTop}}, {}},
        {"a hole of one address", {{0, 99}, {101, kTop}}, {{50, 50}}},
        {"block boundaries", {{0xFFFFu, 0x10000u}, {0x1FFFFu, 0x1FFFFu}}, {{0x2FFFFu, 0x30000u}}},
        {"a range from the middle of one block to the middle of another", {{0x12348000u, 0x12367FFFu}}, {}},
        {"a whole block and nothing beside it", {{0x56780000u, 0x5678FFFFu}}, {}},
        {"a whole block with a local hole", {{0x56780000u, 0x5678FFFFu}}, {{0x56781000u, 0x567810FFu}}},
        {"national and local ranges touching",
         {{Ip(10, 0, 0, 0), Ip(10, 0, 0, 99)}},
         {{Ip(10, 0, 0, 100), Ip(10, 0, 0, 199)}}},
        {"local ranges on both ends of a national one",
         {{Ip(10, 0, 0, 0), Ip(10, 0, 0, 255)}},
         {{Ip(9, 255, 255, 0), Ip(10, 0, 0, 9)}, {Ip(10, 0, 0, 250), Ip(10, 0, 1, 9)}}},
        // Three ranges inside a block make seven stretches of one class; four make nine.
        {"three ranges inside one block", Spaced(Ip(20, 1, 0, 16), 3, 16, 256), {}},
        {"four ranges inside one block", Spaced(Ip(20, 1, 0, 16), 4, 16, 256), {}},
        {"a hundred ranges inside one block", Spaced(Ip(20, 1, 0, 16), 100, 16, 256), {}},
        {"single addresses inside one block, local ones between", Spaced(Ip(30, 2, 0, 1), 50, 1, 4),
         Spaced(Ip(30, 2, 0, 3), 50, 1, 4)},
        {"crowded blocks side by side", Spaced(Ip(40, 0, 0, 0), 2000, 7, 100), Spaced(Ip(40, 0, 0, 50), 1000, 3, 200)},
        {"the first and last addresses of a crowded block",
         Spaced(Ip(50, 0, 0, 0), 9, 1, 0x1FFF) + tranges{{Ip(50, 0, 255, 255), Ip(50, 0, 255, 255)}},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<quint32> probes = EdgesOf(c.national);
        const std::vector<quint32> localEdges = EdgesOf(c.local);
        probes.insert(probes.end(), localEdges.begin(), localEdges.end());
        ExpectSameAsTheLists(c.national, c.local, probes, c.what);
    }
}

TEST(AddressClassIndex, AnswersAsTheListsOnRandomRanges)
{
    // A fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        // Some rounds crowd many small ranges into a few /16 blocks, others spread them over the whole space.
        const bool crowded = round % 2 == 0;
        // The mask clears the lower 20 bits, so a crowded round starts on a block boundary, and
        // the offsets below 0x300000 spread its ranges over 48 blocks.
        const quint32 base = crowded ? random() & 0xFFF00000u : 0;
        const auto make = [&](int count, quint32 maxWidth) {
            tranges list;
            for (int i = 0; i < count; ++i) {
                const quint32 lower = crowded ? base + random() % 0x300000u : random();
                const quint32 width = random() % maxWidth;
                // The width is cut to what is left above lower, or upper would wrap below it: from
                // 0xFFFFFFF0 a width of 100 becomes 15 and the range ends at 0xFFFFFFFF.
                list.push_back({lower, lower + std::min(width, 0xFFFFFFFFu - lower)});
            }
            CompactRanges(list);
            return list;
        };
        const tranges national = make(int(random() % 3000), crowded ? 4000u : 0x2000000u);
        const tranges local = make(int(random() % 200), crowded ? 3000u : 0x400000u);
        std::vector<quint32> probes = EdgesOf(national);
        const std::vector<quint32> localEdges = EdgesOf(local);
        probes.insert(probes.end(), localEdges.begin(), localEdges.end());
        for (int i = 0; i < 3000; ++i) {
            probes.push_back(random());
            // In a crowded round most addresses drawn from the whole space miss the few blocks in
            // use, so as many again are drawn from those blocks.
            probes.push_back(base + random() % 0x300000u);
        }
        ExpectSameAsTheLists(national, local, probes, crowded ? "crowded" : "spread");
    }
}

} // namespace
} // namespace tarnivelo::sources
