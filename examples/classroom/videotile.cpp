/*
 * Paints the newest image of a stream under a caption and measures how many images arrive per
 * second. showImage() stores the image and counts it, a one-second timer turns that count into the
 * rate, and both ask for a repaint.
 */
#include "videotile.h"

#include <QPainter>
#include <QTimer>

VideoTile::VideoTile(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    // Qt no longer clears the background, so paintEvent() has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    auto *second = new QTimer(this);
    connect(second, &QTimer::timeout, this, &VideoTile::countSecond);
    second->start(1000);
    describe();
}

void VideoTile::setTitle(const QString &title)
{
    m_title = title;
    describe();
    update();
}

void VideoTile::describe()
{
    setAccessibleName(tr("Video of %1").arg(m_title));
    setAccessibleDescription(tr("%1 frames per second").arg(m_fps, 0, 'f', 0));
}

void VideoTile::showImage(const QImage &image)
{
    m_image = image;
    ++m_shown;
    ++m_inSecond;
    update();
}

void VideoTile::countSecond()
{
    // The count is taken before it is reset; a second without images therefore gives a rate of 0.
    m_fps = m_inSecond;
    m_inSecond = 0;
    describe();
    update();
}

void VideoTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 40));
    if (!m_image.isNull()) {
        // A 640x480 image in a 400x180 tile is scaled to 240x180 and starts at x = (400 - 240) / 2
        // = 80.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_image);
    }
    // Captions on a dark band, readable over any picture.
    const int band = fontMetrics().height() + 8;
    painter.fillRect(QRect(0, height() - band, width(), band), QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    const QRect caption(8, height() - band, width() - 16, band);
    painter.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft, m_title);
    painter.drawText(caption, Qt::AlignVCenter | Qt::AlignRight, tr("%1 fps").arg(m_fps, 0, 'f', 0));
}
