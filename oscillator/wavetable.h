// The one wavetable that all sixteen partials read: a sine with up to seven overtones baked in.
#pragma once

#include <cstdint>

constexpr int32_t MinTableBits = 5;
constexpr int32_t MaxTableBits = 14;
// The buffer always has room for the largest table, so a change of "Table Size" never allocates.
constexpr int32_t MaxTableSize = 1 << MaxTableBits;
constexpr int32_t MaxHarmonics = 7;  // overtones 2 to 8

// The table's exponent and overtone count as used, whatever the host wrote into the pins.
int32_t clampTableBits(int32_t bits);
int32_t clampHarmonics(int32_t harmonics);

// Amplitudes of overtones 2 to 8 under the "HrmAmps" law; any law above 1/HH is 1/HHH.
void computeHarmonicAmps(int32_t law, float harmonicAmp[MaxHarmonics]);

// Fills entries 0 .. 2^bits - 1 of `table` with one period; entries beyond are left alone.
// `bits` must lie in MinTableBits..MaxTableBits and `harmonics` in 0..MaxHarmonics.
void fillTable(float* table, int32_t bits, int32_t harmonics,
               const float harmonicAmp[MaxHarmonics]);
