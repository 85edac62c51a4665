// Placeholder until the module lands.
#include "audio_module.h"
#include "module_library.h"

namespace {
class AdditiveOscillator : public AudioModule {
  public:
    using AudioModule::AudioModule;
};
bool properties(ModuleDescriptor& d) {
    d.name = "Partiola";
    d.identifier = "Partiola";
    d.about = "Partiola";
    return true;
}
}  // namespace

const ModuleLibrary moduleLibrary{2150, true, properties, createModule<AdditiveOscillator>};
