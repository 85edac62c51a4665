// build_speed_bench for the Windows build, which has no Google Benchmark: the same passes
// (build_speed.h) for about a second per row, and the fastest pass printed in the same form,
//   Partiola/1024 ns_per_sample=4.12
// Run it under Wine through tools/compare-builds.
#include <cstdio>
#include <exception>

#include "build_speed.h"

int main() {
    using build_speed::Workload;
    const struct {
        const char* name;
        Workload::Module module;
    } modules[] = {{"Partiola", Workload::Module::Partiola},
                   {"Cloister", Workload::Module::Cloister}};
    try {
        for (const auto& row : modules) {
            Workload workload(row.module);
            for (const int32_t block : {1024, 64}) {
                double fastest = workload.pass(block);
                double total = 0.0;
                while (total < 1.0) {
                    const double seconds = workload.pass(block);
                    fastest = seconds < fastest ? seconds : fastest;
                    total += seconds;
                }
                std::printf("%s/%d ns_per_sample=%.3f\n", row.name, static_cast<int>(block),
                            Workload::nanosecondsPerSample(fastest));
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "build_speed_main: %s\n", failure.what());
        return 1;
    }
    return 0;
}
