#ifndef VIDEOTILE_H
#define VIDEOTILE_H

#include <QImage>
#include <QString>
#include <QWidget>

// One participant's video: the newest image, scaled to fit, with the
// participant's name and the frame rate at which images are shown.
class VideoTile : public QWidget
{
    Q_OBJECT

public:
    explicit VideoTile(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    void showImage(const QImage &image);
    // Images shown per second over the last full second: 0 once the stream
    // stops.
    double framesPerSecond() const { return m_fps; }
    quint64 framesShown() const { return m_shown; }

    QSize sizeHint() const override { return QSize(240, 180); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();
    void countSecond();

    QString m_title;
    QImage m_image;
    int m_inSecond = 0; // images shown in the second being counted
    double m_fps = 0;
    quint64 m_shown = 0;
};

#endif
