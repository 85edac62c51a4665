// Placeholder until the module lands.
#include "audio_module.h"
#include "module_library.h"

namespace {
class CombReverb : public AudioModule {
  public:
    using AudioModule::AudioModule;
};
bool properties(ModuleDescriptor& d) {
    d.name = "Cloister";
    d.identifier = "Cloister";
    d.about = "Cloister";
    return true;
}
}  // namespace

const ModuleLibrary moduleLibrary{2120, false, properties, createModule<CombReverb>};
