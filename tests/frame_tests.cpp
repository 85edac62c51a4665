// The module frame, driven through a probe plug-in's real exports and record by the host layer.
// Both probe builds share the frame's source; they differ in the interface version, in answering
// GetProcessBinding and in repeating their last pin.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "probe/probe_client.h"

using host::HostRequest;
using host::ModuleInstance;
using host::PluginLibrary;
using namespace probe;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under AddressSanitizer; Clang is asked through __has_feature
// instead.
#define FRAME_TESTS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check sits in its own #if, so a compiler without __has_feature never has to evaluate the
// call.
#define FRAME_TESTS_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(FRAME_TESTS_ADDRESS_SANITIZER)
// One test makes the pin array allocation fail on purpose: the allocator must answer null then
// instead of reporting the huge request. An ASAN_OPTIONS of the caller still takes precedence.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

// What each probe build is expected to report: its interface version from getModuleProperties, and
// whether GetProcessBinding gets an answer.
struct ProbeBuild {
    const char* plugin;
    int32_t interfaceVersion;
    bool answersBinding;  // ModuleOpcode GetProcessBinding
};
// Both builds run every TEST_P of FrameTest and EventTest.
const ProbeBuild ProbeBuilds[] = {{"probe_module", 2150, true}, {"probe_plain", 2120, false}};

// Lets gtest print a parameter as its plug-in name.
std::ostream& operator<<(std::ostream& out, const ProbeBuild& build) {
    return out << build.plugin;
}

// Test names end in the plug-in name, e.g.
// Builds/FrameTest.ProcessBeforeOpenWritesNothing/probe_plain.
std::string buildName(const testing::TestParamInfo<ProbeBuild>& info) {
    return info.param.plugin;
}

// A record's bytes, to check that a request changed nothing or only what it may.
template <class Record>
std::vector<unsigned char> bytesOf(const Record& record) {
    // Copies the object representation byte by byte, padding included, so a write anywhere in the
    // record shows.
    const auto* first = reinterpret_cast<const unsigned char*>(&record);
    return std::vector<unsigned char>(first, first + sizeof record);
}

// A byte range [offset, offset + size) that a call may write.
struct Field {
    std::size_t offset;
    std::size_t size;
};

// Every byte outside `written` is as it was.
void expectOnlyWritten(const std::vector<unsigned char>& before,
                       const std::vector<unsigned char>& after,
                       std::initializer_list<Field> written) {
    // Fatal, so the byte loop never reads past the shorter vector.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        bool inWritten = false;
        for (const Field& field : written) {
            // Byte i counts as written when it falls in any listed field; a field {8, 4} covers
            // bytes 8 to 11.
            inWritten = inWritten || (i >= field.offset && i < field.offset + field.size);
        }
        if (!inWritten) {
            // Each changed byte is reported by its index, which offsetof on the record type maps
            // back to a field.
            EXPECT_EQ(before[i], after[i]) << "byte " << i << " changed";
        }
    }
}

// Builds a Field from offsetof and sizeof, e.g. FIELD(ModuleDescriptor, name) spans the whole name
// array. offsetof needs a standard-layout type.
#define FIELD(type, field)                         \
    Field {                                        \
        offsetof(type, field), sizeof(type::field) \
    }

// Fill byte for records before a call, so a field written with any other value shows as changed. A
// write of this same byte would go unseen.
constexpr unsigned char Pattern = 0xA5;

// Each test loads its parameter's plug-in and hosts one probe instance. A failed ASSERT in SetUp
// ends the test before its body runs.
class FrameTest : public testing::TestWithParam<ProbeBuild> {
  protected:
    void SetUp() override {
        library = loadPlugin(GetParam().plugin);
        ASSERT_TRUE(library);
        probe = hostProbe(*library);
        ASSERT_TRUE(probe);
    }

    // Declared before probe, so it is destroyed after it: members are destroyed in reverse order,
    // and the instance goes before its library.
    std::unique_ptr<PluginLibrary> library;
    HostedProbe probe;
};

// Runs every FrameTest test once per build.
INSTANTIATE_TEST_SUITE_P(Builds, FrameTest, testing::ValuesIn(ProbeBuilds), buildName);

// --- The exports ---------------------------------------------------------------------------

TEST_P(FrameTest, ModuleIndexZeroWritesTheTextsAndTheVersionOnly) {
    // Sixteen bytes of Pattern after the descriptor catch any write past its end.
    struct {
        ModuleDescriptor descriptor;
        unsigned char beyond[16];
    } guarded;
    std::memset(&guarded, Pattern, sizeof guarded);
    const auto before = bytesOf(guarded);

    // Module index 0 answers 1.
    EXPECT_EQ(library->getModuleProperties()(0, &guarded.descriptor), 1);

    EXPECT_STREQ(guarded.descriptor.name, "Probe");
    EXPECT_STREQ(guarded.descriptor.identifier, "Probe");
    EXPECT_STREQ(guarded.descriptor.about, "Probe\nexercises the frame");
    EXPECT_EQ(guarded.descriptor.interfaceVersion, GetParam().interfaceVersion);
    // Beyond these four fields, nothing in the descriptor or the guard bytes may change.
    expectOnlyWritten(before, bytesOf(guarded),
                      {FIELD(ModuleDescriptor, name), FIELD(ModuleDescriptor, identifier),
                       FIELD(ModuleDescriptor, about), FIELD(ModuleDescriptor, interfaceVersion)});
}

