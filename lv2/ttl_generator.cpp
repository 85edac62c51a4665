// lv2_ttl: writes an LV2 bundle's manifest.ttl and plug-in .ttl for a module plug-in, from its
// descriptor and pins as read through its two exports, so that the texts follow the pins.
//
//   lv2_ttl PLUGIN_FILE OUT_DIR NAME URI CLASS [EXPENSIVE_PIN ...]
//
// NAME names the bundle's files (NAME.so, NAME.ttl); URI is the main plug-in's, the CV variant's
// is URI-cv; CLASS an lv2core plug-in class; each EXPENSIVE_PIN a pin whose change is costly.
#include <cstdio>
#include <fstream>
#include <string>

#include "module_host.h"
#include "plugin_library.h"
#include "ttl_writer.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "lv2_ttl: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: lv2_ttl PLUGIN_FILE OUT_DIR NAME URI CLASS [EXPENSIVE_PIN ...]\n");
        return 2;
    }
    const std::string outDir = argv[2];
    const std::string name = argv[3];
    const std::string uri = argv[4];

    std::string error;
    const auto library = host::PluginLibrary::load(argv[1], error);
    const auto info =
        library ? host::readModuleInfo(library->getModuleProperties(), error) : std::nullopt;
    if (!info) {
        std::fprintf(stderr, "lv2_ttl: %s\n", error.c_str());
        return 1;
    }
    host::ModuleHost module;
    if (module.make(library->makeModule()) != host::ModuleHost::Made::Yes) {
        std::fprintf(stderr, "lv2_ttl: %s makes no module\n", argv[1]);
        return 1;
    }
    const auto& pins = module.describePins();

    lv2::BundleTexts bundle;
    bundle.binary = name + ".so";
    bundle.pluginFile = name + ".ttl";
    bundle.pluginClass = argv[5];
    bundle.comment = info->about;
    for (int a = 6; a < argc; ++a) {
        bundle.expensivePins.push_back(argv[a]);
    }
    bundle.plugins.push_back({uri, info->name, lv2::planPorts(pins, false)});
    bundle.plugins.push_back({uri + "-cv", info->name + " CV", lv2::planPorts(pins, true)});
    const bool written = writeFile(outDir + "/manifest.ttl", lv2::manifestTtl(bundle)) &&
                         writeFile(outDir + "/" + bundle.pluginFile, lv2::pluginTtl(bundle));
    return written ? 0 : 1;
}
