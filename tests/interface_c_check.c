/* The host interface must stay plain C: this file compiles it as C with every warning an error,
 * and uses each entry type the way a C host or plug-in would, with the enumerators' C names (each
 * prefixed with its type's name). The layout asserts in the header run here as well, so a C
 * compiler agrees with the C++ one on every offset. */
#include "module_interface.h"

/* The bare words stay free for a C program's own names: these clash if the header declares them. */
enum LocalNames { Open, Close, In, Out, Enum, Audio, Idle, OneOff, Running, PinStatusEvent };

static ModuleResult MODULE_CALL answerNothing(HostModuleRecord* record, int32_t opcode,
                                              int32_t index, int32_t value, void* ptr, float opt) {
    (void)record;
    (void)opcode;
    (void)index;
    (void)value;
    (void)ptr;
    (void)opt;
    return 0;
}

static void MODULE_CALL processNothing(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    (void)object;
    (void)bufferOffset;
    (void)sampleFrames;
}

/* A C host's first steps with a library it has loaded. */
int32_t interfaceCheckSession(GetModulePropertiesEntry getModuleProperties,
                              MakeModuleEntry makeModule);

int32_t interfaceCheckSession(GetModulePropertiesEntry getModuleProperties,
                              MakeModuleEntry makeModule) {
    ModuleDescriptor descriptor = {0};
    PinDescriptor pin = {0};
    ModuleEvent event = {0};
    ProcessBinding binding = {processNothing, 0, {0, 0}};
    HostCallback callback = answerNothing;
    HostModuleRecord* record;

    if (getModuleProperties(0, &descriptor) != 1) {
        return 0;
    }
    record = makeModule(0, MODULE_HOST_TYPE_AUDIO, callback, (void*)0);
    if (record == (HostModuleRecord*)0 || record->magic != MODULE_RECORD_MAGIC) {
        return 0;
    }
    record->dispatcher(record, ModuleOpcodeSetSampleRate, 0, 0, (void*)0, 48000.0f);
    record->dispatcher(record, ModuleOpcodeGetPinProperties, 0, 0, &pin, 0.0f);
    if (pin.dataType == PinDataTypeEnum && pin.direction != PinDirectionOut) {
        pin.flags &= PIN_FLAG_AUTO_REPEAT;
    }
    record->dispatcher(record, ModuleOpcodeOpen, 0, 0, (void*)0, 0.0f);
    event.kind = EventKindPinStatusEvent;
    event.param1 = PinStatusOneOff;
    record->event(record->object, &event);
    binding.function(record->object, 0, 0);
    record->process(record->object, 0, 64);
    return (int32_t)record->dispatcher(record, ModuleOpcodeClose, 0, 0, (void*)0, 0.0f);
}
