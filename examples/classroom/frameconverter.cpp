/*
 * Passes video frames from the submitting thread through a worker thread to the GUI, keeping one
 * slot per stream. A submitted frame fills the slot, a queued convert() empties it and emits the
 * image, and frameShown() frees the stream and schedules whatever arrived meanwhile.
 */
#include "frameconverter.h"

#include "i420image.h"


FrameConverter::FrameConverter(QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("frame converter"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

FrameConverter::~FrameConverter()
{
    // Conversions run on m_thread but use this object's members, so the thread must have stopped
    // before they are destroyed.
    m_thread.quit();
    m_thread.wait();
}

void FrameConverter::submit(const QString &stream, const QByteArray &frame, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Stream &state = m_streams[stream];
    if (state.waiting)
        ++m_dropped;
    state.frame = frame;
    state.width = width;
    state.height = height;
    state.waiting = true;
    if (!state.busy)
        scheduleLocked(stream, state);
}

void FrameConverter::frameShown(const QString &stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_streams.find(stream);
    if (found == m_streams.end())
        return;
    found->busy = false;
    if (found->waiting)
        scheduleLocked(stream, *found);
}

void FrameConverter::scheduleLocked(const QString &stream, Stream &state)
{
    // The caller holds m_mutex. Setting busy before queueing keeps a second submit() from queueing
    // another conversion.
    state.busy = true;
    QMetaObject::invokeMethod(m_worker, [this, stream] { convert(stream); }, Qt::QueuedConnection);
}

void FrameConverter::convert(const QString &stream)
{
    QByteArray frame;
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Stream &state = m_streams[stream];
        // Taking the buffer out lets the slow conversion run without the lock.
        frame.swap(state.frame);
        width = state.width;
        height = state.height;
        state.waiting = false;
    }
    const QImage image = i420ToImage(frame, width, height);
    if (image.isNull()) {
        // Nothing to show: the stream is free for its next frame.
        frameShown(stream);
        return;
    }
    Q_EMIT frameReady(stream, image);
}
