// A small module that exercises the frame alone. It reports every hook call back to the host as a
// posted event (kinds from ProbeReport), so that tests see the frame's routing through the real
// interface, and it takes commands through HostMessage. Like the real modules, its open announces
// its output pin Running at the host's sample clock when that pin exists.
#include <cstring>

#include "audio_module.h"
#include "module_library.h"
#include "probe_protocol.h"

namespace {

// Stands in for a real module so the frame can be tested alone: each hook it receives posts an
// event back to the host, and onHostMessage passes its value and index to command, which changes
// the process binding, schedules calls or posts an Answer.
class ProbeModule : public AudioModule {
  public:
    using AudioModule::AudioModule;
    // Destroyed is posted from the destructor, so it comes after Closed whenever close ran.
    ~ProbeModule() override { report(ProbeReport::Destroyed, 0, 0); }

    bool getPinProperties(int32_t index, PinDescriptor& descriptor) override {
        static const char* const names[ProbePinCount] = {"In", "Out", "Mode", "Extra"};
        // The unsigned cast turns a negative index into a huge value, so one comparison rejects
        // both negative and too-large indices.
        if (static_cast<uint32_t>(index) >= ProbePinCount) {
            return false;
        }
        const bool isEnum = index == ProbePinMode;
        // Mode points the host at the int16 field mode; every other pin points at its own slot in
        // buffers, and fill later writes through the Out slot.
        descriptor.variable =
            isEnum ? static_cast<void*>(&mode) : static_cast<void*>(&buffers[index]);
        descriptor.direction =
            static_cast<int32_t>(index == ProbePinOut ? PinDirection::Out : PinDirection::In);
        descriptor.dataType = static_cast<int32_t>(isEnum ? PinDataType::Enum : PinDataType::Audio);
        descriptor.name = names[index];
        if (isEnum) {
            descriptor.rangeText = "Low, High=7";
            descriptor.defaultValue = "7";
        }
        // The auto-repeat flag is set only on Extra, and only in builds where PROBE_AUTO_REPEAT is
        // non-zero.
        if (index == ProbePinExtra && PROBE_AUTO_REPEAT) {
            descriptor.flags = PIN_FLAG_AUTO_REPEAT;
        }
        return true;
    }

    void open() override {
        // The base open runs first; the Running status is sent only if an Out pin exists.
        AudioModule::open();
        if (Pin* output = getPin(ProbePinOut)) {
            output->sendStatus(getSampleClock(), static_cast<int32_t>(PinStatus::Running));
        }
    }
    void onPinStatus(Pin& pin) override {
        // Param3 carries mode as it is during this call, so a test can see whether the host
        // changed Mode before or after the status.
        postEvent(0, static_cast<EventKind>(ProbeReport::PinStatus), pin.getIndex(),
                  pin.getStatus(), mode);
    }
    void close() override { report(ProbeReport::Closed, 0, 0); }
    void onHostNotice() override { report(ProbeReport::HostNotice, 0, 0); }
    void onTimedMessage(int32_t timeStamp, int32_t param1, int16_t param2) override {
        postEvent(timeStamp, static_cast<EventKind>(ProbeReport::TimedMessage), param1, param2, 0);
    }
    void onHostMessage(int32_t value, int32_t index, void* ptr) override {
        // The message is reported before command runs, so its event comes before any Answer the
        // command posts.
        postEvent(0, static_cast<EventKind>(ProbeReport::HostMessage), value, index,
                  reinterpret_cast<intptr_t>(ptr));
        command(static_cast<ProbeCommand>(value), index);
    }

  private:
    void report(ProbeReport kind, int32_t param1, int32_t param2) {
        postEvent(0, static_cast<EventKind>(kind), param1, param2, 0);
    }

