/*
 * The host interface of a module plug-in: everything that crosses between a host and a plug-in
 * library. Plain C, fixed-width fields, the C calling convention on every entry.
 *
 * The records are laid out for 32-bit pointers, the plug-ins' real target. On a platform with
 * wider pointers the same fields keep their order with natural alignment; the offsets of both
 * layouts are pinned at the end of this file.
 *
 * C++ sees scoped enumerators (ModuleOpcode::Open); C, where all enumerators share one scope,
 * sees them prefixed with their type's name (ModuleOpcodeOpen).
 *
 * A host's session with a plug-in:
 *   1. getModuleProperties(0, &descriptor)         read the module's texts and interface version
 *   2. record = makeModule(0, 1, callback, handle)  one instance per call
 *   3. record->dispatcher(record, GetPinProperties, i, 0, &pin, 0)   for each pin; write the
 *      buffer address (Audio) or the chosen value (Enum) into pin.variable
 *   4. record->dispatcher(record, Open, 0, 0, 0, 0)
 *   5. record->process(record->object, offset, frames)   once per block
 *      record->event(record->object, &event)             pin changes, after writing the value
 *   6. record->dispatcher(record, Close, 0, 0, 0, 0)      the record is gone afterwards
 *
 * When each entry may be called, in brackets:
 *   [main]     the host's main (user interface) thread   [audio]  the host's audio thread
 *   [loaded]   any time the library is loaded
 *   [created]  after makeModule, before Open              [opened] after Open, before Close
 * Calls to one instance must never overlap, whichever threads they come from; instances are
 * independent. The modules take no lock and start no thread of their own, and call the host
 * back only from inside a call to them ([in Open, event]: the calls a request may come from).
 */
#ifndef MODULE_INTERFACE_H
#define MODULE_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define MODULE_CALL __cdecl
#else
#define MODULE_CALL
#endif

/* MODULE_ENUM(Type) { MODULE_NAME(Type, Name) = n, ... }: Type::Name in C++, TypeName in C.
 * Record fields that hold these values stay int32_t. */
#ifdef __cplusplus
#define MODULE_EXTERN_C extern "C"
#define MODULE_ENUM(type) enum class type : int32_t
#define MODULE_NAME(type, name) name
#else
#define MODULE_EXTERN_C
#define MODULE_ENUM(type) enum type
#define MODULE_NAME(type, name) type##name
#endif

/* Results of the dispatcher and of the host callback: int32 with 32-bit pointers, pointer-size
 * with wider ones, so that an address fits. */
typedef intptr_t ModuleResult;

#define MODULE_RECORD_MAGIC 0x5345507Bu
#define MODULE_HOST_TYPE_AUDIO 1

/* Host -> module, through HostModuleRecord.dispatcher. Unknown codes answer 0. */
MODULE_ENUM(ModuleOpcode){
    /* [main, created] builds the pins, prepares state, binds the process function -> 0 */
    MODULE_NAME(ModuleOpcode, Open) = 0,
    /* [main, created or opened] destroys the instance; the record is gone afterwards -> 1 */
    MODULE_NAME(ModuleOpcode, Close) = 1,
    /* [main, created or opened] opt: Hz, stored unchecked; the reverb takes it at Open -> 0 */
    MODULE_NAME(ModuleOpcode, SetSampleRate) = 2,
    /* [main, created or opened] value: samples, stored unchecked -> 0 */
    MODULE_NAME(ModuleOpcode, SetBlockSize) = 3,
    /* [main, created or opened] index, ptr: host's PinDescriptor (not cleared) -> 1 if
     * described */
    MODULE_NAME(ModuleOpcode, GetPinProperties) = 6,
    /* [main, created or opened] forwarded to a hook -> 0 */
    MODULE_NAME(ModuleOpcode, HostNotice) = 8,
    /* [main, created or opened] index, value, ptr forwarded to a hook -> 0 */
    MODULE_NAME(ModuleOpcode, HostMessage) = 12,
    /* [main, created or opened] address of a ProcessBindingInfo shared by all instances of the
     * library, or 0 where not answered */
    MODULE_NAME(ModuleOpcode, GetProcessBinding) = 13,
};

/* Module -> host, through the HostCallback. A module calls back only from inside one of the
 * host's calls to it, on that call's thread; the tag names the calls it may come from. */
MODULE_ENUM(HostOpcode){
    /* [in Open, event] index: pin, value: status, ptr: sample time (integer) */
    MODULE_NAME(HostOpcode, SendPinStatus) = 0,
    /* [in any call] index: pin -> non-zero for true */
    MODULE_NAME(HostOpcode, QueryPin) = 1,
    /* [in any call] -> current sample time */
    MODULE_NAME(HostOpcode, GetSampleClock) = 3,
    /* [in any call] index: pin, value: second argument, ptr: first argument */
    MODULE_NAME(HostOpcode, SendPinNotice) = 4,
    /* [in Open] index: pin -> address of the pin's sample buffer */
    MODULE_NAME(HostOpcode, GetPinBuffer) = 7,
    /* [in any call] index: pin -> sample time of the first sample of its buffer */
    MODULE_NAME(HostOpcode, GetPinClock) = 8,
    /* [in process] the instance is silent and may be left unprocessed */
    MODULE_NAME(HostOpcode, RequestSleep) = 10,
    /* [in Open] -> number of pins the host holds for the instance */
    MODULE_NAME(HostOpcode, GetPinCount) = 14,
    /* [in any call] ptr: a ModuleEvent, valid only during the call */
    MODULE_NAME(HostOpcode, PostEvent) = 19,
    /* [in Open, event] the record's process entry has changed */
    MODULE_NAME(HostOpcode, ProcessFunctionChanged) = 22,
};

