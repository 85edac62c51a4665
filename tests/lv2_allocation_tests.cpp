// The bundles' run allocates nothing (they declare lv2:hardRTCapable), counted with the allocation
// hook of `modhost validate`: through control changes, choices that rebuild the table, sleep and
// waking, runs longer than the block, and the CV variants' per-sample inputs.
#include <gtest/gtest.h>

#include "allocation_hook.h"
#include "lv2_rig.h"

namespace {

TEST(Lv2Allocations, NoneInRun) {
    ASSERT_TRUE(modhost::allocationHookAvailable());
    for (const char* plugin : {"module", "combverb"}) {
        for (const bool cv : {false, true}) {
            lv2_test::Scenario s;
            s.plugin = plugin;
            s.cvPorts = cv;
            s.offer.nominal = 256;
            lv2_test::Lv2Instance instance(s, 4096);
            for (std::size_t p = 0; p < instance.portCount(); ++p) {
                if (instance.portPlan(p).kind == lv2::PortKind::Audio &&
                    !instance.portPlan(p).output) {
                    std::fill_n(instance.buffer(p), 4096, 0.25f);
                }
            }
            instance.activate();
            const bool partiola = std::string(plugin) == "module";
            if (partiola) {
                instance.set("lv1", 4.0f);
            }
            instance.run(64);  // the first run may settle what activate left
            modhost::startCountingAllocations();
            for (int k = 0; k < 40; ++k) {
                if (partiola) {
                    instance.set("pitch", static_cast<float>(k % 7));
                    instance.set("table_size", static_cast<float>(5 + k % 10));
                    instance.set("harmonics", static_cast<float>(k % 8));
                    instance.set("active", static_cast<float>(k / 10 % 2));
                } else {
                    instance.set("size", static_cast<float>(k % 9));
                }
                instance.run(k % 3 == 0 ? 4096 : 100 + k);
            }
            instance.run(0);
            EXPECT_EQ(modhost::stopCountingAllocations(), 0) << plugin << (cv ? " CV" : "");
        }
    }
}

}  // namespace
