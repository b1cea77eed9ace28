/*
 * Keeps one tile per stream and places the tiles in a near-square grid. A stream's first image
 * creates its tile, later ones go straight to it. The hash finds tiles by stream, while m_order
 * fixes their places, so both must change together before relayout() runs.
 */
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
    m_placeholder->setAccessibleName(tr("Video"));
    m_grid->addWidget(m_placeholder, 0, 0);
    relayout();
}

QSize VideoWall::gridFor(int tiles)
{
    if (tiles <= 0)
        return QSize(0, 0);
    // For 7 tiles the root 2.65 rounds up to 3 columns, and (7 + 2) / 3 gives 3 rows. The early
    // return keeps columns from being 0 in the division.
    const int columns = int(std::ceil(std::sqrt(double(tiles))));
    return QSize(columns, (tiles + columns - 1) / columns);
}

void VideoWall::showImage(const QString &stream, const QImage &image)
{
    VideoTile *tile = m_tiles.value(stream);
    if (!tile) {
        // A title may be set before the first image; until one is known, the stream's own name is
        // shown. Titles outlive removeStream(), so a returning stream gets its title back.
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
    // An unknown stream yields a null pointer here, which delete accepts.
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
    // An empty wall is only as high as its note.
    setSizePolicy(QSizePolicy::Preferred, m_order.isEmpty() ? QSizePolicy::Maximum : QSizePolicy::Expanding);
    const QSize grid = gridFor(m_order.size());
    // With 3 columns, index 4 lands in row 1, column 1. An empty wall never enters the loop, so
    // its width of 0 is not divided by.
    for (int i = 0; i < m_order.size(); ++i)
        m_grid->addWidget(m_tiles.value(m_order.at(i)), i / grid.width(), i % grid.width());
    // Rows and columns a smaller grid used before must not keep their share.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        m_grid->setRowStretch(row, row < grid.height() ? 1 : 0);
    for (int column = 0; column < m_grid->columnCount(); ++column)
        m_grid->setColumnStretch(column, column < grid.width() ? 1 : 0);
    m_columns = grid.width();
    const bool rowsChange = grid.height() != m_rows;
    // Stored before the signal, so that a slot calling rows() reads the new value.
    m_rows = grid.height();
    if (rowsChange)
        Q_EMIT rowsChanged(m_rows);
}