TEST_P(FrameTest, OtherModuleIndexRefusesButStillWritesTheVersion) {
    // Refused indices answer 0, yet the interface version is still written, and it alone.
    for (const int32_t moduleIndex : {1, -1, 7}) {
        SCOPED_TRACE(moduleIndex);
        ModuleDescriptor descriptor;
        std::memset(&descriptor, Pattern, sizeof descriptor);
        const auto before = bytesOf(descriptor);

        EXPECT_EQ(library->getModuleProperties()(moduleIndex, &descriptor), 0);

        EXPECT_EQ(descriptor.interfaceVersion, GetParam().interfaceVersion);
        expectOnlyWritten(before, bytesOf(descriptor), {FIELD(ModuleDescriptor, interfaceVersion)});
    }
}

TEST_P(FrameTest, MakeModuleRefusesOtherIndicesAndHostTypes) {
    // Each pair is a module index and a host type for which ModuleInstance::create returns null
    // with a non-empty error.
    const std::pair<int32_t, int32_t> refused[] = {{0, 2}, {0, 0}, {0, -1}, {1, 1}, {-1, 1}};
    for (const auto& [moduleIndex, hostType] : refused) {
        SCOPED_TRACE(testing::Message() << "module " << moduleIndex << ", host type " << hostType);
        std::string error;
        EXPECT_EQ(ModuleInstance::create(*library, error, moduleIndex, hostType), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST_P(FrameTest, FreshRecordNamesTheInstanceAndKeepsItsReservedWordsZero) {
    const HostModuleRecord* record = probe->record();
    // A fixed magic and version 1, and the host handle equals the host object of this probe.
    EXPECT_EQ(record->magic, 0x5345507Bu);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->hostHandle, probe.host.get());
    // The record is the instance's own, and names that instance as its object.
    const ModuleEvent owner = ask(*probe.host, ProbeCommand::RecordAddress);
    EXPECT_EQ(owner.param1, 1);
    EXPECT_EQ(owner.param3, reinterpret_cast<intptr_t>(record));
    EXPECT_NE(record->dispatcher, nullptr);
    EXPECT_NE(record->process, nullptr);
    EXPECT_NE(record->event, nullptr);

    // 16 and 32..47 in the 32-bit record; the same words, pointer-size and 16 bytes, on 64-bit.
    const auto bytes = bytesOf(*record);
    // True when every byte of the field is zero.
    const auto zerosAt = [&bytes](Field field) {
        return std::vector<unsigned char>(bytes.begin() + field.offset,
                                          bytes.begin() + field.offset + field.size) ==
               std::vector<unsigned char>(field.size, 0);
    };
    EXPECT_TRUE(zerosAt(FIELD(HostModuleRecord, reserved1)));
    EXPECT_TRUE(zerosAt(FIELD(HostModuleRecord, reserved2)));
}

TEST_P(FrameTest, ProcessBeforeOpenWritesNothing) {
    // Snapshot of the record before the early process call.
    const auto record = bytesOf(*probe->record());
    // Process before Open, over the whole buffer.
    probe->process(0, BufferFrames);
    for (int32_t pin = 0; pin < HostPinSlots; ++pin) {
        // Every slot's buffer still holds Untouched in every frame.
        EXPECT_EQ(probe.buffers[pin], std::vector<float>(BufferFrames, Untouched)) << pin;
    }
    EXPECT_EQ(bytesOf(*probe->record()), record);
    EXPECT_TRUE(probe->requests().empty());
}

TEST_P(FrameTest, InstancesKeepTheirOwnRecordAndSettings) {
    // A second instance from the same library must get its own record and object.
    HostedProbe other = hostProbe(*library);
    ASSERT_TRUE(other);
    EXPECT_NE(other->record(), probe->record());
    EXPECT_NE(other->record()->object, probe->record()->object);

    // Sample rate, block size and process binding change on the other instance only.
    other->setSampleRate(96000.0f);
    other->setBlockSize(32);
    command(*other.host, ProbeCommand::BindOnes);

    const ModuleEvent rate = ask(*probe.host, ProbeCommand::ReportRate);
    // The first instance still reports the defaults, 44100 Hz and 1024, and keeps its own process
    // function.
    EXPECT_EQ(floatFromBits(rate.param1), 44100.0f);
    EXPECT_EQ(rate.param2, 1024);
    EXPECT_NE(probe->record()->process, other->record()->process);
}

// --- The dispatcher ------------------------------------------------------------------------

struct RateCase {
    // The opcode sent, with its value and opt, and the rate and block size reported afterwards.
    ModuleOpcode opcode;
    int32_t value;
    float opt;
    float sampleRate;  // expected afterwards
    int32_t blockSize;
};

TEST_P(FrameTest, SampleRateTakesOnlyOptAndBlockSizeOnlyValue) {
    // Read from the cases: SetSampleRate takes opt alone, so value 48000 with opt 0 leaves a rate
    // of 0. SetBlockSize takes value alone, so opt 512 with value 0 leaves a block size of 0. Both
    // -1 Hz and -5 are kept as sent.
    const RateCase cases[] = {
        {ModuleOpcode::SetSampleRate, 48000, 0.0f, 0.0f, 1024},
        {ModuleOpcode::SetSampleRate, 0, 22050.5f, 22050.5f, 1024},
        {ModuleOpcode::SetSampleRate, 7, -1.0f, -1.0f, 1024},
        {ModuleOpcode::SetBlockSize, 256, 99.0f, 44100.0f, 256},
        {ModuleOpcode::SetBlockSize, 0, 512.0f, 44100.0f, 0},
        {ModuleOpcode::SetBlockSize, -5, 0.0f, 44100.0f, -5},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << static_cast<int32_t>(c.opcode) << " value "
                                        << c.value << " opt " << c.opt);
        // A fresh instance for each case, so no case starts from another's settings.
        HostedProbe fresh = hostProbe(*library);
        ASSERT_TRUE(fresh);
        // Both opcodes answer 0.
        EXPECT_EQ(fresh->dispatch(c.opcode, 3, c.value, nullptr, c.opt), 0);
        const ModuleEvent answer = ask(*fresh.host, ProbeCommand::ReportRate);
        EXPECT_EQ(floatFromBits(answer.param1), c.sampleRate);
        EXPECT_EQ(answer.param2, c.blockSize);
    }
}

TEST_P(FrameTest, PinPropertiesForAnUnknownIndexLeaveTheHostRecordAlone) {
    // One past the last pin, a negative index, a large one and the smallest int32_t.
    for (const int32_t index : {int32_t{ProbePinCount}, -1, 1000, INT32_MIN}) {
        SCOPED_TRACE(index);
        PinDescriptor descriptor;
        std::memset(&descriptor, Pattern, sizeof descriptor);
        const auto before = bytesOf(descriptor);
        EXPECT_EQ(probe->dispatch(ModuleOpcode::GetPinProperties, index, 0, &descriptor), 0);
        // The Pattern-filled descriptor comes back byte for byte as it was.
        EXPECT_EQ(bytesOf(descriptor), before);
    }
    // A null descriptor for a valid index answers 0 too.
    EXPECT_EQ(probe->dispatch(ModuleOpcode::GetPinProperties, 0, 0, nullptr), 0);
}

TEST_P(FrameTest, PinPropertiesWriteOnlyTheModulesFields) {
    // Fields written for every pin.
    const Field always[] = {FIELD(PinDescriptor, variable), FIELD(PinDescriptor, direction),
                            FIELD(PinDescriptor, dataType), FIELD(PinDescriptor, name)};
    PinDescriptor descriptor;

    std::memset(&descriptor, Pattern, sizeof descriptor);
    auto before = bytesOf(descriptor);
    // The audio output writes only the four common fields.
    EXPECT_EQ(probe->dispatch(ModuleOpcode::GetPinProperties, ProbePinOut, 0, &descriptor), 1);
    EXPECT_STREQ(descriptor.name, "Out");
    EXPECT_EQ(descriptor.direction, static_cast<int32_t>(PinDirection::Out));
    EXPECT_EQ(descriptor.dataType, static_cast<int32_t>(PinDataType::Audio));
    EXPECT_EQ(descriptor.variable, probe->pins()[ProbePinOut].variable);
    expectOnlyWritten(before, bytesOf(descriptor), {always[0], always[1], always[2], always[3]});

    std::memset(&descriptor, Pattern, sizeof descriptor);
    before = bytesOf(descriptor);
    // The enum Mode pin also writes its default and its range text.
    EXPECT_EQ(probe->dispatch(ModuleOpcode::GetPinProperties, ProbePinMode, 0, &descriptor), 1);
    EXPECT_STREQ(descriptor.rangeText, "Low, High=7");
    EXPECT_STREQ(descriptor.defaultValue, "7");
    expectOnlyWritten(before, bytesOf(descriptor),
                      {always[0], always[1], always[2], always[3],
                       FIELD(PinDescriptor, defaultValue), FIELD(PinDescriptor, rangeText)});
}

TEST_P(FrameTest, HostNoticeAndHostMessageReachTheirHooks) {
    // HostNotice is answered 0, and its hook runs once.
    EXPECT_EQ(probe->dispatch(ModuleOpcode::HostNotice, 5, 6), 0);
    EXPECT_EQ(reportsOf(*probe.host, ProbeReport::HostNotice).size(), 1u);

    int marker = 0;
    // Sent with index 1, value 2, ptr &marker and opt 3.0.
    EXPECT_EQ(probe->dispatch(ModuleOpcode::HostMessage, 1, 2, &marker, 3.0f), 0);
    const auto messages = reportsOf(*probe.host, ProbeReport::HostMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].param1, 2);  // value first
    EXPECT_EQ(messages[0].param2, 1);  // then index
    EXPECT_EQ(messages[0].param3, reinterpret_cast<intptr_t>(&marker));
}

