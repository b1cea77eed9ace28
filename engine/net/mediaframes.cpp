#include "mediaframes.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rtc {
namespace net {

std::size_t i420Size(int width, int height)
{
    return std::size_t(width) * std::size_t(height)
        + 2 * std::size_t((width + 1) / 2) * std::size_t((height + 1) / 2);
}

bool copyPcm(GstSample *sample, std::vector<unsigned char> &out)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    out.assign(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return true;
}

bool packI420(GstSample *sample, std::vector<unsigned char> &out, int *width, int *height)
{
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return false;
    *width = GST_VIDEO_INFO_WIDTH(&info);
    *height = GST_VIDEO_INFO_HEIGHT(&info);
    out.resize(i420Size(*width, *height));
    unsigned char *to = out.data();
    for (guint plane = 0; plane < 3; ++plane) {
        const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const auto *from = static_cast<const unsigned char *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        for (int row = 0; row < rows; ++row, to += rowBytes)
            std::memcpy(to, from + std::size_t(row) * std::size_t(stride), std::size_t(rowBytes));
    }
    gst_video_frame_unmap(&frame);
    return true;
}

void AudioLevel::add(const unsigned char *pcm, std::size_t bytes)
{
    const std::size_t samples = bytes / 2;
    if (samples == 0)
        return;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto value = std::int16_t(std::uint16_t(pcm[2 * i]) | std::uint16_t(pcm[2 * i + 1]) << 8);
        sum += double(value) * double(value);
    }
    const double rms = std::sqrt(sum / double(samples)) / 32768.0;
    const double decibels = rms > 0 ? 20 * std::log10(rms) : -60;
    const unsigned level = unsigned(std::clamp((decibels + 60) / 60 * 100, 0.0, 100.0));
    unsigned seen = m_level.load();
    while (level > seen && !m_level.compare_exchange_weak(seen, level)) {
    }
}

} // namespace net
} // namespace rtc
