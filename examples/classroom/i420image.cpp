/*
 * Checks a raw I420 buffer against its stated size and converts it to a QImage through libyuv.
 */
#include "i420image.h"

#include <libyuv.h>

int i420FrameSize(int width, int height)
{
    // Rounding up keeps the last odd column and row: 5x3 has 3x2 chroma planes, so 15 + 2 * 6 = 27
    // bytes.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    return width * height + 2 * chromaWidth * chromaHeight;
}

QImage i420ToImage(const QByteArray &frame, int width, int height)
{
    if (width <= 0 || height <= 0 || frame.size() < i420FrameSize(width, height))
        return QImage();
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const auto *y = reinterpret_cast<const uint8_t *>(frame.constData());
    const uint8_t *u = y + width * height;
    const uint8_t *v = u + chromaWidth * chromaHeight;

    // libyuv's ARGB is B, G, R, A in memory: QImage's RGB32 on this
    // little-endian target.
    QImage image(width, height, QImage::Format_RGB32);
    libyuv::I420ToARGB(y, width, u, chromaWidth, v, chromaWidth, image.bits(), image.bytesPerLine(), width, height);
    return image;
}