TEST_P(FrameTest, GetProcessBindingFillsTheSharedBlockForTheAskingInstance) {
    const ModuleResult answer = probe->dispatch(ModuleOpcode::GetProcessBinding);
    // The build without a binding answers 0, and the rest does not apply.
    if (!GetParam().answersBinding) {
        EXPECT_EQ(answer, 0);
        return;
    }
    ASSERT_NE(answer, 0);
    // A nonzero answer is the address of the ProcessBindingInfo block.
    const auto* info = reinterpret_cast<const ProcessBindingInfo*>(answer);
    EXPECT_EQ(info->version, 1);
    // 16 bytes with 4-byte pointers, 24 with 8-byte ones.
    EXPECT_EQ(info->bindingSize, sizeof(void*) == 4 ? 16 : 24);
    EXPECT_EQ(info->reserved, 0);
    ASSERT_NE(info->binding, nullptr);
    EXPECT_EQ(info->binding->function, probe->record()->process);
    // Kept to see whether a later bind updates this same binding.
    const ProcessBinding* first = info->binding;

    // Rebinding with an adjust of 7 writes through the binding already handed out: its function
    // follows the record, and its adjust becomes 7.
    command(*probe.host, ProbeCommand::BindOnesAdjusted, 7);
    EXPECT_EQ(first->function, probe->record()->process);
    EXPECT_EQ(first->adjust, 7);

    // A second instance that asks gets the same block address back. The block's binding field now
    // points to a different binding, the second instance's, with adjust 0: the block is shared and
    // points at whichever instance asked last.
    HostedProbe other = hostProbe(*library);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->dispatch(ModuleOpcode::GetProcessBinding), answer);
    EXPECT_NE(info->binding, first);
    EXPECT_EQ(info->binding->function, other->record()->process);
    EXPECT_EQ(info->binding->adjust, 0);
}