/* ModuleEvent.kind; other kinds are ignored. */
MODULE_ENUM(EventKind){
    /* param1: new status, param3: pin index */
    MODULE_NAME(EventKind, PinStatusEvent) = 0,
    /* timeStamp, param1, low 16 bits of param2 forwarded to a hook */
    MODULE_NAME(EventKind, TimedMessage) = 2,
    /* param3: a DeferredFunction posted by the module itself */
    MODULE_NAME(EventKind, DeferredCall) = 21,
};

/* PinDescriptor.direction, for the host; the frame never reads it. */
MODULE_ENUM(PinDirection){
    MODULE_NAME(PinDirection, In) = 0,
    MODULE_NAME(PinDirection, Out) = 1,
    /* An input that holds a setting rather than a signal; declared by Partiola's "Freq Mode"
     * choice. What more a host makes of it is its own affair: treating it as In is safe. */
    MODULE_NAME(PinDirection, InSetting) = 3,
};

MODULE_ENUM(PinDataType){
    /* int16: the value of the chosen entry */
    MODULE_NAME(PinDataType, Enum) = 0,
    MODULE_NAME(PinDataType, Byte) = 4,
    /* float*: the pin's sample buffer */
    MODULE_NAME(PinDataType, Audio) = 5,
    MODULE_NAME(PinDataType, Word) = 6,
};

MODULE_ENUM(PinStatus){
    MODULE_NAME(PinStatus, Idle) = 0,
    /* changed once; the frame turns it back into Idle after telling the module */
    MODULE_NAME(PinStatus, OneOff) = 1,
    MODULE_NAME(PinStatus, Running) = 2,
};

/* PinDescriptor.flags: the host may hold more pins than described; the extra ones repeat the
 * last described pin. */
#define PIN_FLAG_AUTO_REPEAT 8

typedef struct HostModuleRecord HostModuleRecord;
typedef struct ModuleEvent ModuleEvent;

typedef ModuleResult(MODULE_CALL* DispatcherEntry)(HostModuleRecord* record, int32_t opcode,
                                                   int32_t index, int32_t value, void* ptr,
                                                   float opt);
/* The host's side: the same arguments, the instance's own record first. */
typedef DispatcherEntry HostCallback;
/* Works on samples bufferOffset .. bufferOffset + sampleFrames - 1 of every pin buffer. */
typedef void(MODULE_CALL* ProcessFunction)(void* object, int32_t bufferOffset,
                                           int32_t sampleFrames);
typedef void(MODULE_CALL* EventEntry)(void* object, const ModuleEvent* event);

/* Allocated by the host; the library writes name, identifier, about and interfaceVersion only. */
typedef struct ModuleDescriptor {
    const char* name;
    const char* identifier;
    const char* about;
    int32_t unwritten[2];
    int32_t interfaceVersion;
} ModuleDescriptor;

/* Embedded in every instance; the host holds its address from makeModule to Close. */
struct HostModuleRecord {
    uint32_t magic;   /* MODULE_RECORD_MAGIC */
    int32_t version;  /* 1 */
    void* hostHandle; /* makeModule's fourth argument, never interpreted */
    void* object;     /* passed back as the first argument of process and event */
    intptr_t reserved1;
    /* [main, created or opened] takes the record's address; see ModuleOpcode */
    DispatcherEntry dispatcher;
    /* [audio, opened] takes object; changes when the module switches function. Before Open it
     * does nothing. */
    ProcessFunction process;
    /* [main or audio, opened] takes object; pin changes arrive here, between process calls */
    EventEntry event;
    int32_t reserved2[4];
};

struct ModuleEvent {
    int32_t timeStamp;
    int32_t kind;
    int32_t param1;
    int32_t param2;
    intptr_t param3; /* integer or address */
    int32_t reserved;
};

typedef struct PinDescriptor {
    void* variable; /* Audio: a float* the host sets; Enum: an int16; null: frame storage */
    int32_t direction;
    int32_t dataType;
    const char* name;
    const char* defaultValue; /* decimal text (volts for Audio pins), or null */
    const char* rangeText;    /* "a, b=7, c" for Enum pins; "max,min,max,min" for Audio */
    int32_t flags;
    int32_t reserved;
} PinDescriptor;

typedef struct ProcessBinding {
    ProcessFunction function;
    int32_t adjust;
    int32_t extra[2];
} ProcessBinding;

