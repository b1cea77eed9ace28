#ifndef FRAMECONVERTER_H
#define FRAMECONVERTER_H

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// Turns the I420 frames of the video streams into images on a thread of its
// own, so that the GUI thread only paints. Each stream has at most one
// image on its way to the GUI: until the GUI calls frameShown() for it, a
// newer frame replaces the one waiting, and the replaced frame is dropped.
// A busy GUI thus sees the newest frame next, never a backlog.
class FrameConverter : public QObject
{
    Q_OBJECT

public:
    explicit FrameConverter(QObject *parent = nullptr);
    ~FrameConverter() override;

    // From any thread; the frame buffer is shared, not copied.
    void submit(const QString &stream, const QByteArray &frame, int width, int height);
    // The GUI has shown the last image of `stream`: the next one may come.
    void frameShown(const QString &stream);

    quint64 droppedFrames() const { return m_dropped.load(); }

Q_SIGNALS:
    // Emitted on the converter's thread; connect with a queued connection
    // (the default for a receiver on the GUI thread).
    void frameReady(const QString &stream, const QImage &image);

private:
    struct Stream
    {
        QByteArray frame;
        int width = 0;
        int height = 0;
        bool waiting = false; // a frame is waiting for conversion
        bool busy = false;    // an image is being converted or is on its way to the GUI
    };

    void scheduleLocked(const QString &stream, Stream &state);
    void convert(const QString &stream);

    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::mutex m_mutex; // guards m_streams
    QHash<QString, Stream> m_streams;
    std::atomic<quint64> m_dropped{0};
};

#endif
