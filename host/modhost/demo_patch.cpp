#include "demo_patch.h"

namespace modhost {

const std::string& demoPatchText() {
    // At 1 V per octave 5 V is 440 Hz: an A minor chord over a low A, each voice with a few
    // partials, into the reverb; the voices stop at 3 s and the reverb rings on.
    static const std::string text = R"(
rate 48000
block 256
duration 4.5s

instance root  module
instance third module
instance fifth module
instance top   module
instance hall  combverb

set root.Pitch  = 3V
set third.Pitch = 4.25V
set fifth.Pitch = 4.5833V
set top.Pitch   = 5V

set root.Lv1  = 4.8V
set root.Lv2  = 2.4V
set root.Lv3  = 1.2V
set third.Lv1 = 3.2V
set third.Lv2 = 0.8V
set fifth.Lv1 = 3.2V
set fifth.Lv3 = 0.6V
set top.Lv1   = 2V
set top.Harmonics = 2

set hall.Size = 3V
set hall.Damp = 4V

connect root.Output + third.Output + fifth.Output + top.Output -> hall.Input

at 1.5s set top.Pitch = 5.1667V
at 3s set root.Active  = Off
at 3s set third.Active = Off
at 3s set fifth.Active = Off
at 3s set top.Active   = Off

record hall.Output
)";
    return text;
}

}  // namespace modhost
