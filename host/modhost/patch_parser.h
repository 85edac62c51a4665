// The two written forms of a patch: the patch file (described in the README) and the
// command-line chain.
#pragma once

#include <string>

#include "patch.h"

namespace modhost {

// Parses patch text; `source` names it in messages ("song.patch"). Throws ModhostError with
// "source:line: reason" for the first bad line.
Patch parsePatchText(const std::string& text, const std::string& source);
Patch readPatchFile(const std::string& path);

// "module Pitch=5 Lv1=3 -> combverb Size=4": stages joined by "->", each a plug-in followed by
// PIN=VALUE or PIN=VALUE@TIME settings. Each stage's first audio output feeds the next stage's
// first audio input, and the last stage's first audio output is recorded (patch_graph.h).
Patch parseChain(const std::string& text);

// "osc.Pitch", osc."Table Size"; throws ModhostError naming `origin`.
PinRef parsePinRef(const std::string& text, const Origin& origin);

// "2", "2s", "250ms", "96000 samples"; nullopt if the text is none of these or negative.
std::optional<PatchTime> parseTime(const std::string& text);

}  // namespace modhost
