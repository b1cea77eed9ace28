#ifndef I420IMAGE_H
#define I420IMAGE_H

#include <QByteArray>
#include <QImage>

// The RGB image of one I420 frame: a full-size Y plane, then U and V planes
// of half the width and half the height, both rounded up. A null image when
// the size is not positive or the buffer is shorter than such a frame.
QImage i420ToImage(const QByteArray &frame, int width, int height);

// Bytes of an I420 frame of that size.
int i420FrameSize(int width, int height);

#endif
