// What the `module` plug-in tells the host about itself.
#include "additive_oscillator.h"
#include "module_library.h"

namespace {

bool properties(ModuleDescriptor& descriptor) {
    descriptor.name = "Partiola";
    descriptor.identifier = "Partiola";
    descriptor.about = "Partiola v1.0\nSixteen partials from one wavetable, by the Partiola team";
    return true;
}

}  // namespace

const ModuleLibrary moduleLibrary{2150, true, properties, createModule<AdditiveOscillator>};
