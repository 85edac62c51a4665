#include <gtest/gtest.h>

#include "module_instance.h"
#include "plugin_paths.h"
#include "probe/probe_protocol.h"

using host::ModuleInstance;
using host::PluginLibrary;

TEST(FrameSmoke, LoadsProbeAndOpens) {
    std::string error;
    auto library = PluginLibrary::load(pluginPath("probe_module"), error);
    ASSERT_TRUE(library) << error;
    auto instance = ModuleInstance::create(*library, error);
    ASSERT_TRUE(instance) << error;
    EXPECT_EQ(instance->describePins().size(), 4u);
    instance->open();
    instance->close();
}
