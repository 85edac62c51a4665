/*
 * The host interface of a module plug-in: everything that crosses between a host and a plug-in
 * library. Plain C, fixed-width fields, the C calling convention on every entry.
 *
 * The records are laid out for 32-bit pointers, the plug-ins' real target. On a platform with
 * wider pointers the same fields keep their order with natural alignment; the offsets of both
 * layouts are pinned at the end of this file.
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
 * Calls to one instance must not overlap; instances are independent.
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

#ifdef __cplusplus
#define MODULE_EXTERN_C extern "C"
/* Scoped in C++ (ModuleOpcode::Open); plain enumerators in C. Record fields stay int32_t. */
#define MODULE_ENUM(name) enum class name : int32_t
#else
#define MODULE_EXTERN_C
#define MODULE_ENUM(name) enum name
#endif

/* Results of the dispatcher and of the host callback: int32 with 32-bit pointers, pointer-size
 * with wider ones, so that an address fits. */
typedef intptr_t ModuleResult;

#define MODULE_RECORD_MAGIC 0x5345507Bu
#define MODULE_HOST_TYPE_AUDIO 1

/* Host -> module, through HostModuleRecord.dispatcher. Unknown codes answer 0. */
MODULE_ENUM(ModuleOpcode){
    Open = 0,              /* builds the pins, prepares state, binds the process function -> 0 */
    Close = 1,             /* destroys the instance; the record is gone afterwards -> 1 */
    SetSampleRate = 2,     /* opt: Hz, stored unchecked -> 0 */
    SetBlockSize = 3,      /* value: samples, stored unchecked -> 0 */
    GetPinProperties = 6,  /* index, ptr: host's PinDescriptor (not cleared) -> 1 if described */
    HostNotice = 8,        /* forwarded to a hook -> 0 */
    HostMessage = 12,      /* index, value, ptr forwarded to a hook -> 0 */
    GetProcessBinding = 13 /* address of a ProcessBindingInfo, or 0 where not answered */
};

/* Module -> host, through the HostCallback. */
MODULE_ENUM(HostOpcode){
    SendPinStatus = 0,          /* index: pin, value: status, ptr: sample time (integer) */
    QueryPin = 1,               /* index: pin -> non-zero for true */
    GetSampleClock = 3,         /* -> current sample time */
    SendPinNotice = 4,          /* index: pin, value: second argument, ptr: first argument */
    GetPinBuffer = 7,           /* index: pin -> address of the pin's sample buffer */
    GetPinClock = 8,            /* index: pin -> sample time of the first sample of its buffer */
    RequestSleep = 10,          /* the instance is silent and may be left unprocessed */
    GetPinCount = 14,           /* -> number of pins the host holds for the instance */
    PostEvent = 19,             /* ptr: a ModuleEvent, valid only during the call */
    ProcessFunctionChanged = 22 /* the record's process entry has changed */
};

/* ModuleEvent.kind; other kinds are ignored. */
MODULE_ENUM(EventKind){
    PinStatusEvent = 0, /* param1: new status, param3: pin index */
    TimedMessage = 2,   /* timeStamp, param1, low 16 bits of param2 forwarded to a hook */
    DeferredCall = 21   /* param3: a DeferredFunction posted by the module itself */
};

MODULE_ENUM(PinDirection){In = 0, Out = 1};

MODULE_ENUM(PinDataType){Enum = 0, Byte = 4, Audio = 5, Word = 6};

MODULE_ENUM(PinStatus){Idle = 0, OneOff = 1, Running = 2};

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
    DispatcherEntry dispatcher; /* takes the record's address */
    ProcessFunction process;    /* takes object; changes when the module switches function */
    EventEntry event;           /* takes object */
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
typedef int32_t(MODULE_CALL* GetModulePropertiesEntry)(int32_t moduleIndex,
                                                       ModuleDescriptor* descriptor);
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