typedef struct ProcessBindingInfo {
    int32_t version;     /* 1 */
    int32_t bindingSize; /* sizeof(ProcessBinding) */
    ProcessBinding* binding;
    int32_t reserved;
} ProcessBindingInfo;

/* The two exports. Both return 0 / null for a module index other than 0. */
/* [main, loaded] fills the descriptor; writes interfaceVersion whatever the index */
typedef int32_t(MODULE_CALL* GetModulePropertiesEntry)(int32_t moduleIndex,
                                                       ModuleDescriptor* descriptor);
/* [main, loaded] a new instance (created), or null for another index or host type */
typedef HostModuleRecord*(MODULE_CALL* MakeModuleEntry)(int32_t moduleIndex, int32_t hostType,
                                                        HostCallback callback, void* hostHandle);

#ifdef __cplusplus
#define MODULE_STATIC_ASSERT static_assert
#else
#define MODULE_STATIC_ASSERT _Static_assert
#endif
#define MODULE_PIN_LAYOUT(type, field, offset32, offset64)                                    \
    MODULE_STATIC_ASSERT(offsetof(type, field) == (sizeof(void*) == 4 ? offset32 : offset64), \
                         #type "." #field " offset")
#define MODULE_PIN_SIZE(type, size32, size64) \
    MODULE_STATIC_ASSERT(sizeof(type) == (sizeof(void*) == 4 ? size32 : size64), #type " size")

MODULE_STATIC_ASSERT(sizeof(void*) == 4 || sizeof(void*) == 8, "32- or 64-bit pointers");
MODULE_PIN_LAYOUT(ModuleDescriptor, name, 0, 0);
MODULE_PIN_LAYOUT(ModuleDescriptor, identifier, 4, 8);
MODULE_PIN_LAYOUT(ModuleDescriptor, about, 8, 16);
MODULE_PIN_LAYOUT(ModuleDescriptor, unwritten, 12, 24);
MODULE_PIN_LAYOUT(ModuleDescriptor, interfaceVersion, 20, 32);

MODULE_PIN_LAYOUT(HostModuleRecord, magic, 0, 0);
MODULE_PIN_LAYOUT(HostModuleRecord, version, 4, 4);
MODULE_PIN_LAYOUT(HostModuleRecord, hostHandle, 8, 8);
MODULE_PIN_LAYOUT(HostModuleRecord, object, 12, 16);
MODULE_PIN_LAYOUT(HostModuleRecord, reserved1, 16, 24);
MODULE_PIN_LAYOUT(HostModuleRecord, dispatcher, 20, 32);
MODULE_PIN_LAYOUT(HostModuleRecord, process, 24, 40);
MODULE_PIN_LAYOUT(HostModuleRecord, event, 28, 48);
MODULE_PIN_LAYOUT(HostModuleRecord, reserved2, 32, 56);
MODULE_PIN_SIZE(HostModuleRecord, 48, 72);

MODULE_PIN_LAYOUT(ModuleEvent, timeStamp, 0, 0);
MODULE_PIN_LAYOUT(ModuleEvent, kind, 4, 4);
MODULE_PIN_LAYOUT(ModuleEvent, param1, 8, 8);
MODULE_PIN_LAYOUT(ModuleEvent, param2, 12, 12);
MODULE_PIN_LAYOUT(ModuleEvent, param3, 16, 16);
MODULE_PIN_LAYOUT(ModuleEvent, reserved, 20, 24);
MODULE_PIN_SIZE(ModuleEvent, 24, 32);

MODULE_PIN_LAYOUT(PinDescriptor, variable, 0, 0);
MODULE_PIN_LAYOUT(PinDescriptor, direction, 4, 8);
MODULE_PIN_LAYOUT(PinDescriptor, dataType, 8, 12);
MODULE_PIN_LAYOUT(PinDescriptor, name, 12, 16);
MODULE_PIN_LAYOUT(PinDescriptor, defaultValue, 16, 24);
MODULE_PIN_LAYOUT(PinDescriptor, rangeText, 20, 32);
MODULE_PIN_LAYOUT(PinDescriptor, flags, 24, 40);
MODULE_PIN_LAYOUT(PinDescriptor, reserved, 28, 44);
MODULE_PIN_SIZE(PinDescriptor, 32, 48);

MODULE_PIN_LAYOUT(ProcessBinding, function, 0, 0);
MODULE_PIN_LAYOUT(ProcessBinding, adjust, 4, 8);
MODULE_PIN_LAYOUT(ProcessBinding, extra, 8, 12);
MODULE_PIN_SIZE(ProcessBinding, 16, 24);

MODULE_PIN_LAYOUT(ProcessBindingInfo, version, 0, 0);
MODULE_PIN_LAYOUT(ProcessBindingInfo, bindingSize, 4, 4);
MODULE_PIN_LAYOUT(ProcessBindingInfo, binding, 8, 8);
MODULE_PIN_LAYOUT(ProcessBindingInfo, reserved, 12, 16);
MODULE_PIN_SIZE(ProcessBindingInfo, 16, 24);

#undef MODULE_PIN_LAYOUT
#undef MODULE_PIN_SIZE

#endif
