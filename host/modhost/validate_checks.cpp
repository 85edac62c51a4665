/*
 * Defines the validator's checks and the ordered table that lists them. Each check takes a
 * CheckContext and returns a CheckOutcome: Pass with a summary, Skip or Warn with a reason, or it
 * stops at its first fault by throwing a CheckFault through require. Most checks build one or more
 * ValidateRig objects at a given sample rate and block size, then set inputs, call open, process
 * blocks, and inspect the outputs and the guard regions around the buffers. Random input comes
 * from a source derived from the seed and a per-check number, so a check's input does not depend
 * on which checks ran before it. Each table entry names what the check needs (the file, the loaded
 * library or a working instance); the load and instance entries also carry a second CheckNeeds
 * value.
 */
#include "validate_checks.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "allocation_hook.h"
#include "elf_exports.h"
#include "module_instance.h"
#include "text_helpers.h"
#include "validate_rig.h"

namespace modhost {

namespace {

// A check stops at its first fault by throwing one of these; the runner makes it the line.
class CheckFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The fault text is built by the caller before this runs, even when the condition holds; only a
// false condition throws it.
void require(bool condition, const std::string& fault) {
    if (!condition) {
        throw CheckFault(fault);
    }
}

CheckOutcome pass(const std::string& detail) {
    return {Verdict::Pass, detail};
}

using host::quoted;

// After every block: NaN, infinities and denormals on an output are faults.
void requireCleanOutputs(const ValidateRig& rig, const std::string& when, int32_t frames = -1) {
    // A negative frame count stands for the whole block, so callers without a count check
    // blockSize() samples of every output.
    const std::string fault = rig.outputFault(frames < 0 ? rig.blockSize() : frames);
    require(fault.empty(), fault + " " + when);
}

void requireGuards(ValidateRig& rig, const std::string& when) {
    std::string where;
    // guardsIntact fills `where` with the buffer whose guard was overwritten, so the message names
    // it.
    require(rig.module().guardsIntact(where), "wrote outside the buffer of " + where + " " + when);
}

// One seeded source per check, so that each repeats alone with the same --seed.
Random randomFor(const CheckContext& context, uint64_t check) {
    // Mixing the seed with the check's own number gives each check a distinct stream under one
    // seed. For example, checks 7 and 8 with seed 0 start from Random(7) and Random(8).
    return Random(context.seed * 0x100000001B3ull + check);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // Compared as bytes, not as floats: a NaN matches an identical NaN, while +0 and -0 count as
    // different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// For example, {"a", "b"} becomes "a, b", and an empty list becomes an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

CheckOutcome checkExports(const CheckContext& context) {
    std::string error;
    // The exported names are read from the file at context.path; on failure the result is empty
    // and `error` holds the reason.
    const auto symbols = exportedSymbols(context.path, error);
    require(symbols.has_value(), error);
    const std::set<std::string> entries{"getModuleProperties", "makeModule"};
    std::vector<std::string> extra;
    for (const auto& name : *symbols) {
        if (entries.count(name) == 0) {
            extra.push_back(name);
        }
    }
    // Sorted so that the message lists the extra names in the same order on every run.
    std::sort(extra.begin(), extra.end());
    require(extra.empty(), "exports " + joined(extra) +
                               " besides getModuleProperties and makeModule; a plug-in exports "
                               "exactly those two");
    return pass("exactly getModuleProperties and makeModule");
}

// The loading itself happens before any check that needs the library runs (validate_command.cpp).
CheckOutcome checkLoad(const CheckContext&) {
    return pass("the library loads and both entries resolve");
}

CheckOutcome checkDescriptor(const CheckContext& context) {
    // The descriptor is filled with 0x5A bytes first, so any field the module leaves unwritten
    // still holds that pattern afterwards.
    const auto properties = context.library().getModuleProperties();
    ModuleDescriptor descriptor;
    std::memset(&descriptor, 0x5A, sizeof descriptor);
    const int32_t answer =
        duringStage("in getModuleProperties", [&] { return properties(0, &descriptor); });
    require(answer == 1, "getModuleProperties(0) does not answer 1");
    for (const auto& [field, text] :
         {std::pair{"name", descriptor.name}, std::pair{"identifier", descriptor.identifier},
          std::pair{"about", descriptor.about}}) {
        // A text pointer that still equals the fill pattern was never written, so it counts as
        // missing just as null does.
        require(text != nullptr && text != reinterpret_cast<const char*>(0x5A5A5A5A5A5A5A5Aull) &&
                    text[0] != '\0',
                std::string("the descriptor's ") + field + " text is missing or empty");
    }
    // These two fields must come back with the fill pattern intact.
    require(descriptor.unwritten[0] == 0x5A5A5A5A && descriptor.unwritten[1] == 0x5A5A5A5A,
            "getModuleProperties writes the two descriptor fields it must leave alone");
    // An interface version that still equals the fill pattern was never written.
    require(descriptor.interfaceVersion > 0 && descriptor.interfaceVersion != 0x5A5A5A5A,
            "the descriptor gives no interface version");
    const std::string summary = quoted(descriptor.name) + ", identifier " +
                                quoted(descriptor.identifier) + ", interface version " +
                                std::to_string(descriptor.interfaceVersion);

    // Zeroed rather than patterned, so that a refusal is recognised by the answer 0 and a name
    // that stays null.
    ModuleDescriptor other;
    std::memset(&other, 0, sizeof other);
    const int32_t otherAnswer =
        duringStage("in getModuleProperties", [&] { return properties(1, &other); });
    require(otherAnswer == 0 && other.name == nullptr,
            "getModuleProperties(1) describes a module; the library holds module 0 only");
    return pass(summary);
}

CheckOutcome checkInstance(const CheckContext& context) {
    std::string error;
    bool otherIndex = false;
    bool otherType = false;
    // The attempts for module index 1 and host type 2 run inside the same stage as the real
    // creation. Only their success is recorded; each of them must fail.
    auto instance = duringStage("in makeModule", [&] {
        otherIndex = host::ModuleInstance::create(context.library(), error, 1) != nullptr;
        otherType = host::ModuleInstance::create(context.library(), error, 0, 2) != nullptr;
        return host::ModuleInstance::create(context.library(), error);
    });
    // `error` is shared by all three create calls, so the message carries whatever text they left
    // in it.
    require(instance != nullptr, error + "; the checks that need an instance cannot run");
    require(!otherIndex, "makeModule makes an instance for module index 1");
    require(!otherType, "makeModule makes an instance for host type 2");
    const HostModuleRecord* record = instance->record();
    // The record must be version 1, must point back at the instance as its host handle, and must
    // hold the object and all three entries.
    require(record->version == 1,
            "the instance record's version is " + std::to_string(record->version) + ", not 1");
    require(record->hostHandle == instance.get(),
            "the instance record does not carry the host handle given to makeModule");
    require(record->object != nullptr && record->dispatcher != nullptr &&
                record->process != nullptr && record->event != nullptr,
            "the instance record lacks its object or one of its three entries");
    const auto closed = duringStage("in Close", [&] { return instance->close(); });
    require(closed == 1, "Close does not answer 1");
    return pass("makeModule makes an instance for module 0 and host type 1 only; Close answers 1");
}

// "256,1,256,1": four numbers.
bool audioRangeParses(const std::string& text) {
    // For example, "256,1,256,1" passes, while "1,2,3" or "1,x,3,4" fails.
    const auto numbers = host::splitOn(text, ",");
    return numbers.size() == 4 && std::all_of(numbers.begin(), numbers.end(), [](const auto& part) {
               return host::parseNumber(part).has_value();
           });
}

CheckOutcome checkPinList(const CheckContext& context) {
    // HostedModule reads the pin list through the library; the loop checks each pin in order and
    // stops at the first fault.
    host::HostedModule module(context.library());
    const auto& pins = module.pins();
    require(!pins.empty(), "describes no pins");
    std::set<std::string> names;
    int32_t enums = 0;
    for (const auto& pin : pins) {
        const std::string which = "pin " + std::to_string(pin.index) + " " + quoted(pin.name);
        require(!pin.name.empty(), "pin " + std::to_string(pin.index) + " has no name");
        // insert reports false for a name already seen, so any second pin with the same name is a
        // fault.
        require(names.insert(pin.name).second,
                which + ": the name is used twice, so a patch cannot tell the pins apart");
        require(pin.direction == static_cast<int32_t>(PinDirection::In) ||
                    pin.direction == static_cast<int32_t>(PinDirection::Out) ||
                    pin.direction == static_cast<int32_t>(PinDirection::InSetting),
                which + ": direction " + std::to_string(pin.direction) + " is neither in nor out");
        require(pin.isAudio() || pin.isEnum() ||
                    pin.dataType == static_cast<int32_t>(PinDataType::Byte) ||
                    pin.dataType == static_cast<int32_t>(PinDataType::Word),
                which + ": data type " + std::to_string(pin.dataType) + " is unknown");
        // Audio pins need no default or range. When one is given, the default must parse as a
        // number and the range must be four numbers.
        if (pin.isAudio()) {
            require(!pin.defaultText || host::parseNumber(*pin.defaultText),
                    which + ": the default " + quoted(pin.defaultText.value_or("")) +
                        " is not a number of volts");
            require(!pin.rangeText || audioRangeParses(*pin.rangeText),
                    which + ": the range " + quoted(pin.rangeText.value_or("")) +
                        " is not four numbers");
        }
        // Only enumerated pins that are not outputs must have choice text that parses, unique
        // labels, and a default that is the value of one of the choices. Only these pins are
        // counted in `enums`.
        if (pin.isEnum() && !pin.isOutput()) {
            ++enums;
            require(pin.rangeText.has_value(), which + ": an enumerated pin without choices");
            require(host::parseEnumChoices(*pin.rangeText).has_value(),
                    which + ": the enumeration text " + quoted(*pin.rangeText) + " does not parse");
            std::set<std::string> labels;
            for (const auto& choice : pin.choices) {
                require(labels.insert(choice.label).second,
                        which + ": the choice " + quoted(choice.label) + " appears twice");
            }
            require(pin.defaultText.has_value(), which + ": an enumerated pin without a default");
            const auto value = host::parseNumber(*pin.defaultText);
            require(value && host::findChoiceByValue(pin.choices, static_cast<int32_t>(*value)),
                    which + ": the default " + quoted(*pin.defaultText) +
                        " is not the value of any of its choices (" + *pin.rangeText + ")");
        }
    }
    // Past the end the module refuses, writing nothing into the host's record.
    for (const int32_t index : {static_cast<int32_t>(pins.size()), -1, 1 << 20}) {
        PinDescriptor descriptor;
        std::memset(&descriptor, 0xA5, sizeof descriptor);
        PinDescriptor before = descriptor;
        const auto answer =
            module.instance().dispatch(ModuleOpcode::GetPinProperties, index, 0, &descriptor);
        require(answer == 0 && std::memcmp(&before, &descriptor, sizeof descriptor) == 0,
                "GetPinProperties for pin " + std::to_string(index) +
                    ", which it does not have, answers or writes");
    }
    return pass(std::to_string(pins.size()) + " pins, " + std::to_string(enums) +
                " enumerated; texts present and parse, defaults among the choices");
}

CheckOutcome checkOpenCloseCycles(const CheckContext& context) {
    constexpr int Cycles = 300;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        // A fresh rig each cycle, so the instance is made, opened, run and closed 300 times. Each
        // rig is destroyed when its iteration ends.
        ValidateRig rig(context.library(), 48000.0f, 64);
        rig.exerciseInputs();
        rig.open();
        rig.processBlock();
        requireCleanOutputs(rig, "in cycle " + std::to_string(cycle + 1));
        require(rig.instance().close() == 1,
                "Close does not answer 1 (cycle " + std::to_string(cycle + 1) + ")");
    }
    return pass(std::to_string(Cycles) + " times made, opened, run and closed");
}

CheckOutcome checkManyInstances(const CheckContext& context) {
    constexpr int Count = 64;
    // The rigs are held by pointer, so growing the vector never moves a rig that is already open.
    std::vector<std::unique_ptr<ValidateRig>> rigs;
    std::set<const void*> objects;
    for (int i = 0; i < Count; ++i) {
        rigs.push_back(std::make_unique<ValidateRig>(context.library(), 48000.0f, 128));
        rigs.back()->exerciseInputs();
        rigs.back()->open();
        // Each instance's object pointer goes into a set. Fewer than 64 distinct pointers means
        // two instances share state.
        objects.insert(rigs.back()->instance().record()->object);
    }
    require(objects.size() == Count, "two instances share one object");
    for (int block = 0; block < 4; ++block) {
        for (auto& rig : rigs) {
            rig->processBlock();
            requireCleanOutputs(*rig, "with " + std::to_string(Count) + " instances open");
        }
    }
    // Closed out of the order they were made in.
    for (int i = 0; i < Count; i += 2) {
        require(rigs[i]->instance().close() == 1, "Close does not answer 1");
    }
    for (int i = 1; i < Count; i += 2) {
        rigs[i]->processBlock();
        requireCleanOutputs(*rigs[i], "after other instances closed");
        require(rigs[i]->instance().close() == 1, "Close does not answer 1");
    }
    return pass(std::to_string(Count) + " instances open at once, run and closed in turn");
}

CheckOutcome checkProcessBeforeOpen(const CheckContext& context) {
    ValidateRig rig(context.library(), 48000.0f, 256);
    rig.exerciseInputs();
    // Every audio output is preset to 0.25. A process call before Open must leave all of those
    // samples as they are.
    for (const int32_t pin : rig.audioOutputs()) {
        rig.module().fill(pin, 0.25f, 0, rig.blockSize());
    }
    rig.process(0, rig.blockSize());
    for (const int32_t pin : rig.audioOutputs()) {
        const float* samples = rig.module().buffer(pin);
        for (int32_t i = 0; i < rig.blockSize(); ++i) {
            require(samples[i] == 0.25f, "a process call before Open wrote sample " +
                                             std::to_string(i) + " of " + rig.pinName(pin));
        }
    }
    // The guards are also checked before Open, because a stray write there would not show in the
    // output values.
    requireGuards(rig, "before Open");
    rig.open();
    rig.processBlock();
    requireCleanOutputs(rig, "after Open");
    return pass("writes nothing before Open, runs after it");
}

// Offsets at which a block is cut into several process calls: odd, not block-aligned.
std::vector<int32_t> cutsOf(int32_t blockSize) {
    // The `| 1` makes each cut odd. A cut is kept only if it is above the previous one and below
    // the block end. For example, 256 gives {0, 85, 171, 256}, 17 gives {0, 5, 11, 17}, and 1
    // gives only {0, 1}.
    std::vector<int32_t> cuts{0};
    for (const int32_t cut : {(blockSize / 3) | 1, ((2 * blockSize) / 3) | 1}) {
        if (cut > cuts.back() && cut < blockSize) {
            cuts.push_back(cut);
        }
    }
    cuts.push_back(blockSize);
    return cuts;
}

CheckOutcome checkBlockSizes(const CheckContext& context) {
    Random random = randomFor(context, 7);
    for (const int32_t size : {1, 17, 64, 256, 1024, 2027, 4096}) {
        ValidateRig rig(context.library(), 48000.0f, size);
        rig.exerciseInputs();
        rig.open();
        const std::string at = "at block size " + std::to_string(size);
        // At least 8192 frames per size, and never fewer than 4 blocks. For example, size 1 runs
        // 8192 blocks, 256 runs 32 and 4096 runs 4.
        const int32_t blocks = std::max(4, 8192 / size);
        const auto cuts = cutsOf(size);
        for (int32_t block = 0; block < blocks; ++block) {
            // The first half of the blocks keeps the exercised inputs; the second half draws fresh
            // random inputs before each block.
            if (block >= blocks / 2) {
                rig.randomInputs(random);
            }
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                const int32_t offset = cuts[c];
                const int32_t frames = cuts[c + 1] - offset;
                const auto before = rig.outputs();
                // A call of no samples at an odd offset first: it must write nothing.
                rig.process(offset, 0);
                require(sameBits(rig.outputs(), before),
                        "a call of 0 samples at offset " + std::to_string(offset) + " wrote " + at);
                rig.process(offset, frames);
                const auto after = rig.outputs();
                for (std::size_t i = 0; i < after.size(); ++i) {
                    // The outputs are taken as whole blocks one after another, so `i % size` is
                    // the sample's place within its block. For example, i = 300 at size 256 is
                    // sample 44.
                    const auto sample = static_cast<int32_t>(i % size);
                    const bool inside = sample >= offset && sample < offset + frames;
                    require(inside || std::memcmp(&before[i], &after[i], sizeof(float)) == 0,
                            "the call for samples " + std::to_string(offset) + ".." +
                                std::to_string(offset + frames - 1) + " wrote sample " +
                                std::to_string(sample) + " " + at);
                }
                requireGuards(rig, at);
            }
            // Output values are checked once per whole block, after all of its pieces have been
            // processed.
            requireCleanOutputs(rig, at);
        }
    }
    return pass("1, 17, 64, 256, 1024, 2027 and 4096, each block cut at odd offsets");
}

CheckOutcome checkSampleRates(const CheckContext& context) {
    Random random = randomFor(context, 8);
    for (const double rate :
         {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
          192000.0, 352800.0, 384000.0, 705600.0, 768000.0, 44100.5, 47999.75, 96000.125}) {
        char at[64];
        std::snprintf(at, sizeof at, "at %g Hz", rate);
        // The rig takes the rate as a float; each rate runs 32 blocks on the exercised inputs and
        // then 32 on random ones.
        ValidateRig rig(context.library(), static_cast<float>(rate), 256);
        rig.exerciseInputs();
        rig.open();
        for (int block = 0; block < 64; ++block) {
            if (block >= 32) {
                rig.randomInputs(random);
            }
            rig.processBlock();
            requireCleanOutputs(rig, at);
        }
    }
    return pass("8 kHz to 768 kHz, fractional rates among them");
}

CheckOutcome checkEveryChoice(const CheckContext& context) {
    ValidateRig rig(context.library(), 48000.0f, 256);
    if (rig.enumPins().empty()) {
        return {Verdict::Skip, "the plug-in has no enumerated input pins"};
    }
    rig.exerciseInputs();
    rig.open();
    int32_t count = 0;
    for (const int32_t pin : rig.enumPins()) {
        // The pin number indexes pins() directly, so enumPins() must give indices into that list.
        const auto& info = rig.module().pins()[pin];
        for (const auto& choice : info.choices) {
            // Each choice is set at offset 0 and held for two blocks, and both blocks must stay
            // clean.
            rig.module().changeEnum(pin, static_cast<int16_t>(choice.value), 0);
            for (int block = 0; block < 2; ++block) {
                rig.processBlock();
                requireCleanOutputs(rig,
                                    "with " + rig.pinName(pin) + " at " + quoted(choice.label));
            }
            ++count;
        }
        // The pin goes back to its default before the next pin is tested, so each pin is tested
        // with the earlier pins at their defaults.
        rig.module().changeEnum(pin, defaultChoice(info), 0);
    }
    return pass(std::to_string(count) + " choices on " + std::to_string(rig.enumPins().size()) +
                " pins, each while processing");
}

CheckOutcome checkRandomInputs(const CheckContext& context) {
    Random random = randomFor(context, 10);
    ValidateRig rig(context.library(), 48000.0f, 256);
    // No exerciseInputs here: the random values are the only input. Choices also change on blocks
    // 0, 8, 16 and so on.
    rig.open();
    constexpr int Blocks = 400;
    for (int block = 0; block < Blocks; ++block) {
        rig.randomInputs(random);
        if (block % 8 == 0) {
            rig.randomChoice(random);
        }
        rig.processBlock();
        requireCleanOutputs(rig, "in block " + std::to_string(block) + " of random input");
    }
    return pass(std::to_string(Blocks) + " blocks of random values within +-10 V on every input");
}

// Two instances fed alike, block by block; true with the first difference described otherwise.
void requireSameOutput(ValidateRig& first, ValidateRig& second, const std::string& what) {
    const auto a = first.outputs();
    const auto b = second.outputs();
    // The first sample that differs in any bit stops the check. %.9g prints enough digits to tell
    // two different floats apart.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            char detail[160];
            std::snprintf(detail, sizeof detail, " (%.9g against %.9g at sample %zu)",
                          static_cast<double>(a[i]), static_cast<double>(b[i]),
                          i % static_cast<std::size_t>(first.blockSize()));
            throw CheckFault(what + detail);
        }
    }
}

