// The small plug-in modhost's command-line tests render and validate. Its "Mode" pin makes what it
// writes show how the host drives it: "Pass" copies "In" to "Out", "Clock" writes the host's
// sample clock of each sample, "Sleep" writes silence and asks to sleep (and marks any later call
// with 1.0, since a host that honours the request does not make one), "Setup" writes the sample
// rate and block size it saw at Open on alternate samples. Like the oscillator's "Active", "Mode"
// takes effect on its pin status, not at Open.
//
// CLI_PROBE_FAULT builds it with one of the faults a validator has to catch (CliProbeFault).
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <new>
#include <string>

#include "audio_module.h"
#include "module_library.h"

namespace {

enum class CliProbeFault {
    None,
    Allocates,              // a scratch buffer per process call instead of one from open
    WritesNaN,              // "Pass" takes a square root, NaN for negative input
    AnswersUnknownOpcodes,  // answers 1 to every request it does not know
    ExtraExport,            // linked with a map that leaves cliProbeBuildNumber exported
    CrashesBeforeOpen,      // binds its process in the constructor; it uses memory from open
    IgnoresOffset,          // writes each call's samples from the buffer's start
    CrashesOnLoad,          // a static initialiser that dies as the library is loaded
    HangsOnLoad,            // a static initialiser never returns
    CrashesInProperties,    // getModuleProperties writes through a null pointer
    HangsInMakeModule,      // makeModule never returns
    RefusesInstances,       // makeModule answers null for every request
};

constexpr CliProbeFault Fault = CliProbeFault::CLI_PROBE_FAULT;

// Keeps the scratch buffers of the Allocates fault from being optimised away. It and the helpers
// below are maybe_unused: a build without their fault leaves them unused.
[[maybe_unused]] float* volatile lastScratch = nullptr;

// The faults of a library that a host meets before any instance exists.
[[noreturn, maybe_unused]] void hang() {
    while (true) {
        pause();
    }
}

[[maybe_unused]] void crash() {
    std::raise(SIGSEGV);
}

enum ProbePin : int32_t { PinIn, PinMode, PinOut, PinCount };
enum Mode : int16_t { ModePass, ModeClock, ModeSleep, ModeSetup };

class CliProbe : public AudioModule {
  public:
    CliProbe(HostCallback callback, void* hostHandle) : AudioModule(callback, hostHandle) {
        if constexpr (Fault == CliProbeFault::CrashesBeforeOpen) {
            setProcessFunction(bindingOf(processPass));
        }
    }
    ~CliProbe() override { delete[] history; }

    bool getPinProperties(int32_t index, PinDescriptor& descriptor) override {
        static const char* const names[PinCount] = {"In", "Mode", "Out"};
        if (static_cast<uint32_t>(index) >= PinCount) {
            return false;
        }
        descriptor.name = names[index];
        descriptor.direction =
            static_cast<int32_t>(index == PinOut ? PinDirection::Out : PinDirection::In);
        if (index == PinMode) {
            descriptor.variable = &mode;
            descriptor.dataType = static_cast<int32_t>(PinDataType::Enum);
            descriptor.defaultValue = "0";
            descriptor.rangeText = "Pass, Clock, Sleep, Setup";
        } else {
            descriptor.variable = index == PinIn ? &input : &output;
            descriptor.dataType = static_cast<int32_t>(PinDataType::Audio);
            descriptor.defaultValue = index == PinIn ? "0" : nullptr;
        }
        return true;
    }

    void open() override {
        AudioModule::open();
        openRate = getSampleRate();
        openBlockSize = getBlockSize();
        history = new (std::nothrow) float[1];
        setProcessFunction(bindingOf(processPass));
        announceOutput();
    }

    void onPinStatus(Pin&) override {
        static const ProcessFunction functions[] = {processPass, processClock, processSleep,
                                                    processSetup};
        sleepAsked = false;
        setProcessFunction(bindingOf(functions[mode >= ModePass && mode <= ModeSetup ? mode : 0]));
        announceOutput();
    }

    ModuleResult dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                          float opt) override {
        const ModuleResult result = AudioModule::dispatch(opcode, index, value, ptr, opt);
        if constexpr (Fault == CliProbeFault::AnswersUnknownOpcodes) {
            switch (static_cast<ModuleOpcode>(opcode)) {
                case ModuleOpcode::Open:
                case ModuleOpcode::Close:  // the instance is gone: return at once
                case ModuleOpcode::SetSampleRate:
                case ModuleOpcode::SetBlockSize:
                case ModuleOpcode::GetPinProperties:
                case ModuleOpcode::HostNotice:
                case ModuleOpcode::HostMessage:
                case ModuleOpcode::GetProcessBinding:
                    return result;
            }
            return 1;
        }
        return result;
    }

