#ifndef MEDIACLOCK_H
#define MEDIACLOCK_H

#include <chrono>
#include <cstdint>

// The clock of the media benchmark's time codes: microseconds of the
// steady clock in the code's low 28 bits (they wrap every 268 s, which
// the difference of two codes takes care of). Sender and receiver run in
// one process, so both read the same clock.
namespace MediaClock {

constexpr std::uint32_t TimeBits = 0x0fffffffu;

inline std::uint32_t code()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) & TimeBits;
}

// Milliseconds from the stamped code to now.
inline double elapsedMs(std::uint32_t stamped)
{
    return double((code() - (stamped & TimeBits)) & TimeBits) / 1000.0;
}

} // namespace MediaClock

#endif
