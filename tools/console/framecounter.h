#ifndef FRAMECOUNTER_H
#define FRAMECOUNTER_H

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

// Counts the video frames (and the remote audio frames) the SDK hands on. Frame signals are emitted on the
// engine's thread, during the engine's callback, with a buffer the engine
// rewrites for the next frame: the receiver is connected directly, does as
// little as possible there (here: count) and copies whatever it keeps.
class FrameCounter : public QObject
{
    Q_OBJECT

public:
    explicit FrameCounter(QObject *parent = nullptr);

    void restart();
    int remoteFrames() const { return m_remote.load(); }
    int localFrames() const { return m_local.load(); }
    int remoteAudioFrames() const { return m_remoteAudio.load(); }
    double seconds() const { return m_clock.elapsed() / 1000.0; }

private:
    std::atomic<int> m_remote{0};
    std::atomic<int> m_local{0};
    std::atomic<int> m_remoteAudio{0};
    QElapsedTimer m_clock;
};

#endif
