#ifndef TIMECODE_H
#define TIMECODE_H

#include <cstdint>
#include <optional>

// A 32-bit code painted into the luma plane of an I420 frame as blocks
// that survive lossy video coding: two rows of 16 blocks for the bits,
// two more rows for their complement as a check. The frame must be at
// least 640 by 160 pixels.
namespace TimeCode {

constexpr int Block = 40;
constexpr int Bits = 32;
constexpr int PerRow = 16;

inline void paintBlock(unsigned char *luma, int width, int column, int row, bool set)
{
    const unsigned char value = set ? 235 : 16;
    for (int y = row * Block; y < (row + 1) * Block; ++y) {
        for (int x = column * Block; x < (column + 1) * Block; ++x)
            luma[y * width + x] = value;
    }
}

// The mean of the block's middle, read as a bit.
inline bool readBlock(const unsigned char *luma, int width, int column, int row)
{
    unsigned sum = 0;
    unsigned count = 0;
    for (int y = row * Block + Block / 4; y < (row + 1) * Block - Block / 4; ++y) {
        for (int x = column * Block + Block / 4; x < (column + 1) * Block - Block / 4; ++x, ++count)
            sum += luma[y * width + x];
    }
    return sum / count > 128;
}

inline bool fits(int width, int height)
{
    return width >= PerRow * Block && height >= 4 * Block;
}

inline void stamp(unsigned char *luma, int width, int height, std::uint32_t code)
{
    if (!fits(width, height))
        return;
    for (int bit = 0; bit < Bits; ++bit) {
        const bool set = (code >> bit) & 1u;
        paintBlock(luma, width, bit % PerRow, bit / PerRow, set);
        paintBlock(luma, width, bit % PerRow, 2 + bit / PerRow, !set);
    }
}

inline std::optional<std::uint32_t> read(const unsigned char *luma, int width, int height)
{
    if (!fits(width, height))
        return std::nullopt;
    std::uint32_t code = 0;
    for (int bit = 0; bit < Bits; ++bit) {
        const bool set = readBlock(luma, width, bit % PerRow, bit / PerRow);
        if (set == readBlock(luma, width, bit % PerRow, 2 + bit / PerRow))
            return std::nullopt;
        code |= std::uint32_t(set) << bit;
    }
    return code;
}

} // namespace TimeCode

#endif
