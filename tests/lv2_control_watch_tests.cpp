// How the LV2 adapter finds changed controls: every layout a host may keep its values in, every
// position of a change, and each vector path's compare on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "control_watch.h"
#include "packed_compare.h"
#include "vector_lanes.h"

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Where control c's value lives, for `count` controls in one store of floats.
struct Layout {
    const char* name;
    std::size_t (*slot)(std::size_t c, std::size_t count);
};

const Layout layouts[] = {
    {"side by side", [](std::size_t c, std::size_t) { return c; }},
    {"by port, a gap after the first",
     [](std::size_t c, std::size_t) { return c == 0 ? 0 : c + 1; }},
    {"by port, a gap every fifth", [](std::size_t c, std::size_t) { return c + c / 5; }},
    {"records of 56 bytes", [](std::size_t c, std::size_t) { return 14 * c + 3; }},
    {"backwards", [](std::size_t c, std::size_t count) { return 2 * (count - c); }},
    {"apart",
     [](std::size_t c, std::size_t count) {
         // A fixed shuffle, so that no three neighbours step evenly.
         std::vector<std::size_t> order(count);
         std::iota(order.begin(), order.end(), 0);
         std::shuffle(order.begin(), order.end(), std::mt19937(7));
         return 3 * order[c] + c % 2;
     }},
};

// A host's store with the watch reading it; every value starts as its control's index.
struct Host {
    Host(const Layout& layout, std::size_t count) : count(count), where(count) {
        store.assign(16 * count + 64, -1.0f);
        watch.reserve(count);
        for (std::size_t c = 0; c < count; ++c) {
            place(c, &store[layout.slot(c, count)]);
        }
        for (std::size_t c = 0; c < count; ++c) {
            *where[c] = static_cast<float>(c);
            watch.see(c, watch.current(c));
        }
    }
    void place(std::size_t c, float* at) {
        where[c] = at;
        watch.setAddress(c, at);
    }
    std::size_t count;
    std::vector<float*> where;
    std::vector<float> store;
    lv2::ControlWatch watch;
};

TEST(Lv2ControlWatch, EveryChangeInEveryLayoutIsSeen) {
    for (const Layout& layout : layouts) {
        for (std::size_t count = 1; count <= 45; ++count) {
            Host host(layout, count);
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(count) + " controls");
            EXPECT_FALSE(host.watch.anyChanged());
            for (std::size_t c = 0; c < count; ++c) {
                const float before = *host.where[c];
                *host.where[c] = -0.0f - before;  // the sign bit alone, for control 0
                ASSERT_TRUE(host.watch.anyChanged()) << "control " << c;
                EXPECT_EQ(host.watch.current(c), bitsOf(*host.where[c]));
                EXPECT_EQ(host.watch.seen(c), bitsOf(before));
                host.watch.see(c, host.watch.current(c));
                EXPECT_FALSE(host.watch.anyChanged()) << "control " << c;
            }
        }
    }
}

// A control moved elsewhere counts with the value there, whatever the layout becomes; what was
// last seen of every control survives the move.
TEST(Lv2ControlWatch, MovedControlsAreReadWhereTheyAreNow) {
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Host host(layout, 39);
        float elsewhere = 5.0f;  // control 5's value already
        host.place(5, &elsewhere);
        EXPECT_FALSE(host.watch.anyChanged());
        elsewhere = 6.0f;
        EXPECT_TRUE(host.watch.anyChanged());
        host.watch.see(5, bitsOf(6.0f));
        EXPECT_FALSE(host.watch.anyChanged());
        // Every control moved into one array side by side, one value different.
        std::vector<float> packed(39);
        for (std::size_t c = 0; c < 39; ++c) {
            packed[c] = *host.where[c];
            host.place(c, &packed[c]);
        }
        EXPECT_FALSE(host.watch.anyChanged());
        packed[30] = 1.5f;
        EXPECT_TRUE(host.watch.anyChanged());
        EXPECT_EQ(host.watch.seen(30), bitsOf(30.0f));
    }
}

#if defined(MODULES_PATH_SSE2)
// Each vector path's compare, whatever the processor would choose: every count and position.
TEST(Lv2ControlWatch, PackedCompareOfEachPath) {
    struct Path {
        const char* name;
        bool (*differ)(const float*, const uint32_t*, uint32_t);
        bool available;
    };
    const Path paths[] = {{"SSE2", packedBitsDifferSse2, true},
                          {"AVX2", packedBitsDifferAvx2, processorHasAvx2()}};
    for (const Path& path : paths) {
        if (!path.available) {
            continue;
        }
        for (uint32_t count = 4; count <= 70; ++count) {
            std::vector<float> values(count);
            std::vector<uint32_t> seen(count);
            for (uint32_t i = 0; i < count; ++i) {
                values[i] = static_cast<float>(i) * 0.25f;
                seen[i] = bitsOf(values[i]);
            }
            EXPECT_FALSE(path.differ(values.data(), seen.data(), count)) << path.name << count;
            for (uint32_t i = 0; i < count; ++i) {
                seen[i] ^= 1u << (i % 32);
                EXPECT_TRUE(path.differ(values.data(), seen.data(), count))
                    << path.name << ": " << count << " values, bit " << i % 32 << " of " << i;
                seen[i] ^= 1u << (i % 32);
            }
        }
    }
}
#endif

}  // namespace