TEST_P(FrameTest, UnknownOpcodesAnswerZeroAndChangeNothing) {
    // Opened first, so the unknown opcodes are tried on a live instance.
    probe->open();
    const auto record = bytesOf(*probe->record());
    const auto requests = probe->requests().size();
    const auto posted = probe->postedEvents().size();
    float scratch[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Opcodes taken here as unknown. Each is sent with a pin index, a value, a pointer and an opt
    // that a handler could act on.
    for (const int32_t opcode : {4, 5, 7, 9, 10, 11, 14, -1, 99, INT32_MIN}) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(
            probe->dispatch(static_cast<ModuleOpcode>(opcode), ProbePinOut, 77, scratch, 123.0f),
            0);
    }
    // Afterwards the record, the host requests, the posted events, the scratch array, the rate and
    // the block size are all as before.
    EXPECT_EQ(bytesOf(*probe->record()), record);
    EXPECT_EQ(probe->requests().size(), requests);
    EXPECT_EQ(probe->postedEvents().size(), posted);
    EXPECT_EQ(scratch[0], 1.0f);
    const ModuleEvent rate = ask(*probe.host, ProbeCommand::ReportRate);
    EXPECT_EQ(floatFromBits(rate.param1), 44100.0f);
    EXPECT_EQ(rate.param2, 1024);
}

TEST_P(FrameTest, CloseRunsTheCloseHookThenTheDestructorAndAnswersOne) {
    probe->open();
    // Close answers 1. Among the posted events, the close hook's report comes before the
    // destructor's.
    EXPECT_EQ(probe->close(), 1);
    std::vector<int32_t> kinds;
    for (const auto& event : probe->postedEvents()) {
        if (event.kind == static_cast<int32_t>(ProbeReport::Closed) ||
            event.kind == static_cast<int32_t>(ProbeReport::Destroyed)) {
            kinds.push_back(event.kind);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int32_t>{static_cast<int32_t>(ProbeReport::Closed),
                                           static_cast<int32_t>(ProbeReport::Destroyed)}));
}

// --- Events --------------------------------------------------------------------------------

class EventTest : public FrameTest {
  protected:
    // Every EventTest starts with an opened instance.
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in FrameTest::SetUp returns only from that function, so the probe is
        // checked again before open.
        ASSERT_TRUE(probe);
        probe->open();
    }
    void send(int32_t kind, int32_t param1, int32_t param2, intptr_t param3,
              int32_t timeStamp = 0) {
        // The event's fields in order: time stamp, kind, two int params, a pointer-size param, and
        // a last field of zero.
        probe->sendEvent(ModuleEvent{timeStamp, kind, param1, param2, param3, 0});
    }
};