CheckOutcome checkDeterminism(const CheckContext& context) {
    Random random = randomFor(context, 11);
    ValidateRig first(context.library(), 48000.0f, 256);
    ValidateRig second(context.library(), 48000.0f, 256);
    first.open();
    second.open();
    for (int block = 0; block < 200; ++block) {
        // The copy is taken before the first rig draws, so both rigs get the same values. The copy
        // is taken again before the choices because `random` has already moved on.
        Random copy = random;
        first.randomInputs(random);
        second.randomInputs(copy);
        if (block % 10 == 0) {
            copy = random;
            first.randomChoice(random);
            second.randomChoice(copy);
        }
        first.processBlock();
        second.processBlock();
        requireSameOutput(
            first, second,
            "two instances given the same input differ in block " + std::to_string(block));
    }
    return pass("two instances given the same input agree to the bit");
}

CheckOutcome checkAllocations(const CheckContext& context) {
    // Without the hook nothing can be counted, so the check is skipped rather than passed.
    if (!allocationHookAvailable()) {
        return {Verdict::Skip, "no allocation hook in this build"};
    }
    Random random = randomFor(context, 12);
    ValidateRig rig(context.library(), 48000.0f, 256);
    rig.exerciseInputs();
    rig.open();
    int64_t calls = 0;
    const auto run = [&](bool counted) {
        // Each run starts from a copy of the same source, so the uncounted run and the counted run
        // see the same inputs and choice changes.
        Random local = random;
        int64_t found = 0;
        for (int block = 0; block < 120; ++block) {
            if (block == 40) {
                rig.randomInputs(local);
            }
            // Choices change on blocks 10, 30, 50 and so on, and the inputs turn random from block
            // 40. Only the processBlock call itself falls inside the count.
            if (block % 20 == 10) {
                rig.randomChoice(local);
            }
            if (counted) {
                startCountingAllocations();
            }
            rig.processBlock();
            if (counted) {
                found += stopCountingAllocations();
                ++calls;
            }
        }
        return found;
    };
    // A first run uncounted: whatever the module sets up on first use is not the process's cost.
    run(false);
    // Only the counted run adds to `calls`, so the message reports 120 process calls.
    const int64_t allocations = run(true);
    require(allocations == 0, std::to_string(allocations) + " memory allocations in " +
                                  std::to_string(calls) + " process calls");
    return pass("none in " + std::to_string(calls) + " process calls");
}

