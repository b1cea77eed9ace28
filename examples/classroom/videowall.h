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
// arrival.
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

private:
    void relayout();

    QGridLayout *m_grid;
    QLabel *m_placeholder;
    QStringList m_order;
    QHash<QString, VideoTile *> m_tiles;
    QHash<QString, QString> m_titles;
};

#endif