// Both builds.
INSTANTIATE_TEST_SUITE_P(Builds, EventTest, testing::ValuesIn(ProbeBuilds), buildName);

// A status sent to the Mode pin, and the status that pin holds afterwards.
struct StatusCase {
    int32_t sent;
    int32_t afterwards;
};

TEST_P(EventTest, PinStatusIsSeenByTheModuleAndOnlyOneOffReturnsToIdle) {
    // Sending 1 leaves the pin at 0; 2 and 5 stay as sent, and 0 stays 0.
    const StatusCase cases[] = {{1, 0}, {2, 2}, {0, 0}, {5, 5}};
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.sent);
        const auto seen = reportsOf(*probe.host, ProbeReport::PinStatus).size();
        // The pin goes in param3 and the status in param1.
        send(static_cast<int32_t>(EventKind::PinStatusEvent), c.sent, 0, ProbePinMode);
        const auto reports = reportsOf(*probe.host, ProbeReport::PinStatus);
        // One report per event, carrying the status as sent even when the held status returns to
        // 0.
        ASSERT_EQ(reports.size(), seen + 1);
        EXPECT_EQ(reports.back().param1, ProbePinMode);
        EXPECT_EQ(reports.back().param2, c.sent);
        EXPECT_EQ(ask(*probe.host, ProbeCommand::PinStatusOf, ProbePinMode).param1, c.afterwards);
    }
}

TEST_P(EventTest, TimedMessageForwardsTheLow16BitsOfParam2) {
    // Pairs of param2 and the value forwarded, read as a signed 16-bit number: 0x12345 keeps
    // 0x2345; 0x18000 keeps 0x8000, which is -32768; 0x10000 keeps 0; -1 stays -1.
    const std::pair<int32_t, int32_t> cases[] = {
        {0x12345, 0x2345}, {0x18000, -32768}, {0x7FFF, 32767}, {-1, -1}, {0x10000, 0}};
    for (const auto& [param2, forwarded] : cases) {
        SCOPED_TRACE(param2);
        // Time stamp 321 and param1 -9 pass through unchanged.
        send(static_cast<int32_t>(EventKind::TimedMessage), -9, param2, 0, 321);
        const auto reports = reportsOf(*probe.host, ProbeReport::TimedMessage);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().timeStamp, 321);
        EXPECT_EQ(reports.back().param1, -9);
        EXPECT_EQ(reports.back().param2, forwarded);
    }
}

TEST_P(EventTest, OtherKindsChangeNothing) {
    const auto record = bytesOf(*probe->record());
    const auto requests = probe->requests().size();
    const auto posted = probe->postedEvents().size();
    // Kinds the frame does not act on, including the value of ProbeReport::PinStatus, which is a
    // report kind. Each event carries a Running status for the Mode pin.
    for (const int32_t kind : {1, 3, 20, 22, -1, static_cast<int32_t>(ProbeReport::PinStatus)}) {
        SCOPED_TRACE(kind);
        send(kind, static_cast<int32_t>(PinStatus::Running), 0xFFFF, ProbePinMode, 5);
    }
    EXPECT_EQ(bytesOf(*probe->record()), record);
    EXPECT_EQ(probe->requests().size(), requests);
    EXPECT_EQ(probe->postedEvents().size(), posted);
    // The Mode pin's status is still 0.
    EXPECT_EQ(ask(*probe.host, ProbeCommand::PinStatusOf, ProbePinMode).param1, 0);
}

TEST_P(EventTest, ScheduledCallTravelsThroughTheHostAndRunsWhenHandedBack) {
    // The probe schedules a call for time stamp 50. It travels as a PostEvent request whose only
    // nonzero field is the pointer.
    command(*probe.host, ProbeCommand::Schedule, 50);
    const auto postRequests = probe->requestsOf(HostOpcode::PostEvent);
    ASSERT_FALSE(postRequests.empty());
    EXPECT_NE(postRequests.back().ptr, 0);
    EXPECT_EQ(postRequests.back().index, 0);
    EXPECT_EQ(postRequests.back().value, 0);
    EXPECT_EQ(postRequests.back().opt, 0.0f);

    // The host keeps the posted event: exactly one DeferredCall, stamped 50, with the function in
    // param3 and the other fields zero.
    std::vector<ModuleEvent> calls;
    for (const auto& event : probe->postedEvents()) {
        if (event.kind == static_cast<int32_t>(EventKind::DeferredCall)) {
            calls.push_back(event);
        }
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeStamp, 50);
    EXPECT_EQ(calls[0].param1, 0);
    EXPECT_EQ(calls[0].param2, 0);
    EXPECT_NE(calls[0].param3, 0);
    EXPECT_EQ(calls[0].reserved, 0);

    // Delivery up to 49 does not run it; delivery up to 50 runs it once and removes it from the
    // posted events.
    probe->deliverPostedEvents(49);
    EXPECT_TRUE(reportsOf(*probe.host, ProbeReport::Deferred).empty());
    probe->deliverPostedEvents(50);
    EXPECT_EQ(reportsOf(*probe.host, ProbeReport::Deferred).size(), 1u);
    for (const auto& event : probe->postedEvents()) {
        EXPECT_NE(event.kind, static_cast<int32_t>(EventKind::DeferredCall));
    }
}

