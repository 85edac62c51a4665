// The two written forms of a patch: the patch file (described in the README) and the
// command-line chain.
#pragma once

#include <functional>
#include <string>

#include "patch.h"

namespace modhost {

// Parses patch text; `source` names it in messages ("song.patch"), and the sound files it names
// are found from `folder`. Throws ModhostError with "source:line: reason" for the first bad line.
// A UTF-8 byte-order mark at the start is skipped.
Patch parsePatchText(const std::string& text, const std::string& source,
                     const std::string& folder = ".");
// "-" reads the standard input, as "stdin".
Patch readPatchFile(const std::string& path);

// "module Pitch=5 Lv1=3 -> combverb Size=4": stages joined by "->", each a plug-in followed by
// PIN=VALUE or PIN=VALUE@TIME settings. Each stage's first audio output feeds the next stage's
// first audio input, and the last stage's first audio output is recorded (patch_graph.h).
// A first stage that names a sound file feeds the chain; each of its channels runs through a
// copy of the chain of its own (`channelsOf` tells how many the file has), and each copy's end
// is recorded, in the file's channel order.
Patch parseChain(const std::string& text,
                 const std::function<int32_t(const std::string&)>& channelsOf);

// A --set option, "NAME.PIN=VALUE" or "NAME.PIN=VALUE@TIME"; it replaces the patch's own
// setting of that pin at that time, if any.
void applySetOption(Patch& patch, const std::string& text);

// The files with sound, by their names: a first chain stage of this kind is a sound file.
bool looksLikeSoundFile(const std::string& path);

// "osc.Pitch", osc."Table Size"; throws ModhostError naming `origin`.
PinRef parsePinRef(const std::string& text, const Origin& origin);

// "2", "2s", "250ms", "96000 samples"; nullopt if the text is none of these or negative.
std::optional<PatchTime> parseTime(const std::string& text);

}  // namespace modhost