CheckOutcome checkDenormalCost(const CheckContext& context) {
    ValidateRig normal(context.library(), 48000.0f, 256);
    ValidateRig denormal(context.library(), 48000.0f, 256);
    normal.exerciseInputs();
    denormal.denormalInputs();
    normal.open();
    denormal.open();
    // Short runs of both, interleaved and in alternating order, timed in this thread's processor
    // time, and the best of many of each: what other processes take from the machine, and when,
    // then counts for neither, and a slow moment cannot decide the ratio.
    const auto timeOf = [](ValidateRig& rig) {
        timespec start;
        timespec end;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        for (int block = 0; block < 20; ++block) {
            rig.processBlock();
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        return static_cast<double>(end.tv_sec - start.tv_sec) +
               1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
    };
    // One untimed run of each rig first, so that first-use costs do not count in the minimum.
    timeOf(normal);
    timeOf(denormal);
    // Starting from a huge value lets the first timed run of each rig become its minimum.
    double normalTime = 1e9;
    double denormalTime = 1e9;
    for (int round = 0; round < 40; ++round) {
        // The two rigs take turns going first, so neither always follows the other.
        if (round % 2 == 0) {
            normalTime = std::min(normalTime, timeOf(normal));
            denormalTime = std::min(denormalTime, timeOf(denormal));
        } else {
            denormalTime = std::min(denormalTime, timeOf(denormal));
            normalTime = std::min(normalTime, timeOf(normal));
        }
    }
    requireCleanOutputs(normal, "on normal input");
    // The denormal rig's outputs are checked through outputFault with its second argument set to
    // true.
    const std::string fault = denormal.outputFault(denormal.blockSize(), true);
    require(fault.empty(), fault + " on denormal input");
    // The divisor has a 1e-9 floor, so a normal time that rounds to zero cannot divide by zero.
    const double ratio = denormalTime / std::max(normalTime, 1e-9);
    char detail[160];
    std::snprintf(detail, sizeof detail, "denormal input costs %.1fx the time of normal input",
                  ratio);
    // A slowdown of more than twice is only a warning. The check fails only on faulty outputs.
    if (ratio > 2.0) {
        return {Verdict::Warn, std::string(detail) +
                                   " (exact arithmetic on such input is slow on this processor)"};
    }
    return pass(detail);
}

CheckOutcome checkBadEvents(const CheckContext& context) {
    Random random = randomFor(context, 14);
    // Only `tested` receives the bad events. `reference` gets the same inputs and nothing else, so
    // any difference between their outputs comes from the events.
    ValidateRig tested(context.library(), 48000.0f, 256);
    ValidateRig reference(context.library(), 48000.0f, 256);
    tested.open();
    reference.open();
    const auto pinCount = static_cast<intptr_t>(tested.module().pins().size());
    int32_t sent = 0;
    for (int block = 0; block < 50; ++block) {
        Random copy = random;
        tested.randomInputs(random);
        reference.randomInputs(copy);
        // Kinds no module handles, and status events for pins it does not have.
        for (const int32_t kind : {1, 3, 4, 20, 22, 99, -1, INT32_MIN, INT32_MAX}) {
            // Every field apart from the kind is random, and the last is left 0. The events draw
            // from `random` after the copy was taken, and the copy is taken again at the start of
            // each block.
            const ModuleEvent event{
                static_cast<int32_t>(random.next()),          kind,
                static_cast<int32_t>(random.next()),          static_cast<int32_t>(random.next()),
                static_cast<intptr_t>(random.below(1 << 20)), 0};
            tested.instance().sendEvent(event);
            ++sent;
        }
        // Status events with statuses 0, 1, 2 and 7 go to pins below zero, at and just past the
        // count, and far beyond it. That makes 9 + 5 × 4 = 29 events per block and 1450 over the
        // 50 blocks.
        for (const intptr_t pin :
             {intptr_t{-1}, pinCount, pinCount + 1, intptr_t{1} << 20, intptr_t{INT32_MIN}}) {
            for (const int32_t status : {0, 1, 2, 7}) {
                tested.instance().sendEvent(ModuleEvent{0, 0, status, 0, pin, 0});
                ++sent;
            }
        }
        tested.processBlock();
        reference.processBlock();
        requireCleanOutputs(tested, "after bad events");
        requireSameOutput(tested, reference,
                          "events of unknown kinds or for missing pins changed the output in "
                          "block " +
                              std::to_string(block));
    }
    return pass(std::to_string(sent) + " events of unknown kinds or for missing pins ignored");
}

CheckOutcome checkUnknownOpcodes(const CheckContext& context) {
    Random random = randomFor(context, 15);
    ValidateRig tested(context.library(), 48000.0f, 256);
    ValidateRig reference(context.library(), 48000.0f, 256);
    // 17 opcodes, each sent with random integer arguments and a zeroed 1 KiB scratch buffer as the
    // pointer argument.
    const std::vector<int32_t> opcodes{4,  5,  7,   9,    10, 11,   14,        15,       16,
                                       20, 21, 100, 1000, -1, -100, INT32_MAX, INT32_MIN};
    std::vector<unsigned char> scratch(1024, 0);
    const auto sendAll = [&](const char* when) {
        for (const int32_t opcode : opcodes) {
            const auto answer = tested.instance().dispatch(
                static_cast<ModuleOpcode>(opcode), static_cast<int32_t>(random.next()),
                static_cast<int32_t>(random.next()), scratch.data(), 0.0f);
            require(answer == 0, "opcode " + std::to_string(opcode) + " " + when + " answers " +
                                     std::to_string(answer) + "; unknown opcodes answer 0");
        }
    };
    // Sent to `tested` before Open as well, where each must also answer 0.
    sendAll("before Open");
    tested.open();
    reference.open();
    for (int block = 0; block < 20; ++block) {
        Random copy = random;
        tested.randomInputs(random);
        reference.randomInputs(copy);
        // Only `tested` receives the opcodes each block, so matching the reference shows they
        // changed nothing.
        sendAll("while open");
        tested.processBlock();
        reference.processBlock();
        requireSameOutput(tested, reference,
                          "unknown opcodes changed the output in block " + std::to_string(block));
    }
    return pass(std::to_string(opcodes.size()) + " unknown opcodes answer 0 and change nothing");
}

}  // namespace

