/*
 * Each directly connected lambda bumps one atomic counter on the emitting thread, while other
 * threads read the totals; restart() begins a new measuring span.
 */
#include "framecounter.h"

#include <mediasession.h>

FrameCounter::FrameCounter(QObject *parent)
    : QObject(parent)
{
    using LumoSdk::MediaSession;
    MediaSession *media = MediaSession::getInstance();
    connect(
        media, &MediaSession::remoteYuv, this,
        [this](const QString &, const QString &, int, int, const QByteArray &, int, int, int) { ++m_remote; },
        Qt::DirectConnection);
    connect(
        media, &MediaSession::localYuv, this,
        [this](const QString &, int, const QByteArray &, int, int, int) { ++m_local; }, Qt::DirectConnection);
    connect(
        media, &MediaSession::audioRemoteFrame, this,
        [this](const QByteArray &, int, int, int, int64_t) { ++m_remoteAudio; }, Qt::DirectConnection);
    m_clock.start();
}

void FrameCounter::restart()
{
    // Frames may arrive during the reset, so the new span can include one counted just before its
    // clock starts.
    m_remote = 0;
    m_local = 0;
    m_remoteAudio = 0;
    m_clock.restart();
}
