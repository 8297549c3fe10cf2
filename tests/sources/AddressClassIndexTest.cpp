#include "sources/AddressClassIndex.h"

#include "CaptureFrames.h"

#include <gtest/gtest.h>

#include <random>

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

void ExpectSameAsTheLists(const tranges& national, const tranges& local, const std::vector<quint32>& probes,
                          const char* what)
{
    const AddressClassIndex index(national, local);
    for (const quint32 address : probes) {
        ASSERT_EQ(index.Classify(address), Expected(address, national, local)) << what << ", address " << address;
    }
}

std::vector<quint32> EdgesOf(const tranges& lists)
{
    std::vector<quint32> probes{0, 1, 0xFFFFu, 0x10000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (const trange& r : lists) {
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

TEST(AddressClassIndex, EdgesOfTheAddressSpace)
{
    constexpr quint32 kTop = 0xFFFFFFFFu;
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
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        // Some rounds crowd many small ranges into a few /16 blocks, others spread them over the whole space.
        const bool crowded = round % 2 == 0;
        const quint32 base = crowded ? random() & 0xFFF00000u : 0;
        const auto make = [&](int count, quint32 maxWidth) {
            tranges list;
            for (int i = 0; i < count; ++i) {
                const quint32 lower = crowded ? base + random() % 0x300000u : random();
                const quint32 width = random() % maxWidth;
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
            probes.push_back(base + random() % 0x300000u);
        }
        ExpectSameAsTheLists(national, local, probes, crowded ? "crowded" : "spread");
    }
}

} // namespace
} // namespace tarnivelo::sources