const std::vector<ValidatorCheck>& validatorChecks() {
    // Built once on first call. The checks run in the table's order, and each entry gives the name
    // shown, what the check needs and its function.
    static const std::vector<ValidatorCheck> checks{
        {"exports", CheckNeeds::File, checkExports},
        {"load", CheckNeeds::Library, checkLoad, CheckNeeds::Library},
        {"descriptor", CheckNeeds::Library, checkDescriptor},
        {"instance", CheckNeeds::Library, checkInstance, CheckNeeds::Instance},
        {"pin list", CheckNeeds::Instance, checkPinList},
        {"open/close cycles", CheckNeeds::Instance, checkOpenCloseCycles},
        {"many instances", CheckNeeds::Instance, checkManyInstances},
        {"process before open", CheckNeeds::Instance, checkProcessBeforeOpen},
        {"block sizes", CheckNeeds::Instance, checkBlockSizes},
        {"sample rates", CheckNeeds::Instance, checkSampleRates},
        {"every choice", CheckNeeds::Instance, checkEveryChoice},
        {"random inputs", CheckNeeds::Instance, checkRandomInputs},
        {"same input, same output", CheckNeeds::Instance, checkDeterminism},
        {"no allocation in process", CheckNeeds::Instance, checkAllocations},
        {"denormal input cost", CheckNeeds::Instance, checkDenormalCost},
        {"bad events", CheckNeeds::Instance, checkBadEvents},
        {"unknown opcodes", CheckNeeds::Instance, checkUnknownOpcodes},
    };
    return checks;
}

}  // namespace modhost