TEST_P(EventTest, DeferredCallWithoutAFunctionIsIgnored) {
    const auto posted = probe->postedEvents().size();
    // A DeferredCall with 0 in param3 is not passed on as a posted event.
    send(static_cast<int32_t>(EventKind::DeferredCall), 0, 0, 0);
    EXPECT_EQ(probe->postedEvents().size(), posted);
}

TEST_P(EventTest, PinStatusForNoBoundPinIsIgnored) {
    // Indices beyond the last pin, negative and large.
    std::vector<intptr_t> outside = {ProbePinCount, -1, 1000, INT32_MIN};
    if (sizeof(intptr_t) > 4) {
        // An index that only a truncation to 32 bits would turn into pin 1.
        outside.push_back(static_cast<intptr_t>((int64_t{1} << 32) + ProbePinOut));
    }
    for (const intptr_t pin : outside) {
        SCOPED_TRACE(pin);
        send(static_cast<int32_t>(EventKind::PinStatusEvent), 2, 0, pin);
    }
    // None of these reaches the module as a status.
    EXPECT_TRUE(reportsOf(*probe.host, ProbeReport::PinStatus).empty());
}

TEST_P(FrameTest, PinStatusBeforeOpenIsIgnored) {
    // A plain FrameTest is not opened, so status events to existing pins go nowhere and ask
    // nothing of the host.
    probe->sendPinStatus(ProbePinMode, PinStatus::OneOff);
    probe->sendPinStatus(ProbePinOut, PinStatus::Running);
    EXPECT_TRUE(reportsOf(*probe.host, ProbeReport::PinStatus).empty());
    EXPECT_TRUE(probe->requests().empty());
}

// --- Pins ----------------------------------------------------------------------------------

struct PinCase {
    // The build to load for this case.
    const char* plugin;
    int32_t reported;                          // the host's GetPinCount answer
    std::array<int32_t, HostPinSlots> shapes;  // pinShape of every slot after Open
};

// Short names for the expected shapes; None, -1, marks a slot with no pin.
constexpr int32_t A = AudioPinShape;
constexpr int32_t E = EnumPinShape;
constexpr int32_t None = -1;

// The probe describes four pins: audio, audio, enum, audio. Reporting more than that binds the
// extra slots only in the build that repeats its last pin. Reporting fewer binds only the first
// ones, and zero, negative counts and INT32_MAX bind none.
const PinCase PinCases[] = {
    {"probe_module", 4, {A, A, E, A, None, None}},
    {"probe_module", 6, {A, A, E, A, A, A}},       // AutoRepeat: 4 and 5 repeat pin 3
    {"probe_plain", 6, {A, A, E, A, None, None}},  // no AutoRepeat: 4 and 5 never bound
    {"probe_module", 3, {A, A, E, None, None, None}},
    {"probe_module", 1, {A, None, None, None, None, None}},
    {"probe_module", 0, {None, None, None, None, None, None}},
    {"probe_module", -1, {None, None, None, None, None, None}},
    {"probe_module", INT32_MIN, {None, None, None, None, None, None}},
    // An array that cannot be allocated leaves the module without pins.
    {"probe_module", INT32_MAX, {None, None, None, None, None, None}},
};

// Printed as e.g. "probe_module with 6 pins reported".
std::ostream& operator<<(std::ostream& out, const PinCase& c) {
    return out << c.plugin << " with " << c.reported << " pins reported";
}

class PinTest : public testing::TestWithParam<PinCase> {};

// Names such as probe_module_6 and probe_module_minus1. Negating through int64_t keeps INT32_MIN,
// which has no positive int32_t, from overflowing: it becomes minus2147483648.
std::string pinCaseName(const testing::TestParamInfo<PinCase>& info) {
    const int32_t reported = info.param.reported;
    return std::string(info.param.plugin) + "_" +
           (reported < 0 ? "minus" + std::to_string(-static_cast<int64_t>(reported))
                         : std::to_string(reported));
}

// One instantiation per case.
INSTANTIATE_TEST_SUITE_P(Counts, PinTest, testing::ValuesIn(PinCases), pinCaseName);

