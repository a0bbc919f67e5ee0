// Edge coverage for libFuzzer when the code is built with g++: g++ instruments with
// -fsanitize-coverage=trace-pc (one call per basic block), which the libFuzzer runtime no
// longer counts itself. This file (built without coverage) counts each caller address into a
// fixed table of 8-bit counters that it registers with libFuzzer as inline counters; the
// comparison hooks (trace-cmp) go to libFuzzer unchanged, except those of floating-point
// comparisons, which g++ emits and libFuzzer does not take: they are dropped here. Linked before the libFuzzer archive,
// whose own __sanitizer_cov_trace_pc this one replaces.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace {

constexpr size_t kSlots = size_t{1} << 18;
alignas(64) uint8_t counters[kSlots];

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + kSlots); }
} registration;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  pc ^= pc >> 18;
  ++counters[pc & (kSlots - 1)];
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
