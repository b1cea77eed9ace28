#include "videowall.h"

#include "videotile.h"

#include <QGridLayout>
#include <QLabel>

#include <cmath>

VideoWall::VideoWall(QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
    , m_placeholder(new QLabel(tr("No video yet"), this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(4);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_grid->addWidget(m_placeholder, 0, 0);
}

void VideoWall::showImage(const QString &stream, const QImage &image)
{
    VideoTile *tile = m_tiles.value(stream);
    if (!tile) {
        tile = new VideoTile(m_titles.value(stream, stream), this);
        m_tiles.insert(stream, tile);
        m_order.append(stream);
        relayout();
    }
    tile->showImage(image);
}

void VideoWall::setTitle(const QString &stream, const QString &title)
{
    m_titles.insert(stream, title);
    if (VideoTile *tile = m_tiles.value(stream))
        tile->setTitle(title);
}

void VideoWall::removeStream(const QString &stream)
{
    delete m_tiles.take(stream);
    m_order.removeAll(stream);
    relayout();
}

QList<VideoTile *> VideoWall::tiles() const
{
    QList<VideoTile *> ordered;
    for (const QString &stream : m_order)
        ordered.append(m_tiles.value(stream));
    return ordered;
}

void VideoWall::relayout()
{
    for (VideoTile *tile : m_tiles)
        m_grid->removeWidget(tile);
    m_placeholder->setVisible(m_order.isEmpty());
    // As square a grid as the count allows.
    const int columns = qMax(1, int(std::ceil(std::sqrt(double(m_order.size())))));
    for (int i = 0; i < m_order.size(); ++i)
        m_grid->addWidget(m_tiles.value(m_order.at(i)), i / columns, i % columns);
}