TEST_P(PinTest, OpenBuildsThePinsTheHostHoldsAndTheModuleDescribes) {
    const PinCase& c = GetParam();
    // Each case loads its own build, so one test covers both.
    auto library = loadPlugin(c.plugin);
    ASSERT_TRUE(library);
    HostedProbe probe = hostProbe(*library);
    ASSERT_TRUE(probe);
    // The count the host answers to GetPinCount, set before Open reads it.
    probe->setPinCount(c.reported);
    probe->open();

    std::vector<int32_t> expectedBufferRequests;
    for (int32_t pin = 0; pin < HostPinSlots; ++pin) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(pinShape(*probe.host, pin), c.shapes[pin]);
        // A buffer is asked of the host only for repeated slots beyond the probe's own pins: slots
        // 4 and 5 in the probe_module case of 6.
        if (pin >= ProbePinCount && c.shapes[pin] != None) {
            expectedBufferRequests.push_back(pin);
        }
        // A status reaches the module exactly for the pins that exist.
        const auto seen = reportsOf(*probe.host, ProbeReport::PinStatus).size();
        probe->sendPinStatus(pin, PinStatus::Running);
        EXPECT_EQ(reportsOf(*probe.host, ProbeReport::PinStatus).size(),
                  seen + (c.shapes[pin] != None ? 1 : 0));
    }
    std::vector<int32_t> bufferRequests;
    for (const HostRequest& request : probe->requestsOf(HostOpcode::GetPinBuffer)) {
        bufferRequests.push_back(request.index);
    }
    EXPECT_EQ(bufferRequests, expectedBufferRequests);
    // Open asks for the pin count exactly once.
    EXPECT_EQ(probe->requestsOf(HostOpcode::GetPinCount).size(), 1u);
    // The probe announces its output only where that pin exists.
    EXPECT_EQ(probe->announcedStatus(ProbePinOut).has_value(), c.shapes[ProbePinOut] != None);
}

using ProbeModuleTest = HostedProbeFixture;

TEST_F(ProbeModuleTest, RepeatedOpenRebuildsTheArrayForTheNewCount) {
    // The sanitizer build reports any array that a later Open fails to release.
    const std::pair<int32_t, int32_t> opens[] = {{6, 6}, {2, 2}, {INT32_MAX, 0}, {5, 5}, {0, 0}};
    for (const auto& [reported, built] : opens) {
        SCOPED_TRACE(reported);
        probe->setPinCount(reported);
        probe->open();
        for (int32_t pin = 0; pin < HostPinSlots; ++pin) {
            // A slot is bound exactly when its index is below the built count.
            EXPECT_EQ(pinShape(*probe.host, pin) != None, pin < built) << pin;
        }
    }
    // One GetPinCount per Open, five in all.
    EXPECT_EQ(probe->requestsOf(HostOpcode::GetPinCount).size(), std::size(opens));
}

TEST_F(ProbeModuleTest, RepeatedPinsReadTheBuffersTheHostHandsOut) {
    // Ramps: at frame i, slot 4 holds 0.5 i and slot 5 holds -0.25 i.
    for (int32_t i = 0; i < BufferFrames; ++i) {
        probe.buffers[4][i] = 0.5f * static_cast<float>(i);
        probe.buffers[5][i] = -0.25f * static_cast<float>(i);
    }
    probe->setPinCount(HostPinSlots);
    probe->open();
    // Pin clocks give the sample at which each buffer starts. With the sample clock at 1010, slot
    // 4 reads index 10, which is 5.0, and slot 5 reads index 20, which is -5.0.
    probe->setPinClock(4, 1000);
    probe->setPinClock(5, 990);
    probe->setSampleClock(1010);

    EXPECT_EQ(floatFromBits(ask(*probe.host, ProbeCommand::CurrentSample, 4).param1), 5.0f);
    EXPECT_EQ(floatFromBits(ask(*probe.host, ProbeCommand::CurrentSample, 5).param1), -5.0f);
    // The In pin, started at 1000, also reads index 10, set here to 0.75.
    probe->setPinClock(ProbePinIn, 1000);
    probe.buffers[ProbePinIn][10] = 0.75f;
    EXPECT_EQ(floatFromBits(ask(*probe.host, ProbeCommand::CurrentSample, ProbePinIn).param1),
              0.75f);
}

TEST_F(ProbeModuleTest, CurrentSampleOutsideTheBlockReadsNothing) {
    probe->setPinCount(HostPinSlots);
    probe->open();
    probe->setPinClock(4, 1000);
    // Before the buffer's first sample, and one block after it (block size 1024 by default).
    for (const int32_t clock : {999, 1000 + 1024, INT32_MIN}) {
        SCOPED_TRACE(clock);
        probe->setSampleClock(clock);
        // Outside the block the read gives 0: clock 999 is one before its start, and 2024 is one
        // past its 1024 samples.
        EXPECT_EQ(floatFromBits(ask(*probe.host, ProbeCommand::CurrentSample, 4).param1), 0.0f);
    }
}

