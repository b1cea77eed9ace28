// Relay of 1920x1080 I420 frames (3,110,400 bytes): a loopback engine thread
// calls RtcSipDispatcher::onRemoteYuv, and a receiver connected directly to
// MediaSession::remoteYuv reads the frame on that thread. Measured beside
// one plain copy of the same bytes into a freshly allocated buffer, on the
// same engine thread in the same run: the bridge's own copy is the floor.
//
// Prints: figure | value | unit | baseline | ratio | target
// where ratio = relay cost / copy cost (how many times slower).
#include "benchlogging.h"
#include "benchtable.h"
#include "pairedrounds.h"
#include "mediasession.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using LumoSdk::MediaSession;
namespace lb = rtc::loopback;

namespace {

const int Width = 1920;
const int Height = 1080;
const int FrameBytes = Width * Height * 3 / 2;
const int Frames = 400;
const int Rounds = 7;

// Keeps the compiler from dropping a copy whose result is not used.
inline void escape(const void *p)
{
    asm volatile("" : : "g"(p) : "memory");
}

double framesPerSecond(qint64 ns)
{
    return double(Frames) * 1e9 / double(ns);
}

double relayRate(std::vector<unsigned char> &frame)
{
    qint64 ns = 0;
    lb::postAndWait(
        [&](rtc::RtcMediaCallback &callback) {
            const std::string room("classroom-42_video");
            const std::string user("student-0007");
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < Frames; ++i) {
                frame[0] = static_cast<unsigned char>(i);
                callback.onRemoteYuv(room, user, 0, rtc::MEDIA_TYPE_VIDEO, frame.data(), FrameBytes, Width, Height);
            }
            ns = timer.nsecsElapsed();
        },
        lb::mediaThread());
    return framesPerSecond(ns);
}

double copyRate(std::vector<unsigned char> &frame)
{
    qint64 ns = 0;
    lb::postAndWait(
        [&](rtc::RtcMediaCallback &) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < Frames; ++i) {
                frame[0] = static_cast<unsigned char>(i);
                char *copy = static_cast<char *>(std::malloc(FrameBytes));
                std::memcpy(copy, frame.data(), FrameBytes);
                escape(copy);
                std::free(copy);
            }
            ns = timer.nsecsElapsed();
        },
        lb::mediaThread());
    return framesPerSecond(ns);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();

    lb::reset();
    lb::setMode(lb::Mode::Test);
    lb::setCallLogEnabled(false);
    SdkSession::initSdk(QStringLiteral("bench"), 0);

    // The receiver reads the frame where the application would: on the
    // engine thread, during the callback.
    quint64 checksum = 0;
    QObject receiver;
    QObject::connect(MediaSession::getInstance(), &MediaSession::remoteYuv, &receiver,
                     [&checksum](const QString &, const QString &, int, int, const QByteArray &arr, int len) {
                         checksum += static_cast<unsigned char>(arr.at(0)) + static_cast<unsigned char>(arr.at(len - 1));
                     },
                     Qt::DirectConnection);

    std::vector<unsigned char> frame(FrameBytes, 0x80);
    relayRate(frame); // warm-up of both paths and of the allocator
    copyRate(frame);
    // Costs in seconds per frame, so that the paired ratio is relay/copy.
    const PairedFigures figures = pairedRounds(Rounds, [&] { return 1 / relayRate(frame); },
                                               [&] { return 1 / copyRate(frame); });

    std::printf("# 1920x1080 I420 frames (%d bytes) through onRemoteYuv to a direct receiver of "
                "MediaSession::remoteYuv; " SDK_DEBUG_LOG_OFF "; %d paired rounds of %d frames "
                "(relay, copy, relay, ...), median rates and median of the paired ratios [range]; "
                "checksum %llu\n",
                FrameBytes, Rounds, Frames, static_cast<unsigned long long>(checksum));
    printTableHeader();
    printRow(QStringLiteral("frame relay 1920x1080 I420"), 1 / figures.medianA, 1, "frames/s",
             QStringLiteral("copy = %1").arg(1 / figures.medianB, 0, 'f', 1), figures.ratioCell(), "<= 1.15");
    return 0;
}