    void command(ProbeCommand what, int32_t index) {
        // There is no default case, so values outside ProbeCommand, such as the small test
        // numbers, do nothing.
        switch (what) {
            case ProbeCommand::BindOnes:
                setProcessFunction(bindingOf(processOnes));
                break;
            case ProbeCommand::BindOnesAdjusted: {
                ProcessBinding binding = bindingOf(processOnes);
                binding.adjust = index;
                setProcessFunction(binding);
                break;
            }
            case ProbeCommand::BindTwos:
                setProcessFunction(bindingOf(processTwos));
                break;
            case ProbeCommand::BindNullAdjusted: {
                ProcessBinding binding = bindingOf(nullptr);
                binding.adjust = index;
                setProcessFunction(binding);
                break;
            }
            case ProbeCommand::Schedule:
                // The call is scheduled at time index; when it runs, deferred posts Deferred.
                scheduleCall<&ProbeModule::deferred>(index);
                break;
            case ProbeCommand::SendNotice:
                if (Pin* pin = getPin(ProbePinOut)) {
                    // For example, index 5 sends the notice (5, 6) on Out.
                    pin->sendNotice(index, index + 1);
                }
                break;
            case ProbeCommand::QueryPin:
                // The answer is 1 only when the pin exists and queryPin returns true; otherwise it
                // is 0.
                report(ProbeReport::Answer, getPin(index) != nullptr && getPin(index)->queryPin(),
                       0);
                break;
            case ProbeCommand::CurrentSample: {
                Pin* pin = getPin(index);
                const float sample = pin != nullptr ? pin->currentSample() : -1.0f;
                int32_t bits;
                // The float's bits are copied into an int32 so that the sample fits an integer
                // event parameter.
                std::memcpy(&bits, &sample, sizeof bits);
                report(ProbeReport::Answer, bits, 0);
                break;
            }
            case ProbeCommand::PinExists: {
                Pin* pin = getPin(index);
                report(
                    ProbeReport::Answer, pin != nullptr,
                    pin != nullptr ? pin->getDataType() * 16 + (pin->getVariable() != nullptr) : 0);
                break;
            }
            case ProbeCommand::PinStatusOf: {
                Pin* pin = getPin(index);
                report(ProbeReport::Answer, pin != nullptr ? pin->getStatus() : -1, 0);
                break;
            }
            case ProbeCommand::ReportRate: {
                const float rate = getSampleRate();
                int32_t bits;
                std::memcpy(&bits, &rate, sizeof bits);
                // The block size goes in param2, beside the rate's bits in param1.
                report(ProbeReport::Answer, bits, getBlockSize());
                break;
            }
            case ProbeCommand::RecordAddress: {
                // this is converted to AudioModule* before the comparison, so it matches the
                // base-class pointer the record holds.
                AudioModule* self = this;
                postEvent(0, static_cast<EventKind>(ProbeReport::Answer),
                          hostRecord()->object == self, 0,
                          reinterpret_cast<intptr_t>(hostRecord()));
                break;
            }
        }
    }

    void deferred() { report(ProbeReport::Deferred, 0, 0); }

    static void MODULE_CALL processOnes(void* object, int32_t offset, int32_t frames) {
        // moduleFrom turns the untyped object pointer handed to the process entry back into this
        // module.
        moduleFrom<ProbeModule>(object).fill(offset, frames, 1.0f);
    }
    static void MODULE_CALL processTwos(void* object, int32_t offset, int32_t frames) {
        moduleFrom<ProbeModule>(object).fill(offset, frames, 2.0f);
    }
    // Writes frames copies of value into Out from offset; a count of zero or less writes nothing.
    void fill(int32_t offset, int32_t frames, float value) {
        for (int32_t i = 0; i < frames; ++i) {
            buffers[ProbePinOut][offset + i] = value;
        }
    }

    // Holds one pointer per pin, all null until the host writes through each descriptor's
    // variable.
    float* buffers[ProbePinCount] = {};
    int16_t mode = 0;
};

bool properties(ModuleDescriptor& descriptor) {
    descriptor.name = "Probe";
    descriptor.identifier = "Probe";
    descriptor.about = "Probe\nexercises the frame";
    return true;
}

}  // namespace

// The interface version is 2150 and the flag true when PROBE_ANSWERS_BINDING is non-zero;
// otherwise they are 2120 and false.
const ModuleLibrary moduleLibrary{PROBE_ANSWERS_BINDING ? 2150 : 2120, PROBE_ANSWERS_BINDING != 0,
                                  properties, createModule<ProbeModule>};
