#ifndef RTC_NET_MEDIAFRAMES_H
#define RTC_NET_MEDIAFRAMES_H

#include <gst/gst.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace rtc {
namespace net {

// The media's frame formats: video as tightly packed I420, audio as 16-bit
// little-endian PCM at 48 kHz, one channel.
constexpr int MediaWidth = 640;
constexpr int MediaHeight = 360;
constexpr int MediaFps = 15;
constexpr int AudioRate = 48000;
constexpr int AudioChannels = 1;

std::size_t i420Size(int width, int height);

// The I420 picture of a sample, packed into `out` (no row padding); false
// for another format.
bool packI420(GstSample *sample, std::vector<unsigned char> &out, int *width, int *height);

// The PCM bytes of a sample, copied into `out`; false when its buffer
// cannot be read.
bool copyPcm(GstSample *sample, std::vector<unsigned char> &out);

// The loudest level of the audio since it was last taken, 0 to 100 over
// the 60 dB below full scale.
class AudioLevel
{
public:
    void add(const unsigned char *pcm, std::size_t bytes);
    unsigned take() { return m_level.exchange(0); }

private:
    std::atomic<unsigned> m_level{0};
};

} // namespace net
} // namespace rtc

#endif
