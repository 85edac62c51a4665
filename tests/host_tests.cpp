// The host layer: the pin text forms, loading a plug-in, and hosting an instance with its request
// log, checked against the probe plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pin_texts.h"
#include "probe/probe_client.h"
#include "text_helpers.h"

using host::EnumChoice;
using host::HostRequest;
using host::ModuleInstance;
using host::PluginLibrary;
using namespace probe;

namespace {

// --- Enumeration and number texts ----------------------------------------------------------

struct ChoicesCase {
    // The list given to parseEnumChoices; choices holds the expected label and value pairs in list
    // order.
    const char* text;
    std::vector<std::pair<std::string, int32_t>> choices;
};

// Worked case "a=3, b, c=-2, d": b is the second entry, so it gets 1, and d is the fourth, so it
// gets 3. Blanks around labels and around '=' are dropped, and the last case sits exactly on the
// accepted number range of -32768 to 32767.
const ChoicesCase ChoicesCases[] = {
    {"Equidistant, Custom", {{"Equidistant", 0}, {"Custom", 1}}},
    {"1 Volt/Octave,1 Volt/kHz", {{"1 Volt/Octave", 0}, {"1 Volt/kHz", 1}}},
    {"32=5, 64=6, 128=7, 16384=14", {{"32", 5}, {"64", 6}, {"128", 7}, {"16384", 14}}},
    // Entries without a number count their position, whatever numbers came before.
    {"Low, High=7", {{"Low", 0}, {"High", 7}}},
    {"a=3, b, c=-2, d", {{"a", 3}, {"b", 1}, {"c", -2}, {"d", 3}}},
    {"Single", {{"Single", 0}}},
    {"  Off ,On  ", {{"Off", 0}, {"On", 1}}},
    {"top = 32767, bottom=-32768", {{"top", 32767}, {"bottom", -32768}}},
};

// Each parsed list is turned into plain pairs so that one EXPECT_EQ compares the whole list and
// prints both sides when they differ. SCOPED_TRACE tags each failure with the input text.
TEST(EnumTexts, EntriesCarryTheirNumberOrTheirPosition) {
    for (const ChoicesCase& c : ChoicesCases) {
        SCOPED_TRACE(c.text);
        const auto parsed = host::parseEnumChoices(c.text);
        // An ASSERT inside the loop ends the whole test, not just this case, which keeps the
        // dereference below from touching an empty result.
        ASSERT_TRUE(parsed);
        std::vector<std::pair<std::string, int32_t>> choices;
        for (const EnumChoice& choice : *parsed) {
            choices.emplace_back(choice.label, choice.value);
        }
        EXPECT_EQ(choices, c.choices);
    }
}

// The refused lists cover blank text, an empty entry at either end or between commas, a missing
// label or number, numbers just outside -32768..32767, and numbers followed by letters or a
// fraction.
TEST(EnumTexts, MalformedListsAreRefused) {
    for (const char* text :
         {"", " ", "a,", ",a", "a,,b", "=5", "a=", "a=70000", "a=-32769", "a=5x", "a=1.5", "a=b"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(host::parseEnumChoices(text));
    }
}

// In "32=5, 64=6, Off", Off is the third entry, so its value is 2, and no entry has 0, so that
// lookup gives null. Label lookup compares labels, not their numbers, so "5" is not found even
// though 32 carries 5.
TEST(EnumTexts, ChoicesAreFoundByValueAndByLabel) {
    const auto choices = host::parseEnumChoices("32=5, 64=6, Off");
    ASSERT_TRUE(choices);
    ASSERT_NE(host::findChoiceByValue(*choices, 6), nullptr);
    EXPECT_EQ(host::findChoiceByValue(*choices, 6)->label, "64");
    ASSERT_NE(host::findChoiceByValue(*choices, 2), nullptr);
    EXPECT_EQ(host::findChoiceByValue(*choices, 2)->label, "Off");
    EXPECT_EQ(host::findChoiceByValue(*choices, 0), nullptr);
    ASSERT_NE(host::findChoiceByLabel(*choices, "32"), nullptr);
    EXPECT_EQ(host::findChoiceByLabel(*choices, "32")->value, 5);
    EXPECT_EQ(host::findChoiceByLabel(*choices, "5"), nullptr);
}

// Blanks around the number, a sign and an exponent are accepted. Units, hex, inf, nan, a decimal
// comma, a value too large for a double (1e999) and a doubled sign are refused. Every expected
// value here is exact in binary, so the exact EXPECT_EQ is sound.
TEST(NumberTexts, DecimalNumbersParseAndNothingElse) {
    const std::pair<const char*, double> numbers[] = {
        {"12", 12.0}, {"5", 5.0}, {"-1.5", -1.5}, {" 0.25 ", 0.25}, {"1e3", 1000.0}, {"+4", 4.0}};
    for (const auto& [text, value] : numbers) {
        SCOPED_TRACE(text);
        const auto parsed = host::parseNumber(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, value);
    }
    for (const char* text : {"", "  ", "5V", "0x10", "inf", "nan", "1,5", "1e999", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(host::parseNumber(text));
    }
}

// By default trim strips only spaces and tabs, so a trailing \r stays unless the character set is
// passed. splitOn keeps empty pieces: n separators give n+1 parts, and empty text gives one empty
// part. lowerCase leaves the non-ASCII byte as it is.
TEST(TextHelpers, TrimSplitAndLowerCase) {
    EXPECT_EQ(host::trim("  a b \t"), "a b");
    EXPECT_EQ(host::trim(" \t "), "");
    EXPECT_EQ(host::trim("a\r"), "a\r");
    EXPECT_EQ(host::trim(" a\r\n", " \t\r\n"), "a");
    const std::pair<const char*, std::vector<std::string>> splits[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {",", {"", ""}}, {"", {""}}, {"a", {"a"}}};
    for (const auto& [text, parts] : splits) {
        EXPECT_EQ(host::splitOn(text, ","), parts) << text;
    }
    EXPECT_EQ(host::splitOn("a->b->c", "->"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(host::lowerCase("Partiola.SO \xC4"), "partiola.so \xC4");
    EXPECT_TRUE(host::endsWith("5V", "V"));
    EXPECT_FALSE(host::endsWith("V", "5V"));
    EXPECT_EQ(host::quoted("Table Size"), "\"Table Size\"");
}

// --- Loading -------------------------------------------------------------------------------

struct LoadFailure {
    // The path handed to load, and a piece of text the error message must contain.
    std::string path;
    std::string reasonMentions;
};

// The four cases are a missing file, a file that is not a library, a library without
// getModuleProperties, and one that lacks makeModule. Each error must name its cause. Only EXPECTs
// run in the loop, so the temporary file is always removed at the end.
TEST(PluginLoading, LibrariesThatAreNoPluginsAreRefusedWithAReason) {
    const std::string text = testing::TempDir() + "not_a_library" MODULES_PLUGIN_SUFFIX;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is loaded.
    std::ofstream(text) << "plain text\n";
    const LoadFailure failures[] = {
        {pluginPath("no_such_plugin"), "no_such_plugin"},
        {text, "not_a_library"},
        {pluginPath("probe_no_exports"), "getModuleProperties"},
        {pluginPath("probe_half_exports"), "makeModule"},
    };
    for (const LoadFailure& failure : failures) {
        SCOPED_TRACE(failure.path);
        std::string error;
        EXPECT_EQ(PluginLibrary::load(failure.path, error), nullptr);
        EXPECT_NE(error.find(failure.reasonMentions), std::string::npos) << error;
    }
    std::remove(text.c_str());
}

// readModuleInfo reports failure through the error string, which the ASSERT prints. symbol gives
// null for a name the library does not export.
TEST(PluginLoading, ReadsTheDescriptorOfAPlugin) {
    auto library = loadPlugin("probe_module");
    ASSERT_TRUE(library);
    std::string error;
    const auto info = host::readModuleInfo(*library, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->name, "Probe");
    EXPECT_EQ(info->identifier, "Probe");
    EXPECT_EQ(info->about, "Probe\nexercises the frame");
    EXPECT_EQ(info->interfaceVersion, 2150);
    EXPECT_EQ(library->symbol("notExported"), nullptr);
}

// --- Hosting an instance -------------------------------------------------------------------

using HostedProbeTest = HostedProbeFixture;

// findPin maps a name to its index and gives -1 for an unknown name. The Mode default is stored as
// text, so it is parsed as a number and then looked up by value to reach its label.
TEST_F(HostedProbeTest, DescribesThePinsWithTheirTextsParsed) {
    const auto& pins = probe->pins();
    ASSERT_EQ(pins.size(), static_cast<std::size_t>(ProbePinCount));
    EXPECT_EQ(probe->findPin("Mode"), ProbePinMode);
    EXPECT_EQ(probe->findPin("Nothing"), -1);

    const host::PinInfo& mode = pins[ProbePinMode];
    EXPECT_TRUE(mode.isEnum());
    ASSERT_TRUE(mode.defaultText);
    const auto defaultValue = host::parseNumber(*mode.defaultText);
    ASSERT_TRUE(defaultValue);
    const EnumChoice* chosen =
        host::findChoiceByValue(mode.choices, static_cast<int32_t>(*defaultValue));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->label, "High");

    const host::PinInfo& out = pins[ProbePinOut];
    EXPECT_TRUE(out.isAudio());
    EXPECT_TRUE(out.isOutput());
    EXPECT_FALSE(out.defaultText);
    EXPECT_FALSE(out.rangeText);
    EXPECT_TRUE(out.choices.empty());
    // The flags are compared whole, so Extra must carry the auto-repeat flag and nothing else.
    EXPECT_EQ(pins[ProbePinExtra].flags, PIN_FLAG_AUTO_REPEAT);
}

// One expected log entry. opt and process are left out because every entry must carry the same
// values for them.
struct LoggedRequest {
    HostOpcode opcode;
    int32_t index;
    int32_t value;
    intptr_t ptr;
};

// With the pin count set to HostPinSlots and the clock to 1234, open must log exactly these five
// requests in this order. The Running status on Out carries the clock, 1234, in its pointer
// argument.
TEST_F(HostedProbeTest, LogsEveryRequestInOrderWithItsArguments) {
    probe->setPinCount(HostPinSlots);
    probe->setSampleClock(1234);
    probe->open();

    const LoggedRequest expected[] = {
        {HostOpcode::GetPinCount, 0, 0, 0},
        {HostOpcode::GetPinBuffer, 4, 0, 0},
        {HostOpcode::GetPinBuffer, 5, 0, 0},
        {HostOpcode::GetSampleClock, 0, 0, 0},
        {HostOpcode::SendPinStatus, ProbePinOut, static_cast<int32_t>(PinStatus::Running), 1234},
    };
    const auto& log = probe->requests();
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].opcode, static_cast<int32_t>(expected[i].opcode));
        EXPECT_EQ(log[i].index, expected[i].index);
        EXPECT_EQ(log[i].value, expected[i].value);
        EXPECT_EQ(log[i].ptr, expected[i].ptr);
        EXPECT_EQ(log[i].opt, 0.0f);
        EXPECT_EQ(log[i].process, probe->record()->process);
    }
    // Only Out has an announced status; In has none, so the result is empty.
    EXPECT_EQ(probe->announcedStatus(ProbePinOut), static_cast<int32_t>(PinStatus::Running));
    EXPECT_FALSE(probe->announcedStatus(ProbePinIn));
    EXPECT_EQ(probe->requestsOf(HostOpcode::GetPinBuffer).size(), 2u);

    probe->clearRequests();
    EXPECT_TRUE(probe->requests().empty());
}

// The probe reports the Mode value it read while handling the status. param3 equal to 7 therefore
// shows the value was written before OneOff was announced.
TEST_F(HostedProbeTest, SetEnumWritesTheValueBeforeAnnouncingIt) {
    probe->open();
    probe->setEnum(ProbePinMode, 7);
    const auto reports = reportsOf(*probe.host, ProbeReport::PinStatus);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].param1, ProbePinMode);
    EXPECT_EQ(reports[0].param2, static_cast<int32_t>(PinStatus::OneOff));
    EXPECT_EQ(reports[0].param3, 7);  // the Mode value the module saw
}

