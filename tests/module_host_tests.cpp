// The lean host on its own, driven from a plug-in's two entry functions: its answers, the hooks
// it calls, its fixed queue of posted events, the rules for pin defaults and choices, and that
// answering a module allocates nothing. This program replaces operator new to count (sanitizer
// builds use their allocator's hooks).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "module_host.h"
#include "pin_defaults.h"
#include "probe/probe_client.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC reports AddressSanitizer through __SANITIZE_ADDRESS__ and Clang through __has_feature, so
// either one selects the hook-based counting instead of replacing operator new.
#define MODULE_HOST_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODULE_HOST_TESTS_SANITIZED 1
#endif
#endif

namespace {

// Off except during the measured section, so allocations made by set-up and by gtest itself are
// not counted; relaxed ordering is enough because only the final total is read.
std::atomic<bool> countingNew{false};
std::atomic<int64_t> newCalls{0};

// Shared by the replaced operator new and the sanitizer's malloc hook, so both builds count
// allocations the same way.
void noteAllocation() {
    if (countingNew.load(std::memory_order_relaxed)) {
        newCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#if defined(MODULE_HOST_TESTS_SANITIZED)
// The sanitizer's allocator must stay in place; its hooks see every allocation instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));
namespace {
// Runs during static initialization, before any test; the free hook does nothing because only
// allocations are counted, and the stored result lets the allocation test confirm the hooks took
// effect.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, std::size_t) { noteAllocation(); }, [](const volatile void*) {});
}  // namespace
#else
// The allocation is counted before malloc, so even a failed request counts; a zero-size request
// gets one byte so it still returns a distinct non-null pointer, as operator new must.
void* operator new(std::size_t size) {
    noteAllocation();
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Pairs with the malloc above; the default array forms go through these same functions, so they
// are counted too.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#endif

namespace {

using host::ModuleHost;
using namespace probe;

// Everything a listener heard, in fixed storage, as a real-time listener would keep it.
struct HeardHooks : host::HostListener {
    struct Status {
        int32_t pin, status, time;
    };
    // Holds only the first 64 opcodes, but requestCount keeps counting past that; the allocation
    // test expects more than 1000 requests.
    std::array<int32_t, 64> opcodes{};
    int32_t requestCount = 0;
    std::array<Status, 16> statuses{};
    int32_t statusCount = 0;
    int32_t sleeps = 0;
    int32_t posts = 0;
    ModuleEvent lastPosted{};
    int32_t processChanges = 0;
    ProcessFunction lastProcess = nullptr;

    // Writes nothing past the fixed arrays and allocates nothing, so the listener itself never
    // shows up in the allocation count.
    void onRequest(int32_t opcode, int32_t, int32_t, void*, float, ProcessFunction) override {
        if (requestCount < static_cast<int32_t>(opcodes.size())) {
            opcodes[requestCount] = opcode;
        }
        ++requestCount;
    }
    void onPinStatus(int32_t pin, int32_t status, int32_t time) override {
        if (statusCount < static_cast<int32_t>(statuses.size())) {
            statuses[statusCount] = {pin, status, time};
        }
        ++statusCount;
    }
    void onSleepRequest() override { ++sleeps; }
    void onPostedEvent(const ModuleEvent& event) override {
        ++posts;
        lastPosted = event;
    }
    void onProcessFunctionChanged(ProcessFunction process) override {
        ++processChanges;
        lastProcess = process;
    }
};

// The argument goes in the first integer slot and the probe command in the second.
void hostCommand(ModuleHost& host, ProbeCommand what, int32_t argument = 0) {
    host.dispatch(ModuleOpcode::HostMessage, argument, static_cast<int32_t>(what));
}

// The probe plug-in's entries, hosted by a lean host with buffers on every pin slot.
class LeanHostTest : public testing::Test {
  protected:
    // A failed ASSERT here ends the test before the body runs, so every test starts with a loaded
    // plug-in whose properties parsed.
    void SetUp() override {
        library = loadPlugin("probe_module");
        ASSERT_TRUE(library);
        std::string error;
        ASSERT_TRUE(host::readModuleInfo(library->getModuleProperties(), error)) << error;
        make(ModuleHost::DefaultEventCapacity);
    }
    // The old host is destroyed before heard is reset because that host still points at heard as
    // its listener; the listener is attached only after make, so requests made during construction
    // are not heard.
    void make(int32_t capacity) {
        lean.reset();
        heard = HeardHooks{};
        lean = std::make_unique<ModuleHost>(capacity);
        ASSERT_EQ(lean->make(library->makeModule()), ModuleHost::Made::Yes);
        lean->setListener(&heard);
        ASSERT_EQ(lean->describePins().size(), static_cast<std::size_t>(ProbePinCount));
        // The host offers HostPinSlots slots, more than the probe describes; each slot gets its
        // own buffer, and the extra slots are the repeated ones.
        lean->setPinCount(HostPinSlots);
        for (int32_t pin = 0; pin < HostPinSlots; ++pin) {
            lean->connect(pin, buffers[pin].data());
        }
    }
    // The probe's reports of one kind waiting in the queue.
    std::vector<ModuleEvent> queuedReports(ProbeReport kind) const {
        // Copies the matching events in queue order; it allocates, so no test calls it while
        // allocations are being counted.
        std::vector<ModuleEvent> found;
        for (int32_t i = 0; i < lean->queuedEventCount(); ++i) {
            if (lean->queuedEvent(i).kind == static_cast<int32_t>(kind)) {
                found.push_back(lean->queuedEvent(i));
            }
        }
        return found;
    }

    std::unique_ptr<host::PluginLibrary> library;
    HeardHooks heard;
    // Zero-filled, one BufferFrames-long buffer per slot, indexed by slot number.
    std::array<std::array<float, BufferFrames>, HostPinSlots> buffers{};
    std::unique_ptr<ModuleHost> lean;
};

TEST_F(LeanHostTest, AnswersFromItsSlotsAndTellsTheListener) {
    lean->setSampleClock(1234);
    lean->open();
    // GetPinCount, GetPinBuffer for the two repeated slots, GetSampleClock, SendPinStatus.
    ASSERT_EQ(heard.requestCount, 5);
    EXPECT_EQ(heard.opcodes[0], static_cast<int32_t>(HostOpcode::GetPinCount));
    EXPECT_EQ(heard.opcodes[1], static_cast<int32_t>(HostOpcode::GetPinBuffer));
    ASSERT_EQ(heard.statusCount, 1);
    EXPECT_EQ(heard.statuses[0].pin, ProbePinOut);
    EXPECT_EQ(heard.statuses[0].status, static_cast<int32_t>(PinStatus::Running));
    EXPECT_EQ(heard.statuses[0].time, 1234);
    EXPECT_EQ(lean->announcedStatus(ProbePinOut), static_cast<int32_t>(PinStatus::Running));
    // Pins that never had a status announced, and indices out of range in either direction, all
    // read back as zero.
    EXPECT_FALSE(lean->announcedStatus(ProbePinIn));
    EXPECT_FALSE(lean->announcedStatus(-1));
    EXPECT_FALSE(lean->announcedStatus(1 << 20));

    // The repeated slot 5 reads its buffer at the pin clock's distance from the sample clock.
    buffers[5][3] = 0.75f;
    // Sample clock 1234 minus pin clock 1231 is 3, so the probe reads buffers[5][3], the 0.75
    // written above.
    lean->setPinClock(5, 1231);
    hostCommand(*lean, ProbeCommand::CurrentSample, 5);
    ASSERT_EQ(heard.lastPosted.kind, static_cast<int32_t>(ProbeReport::Answer));
    // The answer carries the sample's float bits in param1.
    EXPECT_EQ(floatFromBits(heard.lastPosted.param1), 0.75f);

    lean->setQueryAnswer(1);
    hostCommand(*lean, ProbeCommand::QueryPin, ProbePinMode);
    EXPECT_EQ(heard.lastPosted.param1, 1);

    // The host reports the new process function, and the host's own record holds the same
    // function.
    hostCommand(*lean, ProbeCommand::BindOnes);
    EXPECT_EQ(heard.processChanges, 1);
    EXPECT_EQ(heard.lastProcess, lean->record()->process);
    lean->process(0, 2);
    EXPECT_EQ(buffers[ProbePinOut][1], 1.0f);
}

TEST_F(LeanHostTest, QueueKeepsItsCapacityCountsTheRestAndDeliversWhatIsDue) {
    // With capacity 3 there are 10 posts: Schedule gives 2 and each of the four ReportRate calls
    // gives 2. The first three are kept (report, deferred call, first ReportRate report) and the
    // other 7 are counted as dropped, which places the call at index 1.
    make(3);
    lean->open();
    hostCommand(*lean, ProbeCommand::Schedule, 50);  // a HostMessage report, then the call
    for (int i = 0; i < 4; ++i) {
        hostCommand(*lean, ProbeCommand::ReportRate);  // a HostMessage report and an Answer
    }
    EXPECT_EQ(heard.posts, 10);
    EXPECT_EQ(lean->queuedEventCount(), 3);
    EXPECT_EQ(lean->droppedEventCount(), 7);
    EXPECT_EQ(lean->queuedEvent(1).kind, static_cast<int32_t>(EventKind::DeferredCall));
    EXPECT_EQ(lean->queuedEvent(1).timeStamp, 50);

    // Due by 49: the two reports at 0, handed back and gone; the call waits.
    lean->deliverQueuedEvents(49);
    // Only the deferred call, stamped 50, is not yet due at 49.
    ASSERT_EQ(lean->queuedEventCount(), 1);
    EXPECT_EQ(lean->queuedEvent(0).kind, static_cast<int32_t>(EventKind::DeferredCall));
    // Running the call posts a Deferred report, and that report stays queued instead of being
    // delivered in the same pass.
    lean->deliverQueuedEvents(50);
    // The call ran, and its report waits for the next delivery.
    ASSERT_EQ(queuedReports(ProbeReport::Deferred).size(), 1u);
    EXPECT_EQ(lean->queuedEventCount(), 1);
}

TEST_F(LeanHostTest, AHostWithoutCallbackHearsNothing) {
    ModuleHost silent;
    // Built with the final flag false, the host makes no callbacks, so even with a listener
    // attached neither describePins nor open reaches it.
    ASSERT_EQ(silent.make(library->makeModule(), 0, MODULE_HOST_TYPE_AUDIO, false),
              ModuleHost::Made::Yes);
    silent.setListener(&heard);
    silent.describePins();
    silent.open();
    EXPECT_EQ(heard.requestCount, 0);
    EXPECT_EQ(silent.queuedEventCount(), 0);
}

TEST_F(LeanHostTest, RefusedInstancesAreReported) {
    ModuleHost refused;
    // A nonzero second argument to make, or a third argument of 2, is refused, and the refused
    // host reads as closed.
    EXPECT_EQ(refused.make(library->makeModule(), 1), ModuleHost::Made::Refused);
    EXPECT_TRUE(refused.isClosed());
    EXPECT_EQ(refused.make(library->makeModule(), 0, 2), ModuleHost::Made::Refused);
}

TEST_F(LeanHostTest, ChangedEnumsAreAnnouncedAfterOpenAndDefaultsAreNot) {
    host::writeEnumDefaults(*lean);
    lean->open();
    // Right after the defaults are written nothing differs from them, so nothing is announced and
    // no PinStatus report is queued.
    EXPECT_EQ(host::announceChangedEnums(*lean, 0), 0);
    EXPECT_TRUE(queuedReports(ProbeReport::PinStatus).empty());

    lean->writeEnum(ProbePinMode, 0);  // "Low"; the default is "High" = 7
    // Mode now holds 0 while its default is 7, so exactly one enum is announced, as a OneOff
    // status that carries the value.
    EXPECT_EQ(host::announceChangedEnums(*lean, 40), 1);
    const auto reports = queuedReports(ProbeReport::PinStatus);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].param1, ProbePinMode);
    EXPECT_EQ(reports[0].param2, static_cast<int32_t>(PinStatus::OneOff));
    EXPECT_EQ(reports[0].param3, 0);  // the Mode value the module saw
}

// The module asks from process, status handling and events while the host answers: after set-up
// no answer allocates, whatever the module asks.
TEST_F(LeanHostTest, AnsweringTheModuleAllocatesNothing) {
#if defined(MODULE_HOST_TESTS_SANITIZED)
    // Without installed hooks a zero count would prove nothing.
    ASSERT_TRUE(hooksInstalled);
#endif
    make(4);  // small enough to overflow
    lean->open();
    // Cleared after make and open, so only allocations made while answering are counted.
    newCalls = 0;
    countingNew = true;
    // Each round moves the sample clock by one block and keeps the input's pin clock one frame
    // behind it, so CurrentSample reads one frame into the input buffer.
    for (int round = 0; round < 200; ++round) {
        lean->setSampleClock(round * BufferFrames);
        lean->setPinClock(ProbePinIn, round * BufferFrames - 1);
        hostCommand(*lean, ProbeCommand::Schedule, round);
        hostCommand(*lean, ProbeCommand::SendNotice, round);
        hostCommand(*lean, ProbeCommand::CurrentSample, ProbePinIn);
        // Alternating the two binds changes the process function every round, which gives the 200
        // changes expected below.
        hostCommand(*lean, round % 2 == 0 ? ProbeCommand::BindOnes : ProbeCommand::BindTwos);
        lean->sendPinStatus(ProbePinMode, PinStatus::OneOff, round);
        lean->process(0, BufferFrames);
        lean->deliverQueuedEvents(round);
    }
    // Counting stops before the EXPECTs, whose failure messages could allocate.
    countingNew = false;
    EXPECT_EQ(newCalls.load(), 0);
    EXPECT_GT(heard.requestCount, 1000);
    EXPECT_EQ(heard.processChanges, 200);
    EXPECT_EQ(lean->requestCount(HostOpcode::ProcessFunctionChanged), 200);
    // The host's per-opcode tally must agree with what the listener heard.
    EXPECT_EQ(lean->requestCount(HostOpcode::PostEvent), heard.posts);
    EXPECT_EQ(lean->requestCount(HostOpcode::SendPinNotice), 200);
    // A capacity of 4 makes the drop path run while allocations are counted.
    EXPECT_GT(lean->droppedEventCount(), 0);
}

// --- Pin defaults and choices ----------------------------------------------------------------

uint32_t bitsOf(float value) {
    // The tests compare bits rather than floats, so -0 and 0 differ and an off-by-one rounding
    // cannot pass as equal.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A null default leaves PinInfo's own default text in place; a range that does not parse gives an
// empty choice list.
host::PinInfo enumPin(const char* range, const char* defaultText) {
    host::PinInfo pin;
    pin.dataType = static_cast<int32_t>(PinDataType::Enum);
    pin.rangeText = range;
    if (defaultText != nullptr) {
        pin.defaultText = defaultText;
    }
    pin.choices = host::parseEnumChoices(range).value_or(std::vector<host::EnumChoice>{});
    return pin;
}

// Each value is divided by ten in double and only then rounded to float; 1e-38 / 10 is below the
// smallest normal float, so that case checks a subnormal result, and text that does not parse
// gives 0.
TEST(PinDefaults, AudioDefaultsAreVoltsOverTenInDoubleRoundedToFloat) {
    const std::pair<const char*, float> cases[] = {
        {"1", static_cast<float>(1.0 / 10.0)},      {"5", 0.5f},
        {"3.3", static_cast<float>(3.3 / 10.0)},    {"-2.5", -0.25f},
        {"0.7", static_cast<float>(0.7 / 10.0)},    {"nonsense", 0.0f},
        {"1e-38", static_cast<float>(1e-38 / 10.0)}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        host::PinInfo pin;
        pin.dataType = static_cast<int32_t>(PinDataType::Audio);
        pin.defaultText = text;
        EXPECT_EQ(bitsOf(host::defaultSample(pin)), bitsOf(expected));
    }
    EXPECT_EQ(host::defaultSample(host::PinInfo{}), 0.0f);
}

TEST(PinDefaults, EnumDefaultsAreAChoiceElseTheFirst) {
    EXPECT_EQ(host::defaultChoice(enumPin("32=5, 64=6, 4096=12", "12")), 12);
    // Text 7 matches no choice value (5, 6, 12), so the first choice, 5, wins.
    EXPECT_EQ(host::defaultChoice(enumPin("32=5, 64=6, 4096=12", "7")), 5);
    // Low carries no explicit value, and with no default text the first choice gives 0.
    EXPECT_EQ(host::defaultChoice(enumPin("Low, High=7", nullptr)), 0);
    // An unparsable range leaves no choices, and the answer is 0.
    EXPECT_EQ(host::defaultChoice(enumPin("not a list,", "3")), 0);
    // A default beyond every integer a choice can carry is no choice either.
    EXPECT_EQ(host::defaultChoice(enumPin("32=5, 64=6, 4096=12", "1e10")), 5);
    EXPECT_EQ(host::defaultChoice(enumPin("32=5, 64=6, 4096=12", "-1e300")), 5);
    EXPECT_EQ(host::defaultChoice(enumPin("Top=32767, Bottom=-32768", "-32768.5")), -32768);
}

TEST(PinDefaults, NumbersSnapToTheNearestChoiceTiesDown) {
    // The choice values are unsorted (5, 6, 7, 14, 13), so the nearest search cannot rely on
    // order.
    const auto sizes = enumPin("32=5, 64=6, 128=7, 16384=14, 8192=13", "6");
    const auto scattered = enumPin("a=3, b, c=-2, d", "1");  // 3, 1, -2, 3
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The references stay valid because sizes and scattered outlive the loop.
    const struct {
        const host::PinInfo& pin;
        double value;
        int16_t expected;
    } cases[] = {
        {sizes, 5.0, 5},     {sizes, 5.5, 5},     {sizes, 5.51, 6},    {sizes, 6.5, 6},
        {sizes, 10.0, 7},    {sizes, 9.9, 7},     {sizes, 10.6, 13},   {sizes, 13.5, 13},
        {sizes, 99.0, 14},   {sizes, -4.0, 5},    {sizes, nan, 6},     {sizes, inf, 14},
        {sizes, -inf, 5},    {sizes, 1e300, 14},  {scattered, 0.0, 1}, {scattered, -0.5, -2},
        {scattered, 2.0, 1}, {scattered, 2.1, 3}, {scattered, nan, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(host::nearestChoice(c.pin, c.value), c.expected);
    }
    // A pin with no choices gives 0 whatever its default.
    EXPECT_EQ(host::nearestChoice(enumPin("", "4"), 3.0), 0);
}

}  // namespace