  private:
    void announceOutput() {
        if (Pin* pin = getPin(PinOut)) {
            pin->sendStatus(getSampleClock(), static_cast<int32_t>(PinStatus::Running));
        }
    }

    // Where a call's sample i goes: bufferOffset + i, unless the fault forgets the offset.
    static int32_t at(int32_t offset, int32_t i) {
        return Fault == CliProbeFault::IgnoresOffset ? i : offset + i;
    }

    static void MODULE_CALL processPass(void* object, int32_t offset, int32_t frames) {
        CliProbe& self = moduleFrom<CliProbe>(object);
        const float* in = self.input + offset;
        if constexpr (Fault == CliProbeFault::CrashesBeforeOpen) {
            self.history[0] = frames > 0 ? in[frames - 1] : 0.0f;
        }
        float* scratch = nullptr;
        if constexpr (Fault == CliProbeFault::Allocates) {
            scratch = new float[frames > 0 ? frames : 1];
            lastScratch = scratch;
            for (int32_t i = 0; i < frames; ++i) {
                scratch[i] = in[i];
            }
            in = scratch;
        }
        for (int32_t i = 0; i < frames; ++i) {
            self.output[at(offset, i)] =
                Fault == CliProbeFault::WritesNaN ? std::sqrt(in[i]) : in[i];
        }
        delete[] scratch;
    }

    static void MODULE_CALL processClock(void* object, int32_t offset, int32_t frames) {
        CliProbe& self = moduleFrom<CliProbe>(object);
        const int32_t clock = self.getSampleClock();
        for (int32_t i = 0; i < frames; ++i) {
            self.output[at(offset, i)] = static_cast<float>(clock + i);
        }
    }

    static void MODULE_CALL processSleep(void* object, int32_t offset, int32_t frames) {
        CliProbe& self = moduleFrom<CliProbe>(object);
        const float value = self.sleepAsked ? 1.0f : 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            self.output[at(offset, i)] = value;
        }
        if (!self.sleepAsked) {
            self.sleepAsked = true;
            self.callHost(HostOpcode::RequestSleep);
        }
    }

    static void MODULE_CALL processSetup(void* object, int32_t offset, int32_t frames) {
        CliProbe& self = moduleFrom<CliProbe>(object);
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t sample = at(offset, i);
            self.output[sample] =
                sample % 2 == 0 ? self.openRate : static_cast<float>(self.openBlockSize);
        }
    }

    float* input = nullptr;
    float* output = nullptr;
    int16_t mode = ModePass;
    bool sleepAsked = false;
    float openRate = 0.0f;
    int32_t openBlockSize = 0;
    float* history = nullptr;  // only the CrashesBeforeOpen fault uses it
};

// Runs as the loader maps the library, before any entry is called.
[[maybe_unused]] const bool loaded = [] {
    if constexpr (Fault == CliProbeFault::CrashesOnLoad) {
        crash();
    } else if constexpr (Fault == CliProbeFault::HangsOnLoad) {
        hang();
    }
    return true;
}();

// Ends in a line of 5000 characters, longer than a host's line buffer is likely to be.
const std::string aboutText = "CLI Probe\nshows how a host drives it\n" + std::string(5000, 'x');

bool properties(ModuleDescriptor& descriptor) {
    if constexpr (Fault == CliProbeFault::CrashesInProperties) {
        crash();
    }
    descriptor.name = "CLI Probe";
    descriptor.identifier = "CLI Probe";
    descriptor.about = aboutText.c_str();
    return true;
}

AudioModule* create(HostCallback callback, void* hostHandle) {
    if constexpr (Fault == CliProbeFault::HangsInMakeModule) {
        hang();
    } else if constexpr (Fault == CliProbeFault::RefusesInstances) {
        return nullptr;
    }
    return createModule<CliProbe>(callback, hostHandle);
}

}  // namespace

// Exported only by the ExtraExport fault's link map; the frame's map keeps it local.
MODULE_EXTERN_C __attribute__((visibility("default"))) int32_t cliProbeBuildNumber() {
    return 1;
}

const ModuleLibrary moduleLibrary{2150, false, properties, create};
