#ifndef VIDEOWALL_H
#define VIDEOWALL_H

#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class VideoTile;

// The participants' video tiles in a grid, one per stream, in order of
// arrival: as square a grid as the count allows, wider than high. Without
// any stream the wall shrinks to a one-line note, leaving the room to the
// rest of the window.
class VideoWall : public QWidget
{
    Q_OBJECT

public:
    explicit VideoWall(QWidget *parent = nullptr);

    // Creates the stream's tile on its first image.
    void showImage(const QString &stream, const QImage &image);
    void setTitle(const QString &stream, const QString &title);
    void removeStream(const QString &stream);
    VideoTile *tile(const QString &stream) const { return m_tiles.value(stream); }
    QList<VideoTile *> tiles() const;
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    // The grid for this many tiles.
    static QSize gridFor(int tiles);

Q_SIGNALS:
    // The grid changed its number of rows (0: no video).
    void rowsChanged(int rows);

private:
    void relayout();

    QGridLayout *m_grid;
    QLabel *m_placeholder;
    QStringList m_order;
    QHash<QString, VideoTile *> m_tiles;
    QHash<QString, QString> m_titles;
    int m_columns = 0;
    int m_rows = 0;
};

#endif