// Out is connected to a new buffer after binding, and process(0, 2) writes two frames at offset 0
// into that buffer only. Frame 2 and the old buffer keep Untouched.
TEST_F(HostedProbeTest, ReconnectedBuffersTakeTheNextBlock) {
    probe->open();
    command(*probe.host, ProbeCommand::BindOnes);
    std::vector<float> other(BufferFrames, Untouched);
    probe->connect(ProbePinOut, other.data());
    probe->process(0, 2);
    EXPECT_EQ(other[0], 1.0f);
    EXPECT_EQ(other[2], Untouched);
    EXPECT_EQ(probe.buffers[ProbePinOut][0], Untouched);
}

// Whatever the probe answers, the service reduces it to 0 or 1: 0 gives 0, while 1 and -5 both
// give 1. Each query is logged with the pin it asked about.
TEST_F(HostedProbeTest, AnswersThePinServicesAndLogsThem) {
    probe->open();
    const std::pair<ModuleResult, int32_t> queries[] = {{0, 0}, {1, 1}, {-5, 1}};
    for (const auto& [answer, expected] : queries) {
        SCOPED_TRACE(answer);
        probe->setQueryAnswer(answer);
        EXPECT_EQ(ask(*probe.host, ProbeCommand::QueryPin, ProbePinMode).param1, expected);
        const auto logged = probe->requestsOf(HostOpcode::QueryPin);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().index, ProbePinMode);
    }

    command(*probe.host, ProbeCommand::SendNotice, 40);
    const auto notices = probe->requestsOf(HostOpcode::SendPinNotice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].index, ProbePinOut);
    EXPECT_EQ(notices[0].value, 41);  // the second argument
    EXPECT_EQ(notices[0].ptr, 40);    // the first, widened into the pointer argument
}

// The first close returns 1 and a second returns 0, and only one Destroyed report follows, so the
// module is destroyed once.
TEST_F(HostedProbeTest, CloseIsSentOnce) {
    probe->open();
    EXPECT_EQ(probe->close(), 1);
    EXPECT_TRUE(probe->isClosed());
    EXPECT_EQ(probe->close(), 0);
    EXPECT_EQ(reportsOf(*probe.host, ProbeReport::Destroyed).size(), 1u);
}

}  // namespace