TEST_F(ProbeModuleTest, WithoutACallbackTheModuleWorksWithNoPins) {
    // Hosted with false as the second argument; the test's name describes this instance as having
    // no callback.
    HostedProbe silent = hostProbe(*library, false);
    ASSERT_TRUE(silent);
    silent->open();
    silent->sendPinStatus(ProbePinOut, PinStatus::Running);
    command(*silent.host, ProbeCommand::BindOnes);
    // Process from frame 2 for 3 frames: ones in frames 2 to 4, while frames 0, 1 and 5 stay
    // Untouched, even though no pins were built through the host.
    silent->process(2, 3);

    const float* out = silent.buffer(ProbePinOut);
    EXPECT_EQ(std::vector<float>(out, out + 6),
              (std::vector<float>{Untouched, Untouched, 1.0f, 1.0f, 1.0f, Untouched}));
    // No requests and no posted events reach the host, and Close still answers 1.
    EXPECT_TRUE(silent->requests().empty());
    EXPECT_TRUE(silent->postedEvents().empty());
    EXPECT_EQ(silent->close(), 1);
}

// --- The process binding -------------------------------------------------------------------

struct BindingCase {
    const char* name;
    // Probe commands, each with its argument, run in order after Open.
    std::vector<std::pair<ProbeCommand, int32_t>> commands;
    std::size_t notices;  // ProcessFunctionChanged requests expected
};

// Counts read from the cases: binding the same function again, or with adjust 0 after a plain
// bind, is no change, while another adjust or another function is. A null function ignores its
// adjust words, so two null binds notify once.
const BindingCase BindingCases[] = {
    {"SameFunctionTwice", {{ProbeCommand::BindOnes, 0}, {ProbeCommand::BindOnes, 0}}, 1},
    {"ZeroAdjustIsTheSame", {{ProbeCommand::BindOnes, 0}, {ProbeCommand::BindOnesAdjusted, 0}}, 1},
    {"OtherAdjust", {{ProbeCommand::BindOnes, 0}, {ProbeCommand::BindOnesAdjusted, 3}}, 2},
    {"SameAdjust", {{ProbeCommand::BindOnesAdjusted, 3}, {ProbeCommand::BindOnesAdjusted, 3}}, 1},
    {"OtherFunctions",
     {{ProbeCommand::BindOnes, 0}, {ProbeCommand::BindTwos, 0}, {ProbeCommand::BindOnes, 0}},
     3},
    {"NullFunctionsIgnoreTheirWords",
     {{ProbeCommand::BindNullAdjusted, 1}, {ProbeCommand::BindNullAdjusted, 2}},
     1},
};

std::ostream& operator<<(std::ostream& out, const BindingCase& c) {
    return out << c.name;
}

class BindingTest : public testing::TestWithParam<BindingCase> {};

INSTANTIATE_TEST_SUITE_P(Sequences, BindingTest, testing::ValuesIn(BindingCases),
                         [](const testing::TestParamInfo<BindingCase>& info) {
                             // Test names are the case names.
                             return std::string(info.param.name);
                         });

TEST_P(BindingTest, HostHearsOnlyRealChangesAndTheRecordIsUpdatedFirst) {
    auto library = loadPlugin("probe_module");
    ASSERT_TRUE(library);
    HostedProbe probe = hostProbe(*library);
    ASSERT_TRUE(probe);
    probe->open();
    for (const auto& [what, argument] : GetParam().commands) {
        // The count before each command, to see whether that command added a notice.
        const auto before = probe->requestsOf(HostOpcode::ProcessFunctionChanged).size();
        command(*probe.host, what, argument);
        const auto notices = probe->requestsOf(HostOpcode::ProcessFunctionChanged);
        if (notices.size() > before) {
            // When the host heard of the change, the record already held the new function.
            EXPECT_EQ(notices.back().process, probe->record()->process);
        }
    }
    const auto notices = probe->requestsOf(HostOpcode::ProcessFunctionChanged);
    EXPECT_EQ(notices.size(), GetParam().notices);
    // Every notice has index, value and ptr zero; the function travels in its process field.
    for (const HostRequest& notice : notices) {
        EXPECT_EQ(notice.index, 0);
        EXPECT_EQ(notice.value, 0);
        EXPECT_EQ(notice.ptr, 0);
    }
}

TEST_F(ProbeModuleTest, ProcessRunsTheBoundFunctionOnTheGivenRange) {
    probe->open();
    // The function bound before any command.
    const ProcessFunction initial = probe->record()->process;
    command(*probe.host, ProbeCommand::BindOnes);
    const ProcessFunction ones = probe->record()->process;
    EXPECT_NE(ones, initial);
    // Binding ones replaces it, and the last notice carries the new function.
    EXPECT_EQ(probe->requestsOf(HostOpcode::ProcessFunctionChanged).back().process, ones);

    // Frames 1 and 2 get ones.
    probe->process(1, 2);
    command(*probe.host, ProbeCommand::BindTwos);
    EXPECT_NE(probe->record()->process, ones);
    // After binding twos, frame 4 gets 2.
    probe->process(4, 1);

    const float* out = probe.buffer(ProbePinOut);
    // Frames 0, 3 and 5 were never in a processed range.
    EXPECT_EQ(std::vector<float>(out, out + 6),
              (std::vector<float>{Untouched, 1.0f, 1.0f, Untouched, 2.0f, Untouched}));
}

}  // namespace
