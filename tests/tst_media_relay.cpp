// The media session's relay of engine media events, driven through the
// loopback engine's threads: results with their re-publish and re-play
// requests, stream, volume, bandwidth, network and device events on the
// owner thread, and frames handed on synchronously on the engine thread.
#include "mediasession.h"
#include "metatypename.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "workerthread.h"

#include <loopback/loopbackcontrol.h>

#include <QMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <mutex>
#include <thread>

using LumoSdk::MediaSession;
namespace lb = rtc::loopback;

namespace {

using Code = rtc::RtcMediaCallback::MEDIAERRORCODE;

// Context object of the test's receivers: disconnects them at scope end.
using Journal = QObject;

} // namespace

// Drives the loopback engine's callbacks and watches which signals MediaSession emits, with what
// arguments and on which thread. An event goes from the engine through RtcSipDispatcher, called
// the bridge here, to the MediaSession singleton, where signal spies or lambdas record it. All
// cases share that singleton, so those that count signals create their spies before firing an
// event and call settle() before judging the counts. The case about early events has to stay ahead
// of the others, because settle() and the later cases create the session. Frames bypass settle():
// the engine callback is posted and waited for directly.
class TestMediaRelay : public QObject
{
    Q_OBJECT

private:
    // A stream event with a unique user id after the case's own events on
    // the media thread: once it has been relayed, so has everything before.
    bool settle()
    {
        // The counter is static so that no two calls share a marker. A marker left over from an
        // earlier case, even one that timed out, can therefore not end the wait of a later one.
        static int serial = 0;
        const QString marker = QStringLiteral("settle-%1").arg(++serial);
        // The spy has to exist before the marker is fired. It then records the stream events
        // relayed from here on, which may include some that the calling case fired just before.
        QSignalSpy spy(MediaSession::getInstance(), &MediaSession::streamDestroy);
        lb::streamDestroy("room", marker.toStdString(), 0, rtc::MEDIA_TYPE_NONE);
        // The result is returned rather than checked here, because the QtTest check macros leave a
        // function with a plain return. Callers wrap the call in QVERIFY, so a marker that does
        // not arrive within ten seconds fails the case.
        return QTest::qWaitFor(
            [&] {
                // The whole list is searched on every poll, since a case's own streamDestroy
                // events can be recorded ahead of the marker.
                for (const QList<QVariant> &args : spy) {
                    if (args.at(1).toString() == marker)
                        return true;
                }
                return false;
            },
            10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        lb::reset();
        lb::setMode(lb::Mode::Test);
        SdkSession::initSdk(QStringLiteral("test"), 0);
    }

    // Must run before anything calls MediaSession::getInstance().
    void eventsBeforeFirstInstanceAreLost()
    {
        // The text-based SIGNAL form is matched against the signal's signature at run time. A
        // spelling that does not match would leave the spy invalid, and the wait below would then
        // time out instead of failing to compile.
        QSignalSpy bridge(LumoSdk::RtcSipDispatcher::getInstance(), SIGNAL(streamCreate(QString,QString,int,rtc::MediaType)));
        lb::streamCreate("room", "early", 0, rtc::MEDIA_TYPE_VIDEO);
        // Waiting on the bridge proves that the event has already passed through before the
        // session exists. Without this wait the session could be created in time to receive it,
        // and the case would show nothing. settle() cannot be used here, as it would create the
        // session itself.
        QTRY_COMPARE_WITH_TIMEOUT(bridge.count(), 1, 10000);

        QSignalSpy relayed(MediaSession::getInstance(), &MediaSession::streamCreate);
        QVERIFY(settle());
        // The marker from settle() did arrive, so the session is relaying by now. A count of zero
        // therefore means the early event was dropped, not that it is still on its way.
        QCOMPARE(relayed.count(), 0);
    }

    void registersTheEnumerations_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("MediaType") << QByteArray("LumoSdk::MediaSession::MediaType");
        QTest::newRow("StreamIndex") << QByteArray("LumoSdk::MediaSession::StreamIndex");
        QTest::newRow("MediaDevice") << QByteArray("LumoSdk::MediaSession::MediaDevice");
    }

    void registersTheEnumerations()
    {
        QFETCH(QByteArray, name);
        // Fetching the instance here keeps the case independent of the earlier ones, so the lookup
        // by name also has a session behind it when this case is run alone.
        MediaSession::getInstance();
        const int id = metaTypeIdByName(name.constData());
        QVERIFY(id != QMetaType::UnknownType);
        // An id alone would only show that the name is known. Size and flag also pin it as a
        // four-byte enumeration.
        QCOMPARE(QMetaType(id).sizeOf(), 4);
        QVERIFY(QMetaType(id).flags() & QMetaType::IsEnumeration);
    }

    // The rows show that a retry follows from the error code and not from the result flag. Codes 1
    // to 3 ask for one, and code 1 does so even with a result of true; codes 0, 4 and 5 do not,
    // even with a result of false.
    void publishResult_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("republish");

        QTest::newRow("success, code 0") << true << 0 << false;
        QTest::newRow("failure, code 0") << false << 0 << false;
        QTest::newRow("failure, code 1") << false << 1 << true;
        QTest::newRow("success, code 1") << true << 1 << true;
        QTest::newRow("failure, code 2") << false << 2 << true;
        QTest::newRow("failure, code 3") << false << 3 << true;
        QTest::newRow("failure, code 4") << false << 4 << false;
        QTest::newRow("failure, code 5") << false << 5 << false;
    }

    // Checks the result's arguments with one spy and the retry's with another. Two separate spies
    // cannot tell which signal came first, so both signals also append a word to one shared list.
    void publishResult()
    {
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(bool, republish);

        MediaSession *session = MediaSession::getInstance();
        QStringList order;
        QSignalSpy results(session, &MediaSession::publishResult);
        QSignalSpy retries(session, &MediaSession::rePublish);
        // Declared after the list, the journal is destroyed before it. The lambdas are thus
        // disconnected while the list they write to still exists.
        Journal journal;
        connect(session, &MediaSession::publishResult, &journal, [&] { order << QStringLiteral("result"); });
        connect(session, &MediaSession::rePublish, &journal, [&] { order << QStringLiteral("retry"); });

        lb::publishResult("room7_video", 1, rtc::MEDIA_TYPE_AUDIO_VIDEO, result, Code(code), "why");
        // The marker follows the result on the media thread, so after this a missing retry is
        // final and the rows without one need no fixed delay.
        QVERIFY(settle());

        // The count is checked before first() is called, since first() must not be used on an
        // empty list and a failed comparison leaves the function here.
        QCOMPARE(results.count(), 1);
        const QList<QVariant> args = results.first();
        QCOMPARE(args.at(0).toBool(), result);
        QCOMPARE(args.at(1).toString(), QStringLiteral("why"));
        QCOMPARE(args.at(2).toString(), QStringLiteral("room7_video"));
        QCOMPARE(args.at(3).toInt(), 1);
        QCOMPARE(args.at(4).value<MediaSession::MediaType>(), MediaSession::MediaAudioVideo);

        if (!republish) {
            // Comparing the whole list covers two things at once: the result came exactly once,
            // and no retry followed it.
            QCOMPARE(order, QStringList{QStringLiteral("result")});
            return;
        }
        // A retry that came before the result, or came twice, would fail here. Passing also
        // guarantees that the retry spy has an entry for the first() calls below.
        QCOMPARE(order, QStringList({QStringLiteral("result"), QStringLiteral("retry")}));
        // The retry signal carries neither the result flag nor the reason text, so the room is
        // argument 0 here while it is argument 2 of the result.
        QCOMPARE(retries.first().at(0).toString(), QStringLiteral("room7_video"));
        QCOMPARE(retries.first().at(1).toInt(), 1);
        QCOMPARE(retries.first().at(2).value<MediaSession::MediaType>(), MediaSession::MediaAudioVideo);
    }

    // Play results follow the same table of codes. The republish column then tells whether
    // reStartPlay is expected, so a change to the rows affects both cases.
    void startPlayResult_data() { publishResult_data(); }

    // Works like publishResult(), but a play result also names the user. That puts the user id at
    // argument 3 and moves index and media type to 4 and 5; in the retry they sit at 2 and 3.
    void startPlayResult()
    {
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(bool, republish);

        MediaSession *session = MediaSession::getInstance();
        QStringList order;
        QSignalSpy results(session, &MediaSession::startPlayResult);
        QSignalSpy retries(session, &MediaSession::reStartPlay);
        Journal journal;
        connect(session, &MediaSession::startPlayResult, &journal, [&] { order << QStringLiteral("result"); });
        connect(session, &MediaSession::reStartPlay, &journal, [&] { order << QStringLiteral("retry"); });

        lb::playResult("room7_video", "u9", 2, rtc::MEDIA_TYPE_VIDEO, result, Code(code), "why");
        QVERIFY(settle());

        QCOMPARE(results.count(), 1);
        const QList<QVariant> args = results.first();
        QCOMPARE(args.at(0).toBool(), result);
        QCOMPARE(args.at(1).toString(), QStringLiteral("why"));
        QCOMPARE(args.at(2).toString(), QStringLiteral("room7_video"));
        QCOMPARE(args.at(3).toString(), QStringLiteral("u9"));
        QCOMPARE(args.at(4).toInt(), 2);
        QCOMPARE(args.at(5).value<MediaSession::MediaType>(), MediaSession::MediaVideo);

        if (!republish) {
            QCOMPARE(order, QStringList{QStringLiteral("result")});
            return;
        }
        QCOMPARE(order, QStringList({QStringLiteral("result"), QStringLiteral("retry")}));
        const QList<QVariant> retry = retries.first();
        QCOMPARE(retry.at(0).toString(), QStringLiteral("room7_video"));
        QCOMPARE(retry.at(1).toString(), QStringLiteral("u9"));
        QCOMPARE(retry.at(2).toInt(), 2);
        QCOMPARE(retry.at(3).value<MediaSession::MediaType>(), MediaSession::MediaVideo);
    }

    // An application receiver on its own thread gets the results through
    // its event loop, media type included.
    void queuesResultsToReceiverOnAnotherThread()
    {
        // Written on the worker thread, read on this one; they outlive both.
        std::mutex mutex;
        QList<int> types;
        QThread *thread = nullptr;
        QObject receiver; // outlives the thread it is moved to
        // No connection type is given, so Qt decides at each emission by comparing the emitting
        // thread with the receiver's. Once the receiver has been moved to the worker, the call is
        // queued to that thread's event loop.
        connect(MediaSession::getInstance(), &MediaSession::rePublish, &receiver,
                [&](const QString &, int, MediaSession::MediaType type) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    types << int(type);
                    thread = QThread::currentThread();
                });
        // Started after the connection is made: the connection's state lives
        // inside Qt, where ThreadSanitizer cannot see it handed over, but the
        // thread's start it does see.
        WorkerThread worker;
        receiver.moveToThread(&worker);

        // Code 2 is one of the codes that ask for a retry, which makes the session emit rePublish.
        lb::publishResult("room7_video", 0, rtc::MEDIA_TYPE_SCREEN, false, Code(2));
        // The wait keeps this thread's event loop running, which the relay on the owner thread
        // needs before anything can be queued to the worker. The lock is held for one look at the
        // list only, so the worker can write between polls.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::lock_guard<std::mutex> lock(mutex);
                return !types.isEmpty();
            },
            10000));
        // This lock is declared after the worker and so released before the worker is destroyed.
        // The receiver cannot be left waiting for the mutex while its thread is being taken down.
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(types, QList<int>{int(rtc::MEDIA_TYPE_SCREEN)});
        QCOMPARE(thread, &worker);
    }

    // Unlike the results, frames are emitted on the engine's thread, so here the call goes from
    // that thread straight to the worker's queue. It can run after the engine callback has
    // returned, and the bytes must still be intact then.
    void queuesAudioFramesToReceiverOnAnotherThread()
    {
        std::mutex mutex;
        // Zero stands for no frame yet. The frame below is stamped 77, so the wait can use any
        // other value as the sign of its arrival.
        qint64 stamp = 0;
        QByteArray samples;
        QObject receiver;
        connect(MediaSession::getInstance(), &MediaSession::audioRemoteFrame, &receiver,
                [&](const QByteArray &data, int, int, int, int64_t rtpTimeStamp) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    samples = data;
                    stamp = rtpTimeStamp;
                });
        WorkerThread worker;
        receiver.moveToThread(&worker);
        unsigned char frame[4] = {9, 8, 7, 6};

        // This wait ends when the engine callback has run, which says nothing yet about the queued
        // receiver. The second wait below is for the worker.
        QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &cb) { cb.remoteAudioFrame(frame, 4, 1, 16000, 77); },
                                lb::mediaThread()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::lock_guard<std::mutex> lock(mutex);
                return stamp != 0;
            },
            10000));
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(stamp, qint64(77));
        QCOMPARE(samples, QByteArray("\x09\x08\x07\x06", 4));
    }

    // A stop result carries a reason but no error code. Even a failed one must produce its own
    // signal once and leave reStartPlay silent, which is conclusive after settle().
    void stopPlayResultNeverRetries()
    {
        MediaSession *session = MediaSession::getInstance();
        QSignalSpy results(session, &MediaSession::stopPlayResult);
        QSignalSpy retries(session, &MediaSession::reStartPlay);
        lb::stopPlayResult("room7_video", "u9", 0, rtc::MEDIA_TYPE_AUDIO, false, "gone");
        QVERIFY(settle());
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.first().at(1).toString(), QStringLiteral("gone"));
        QCOMPARE(results.first().at(5).value<MediaSession::MediaType>(), MediaSession::MediaAudio);
        QCOMPARE(retries.count(), 0);
    }

    void passesMediaTypeValuesUnchanged_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("none") << int(rtc::MEDIA_TYPE_NONE);
        QTest::newRow("audio") << int(rtc::MEDIA_TYPE_AUDIO);
        QTest::newRow("video") << int(rtc::MEDIA_TYPE_VIDEO);
        QTest::newRow("audio and video") << int(rtc::MEDIA_TYPE_AUDIO_VIDEO);
        QTest::newRow("screen") << int(rtc::MEDIA_TYPE_SCREEN);
        // A number outside the named types must survive both conversions: 17 is cast to the
        // engine's type, relayed as the session's type, and has to read 17 again as an int.
        QTest::newRow("unknown to this build") << 17;
    }

    void passesMediaTypeValuesUnchanged()
    {
        QFETCH(int, value);
        QSignalSpy created(MediaSession::getInstance(), &MediaSession::streamCreate);
        lb::streamCreate("room7_video", "u3", 4, rtc::MediaType(value));
        QVERIFY(settle());
        QCOMPARE(created.count(), 1);
        QCOMPARE(created.first().at(0).toString(), QStringLiteral("room7_video"));
        QCOMPARE(created.first().at(1).toString(), QStringLiteral("u3"));
        QCOMPARE(created.first().at(2).toInt(), 4);
        QCOMPARE(int(created.first().at(3).value<MediaSession::MediaType>()), value);
    }

    // Everything but frames reaches the application on the owner thread,
    // with the engine's values unchanged.
    void relaysOtherEventsOnOwnerThread()
    {
        MediaSession *session = MediaSession::getInstance();
        QStringList seen;
        QList<QThread *> threads;
        Journal journal;
        // The receivers that use this are connected directly, so it runs on whichever thread emits
        // the signal. With automatic connections Qt would bring the call over to the journal's
        // thread, and the thread check at the end would pass regardless.
        auto note = [&](const QString &what) {
            seen << what;
            threads << QThread::currentThread();
        };
        // The largest signed 32-bit value is 2147483647. If the level went through an int on the
        // way, it would be printed as -294967296 and not match the expected text.
        const quint32 loud = 4000000000u; // beyond the signed range
        connect(session, &MediaSession::streamDestroy, &journal, [&](const QString &, const QString &userId, int index,
                                                                      MediaSession::MediaType type) {
            // settle() fires a streamDestroy of its own. Without this filter its marker would be
            // noted as well and upset the count of ten.
            if (!userId.startsWith(QStringLiteral("settle-")))
                note(QStringLiteral("streamDestroy %1 %2 %3").arg(userId).arg(index).arg(int(type)));
        }, Qt::DirectConnection);
        connect(session, &MediaSession::localVolumeLevel, &journal,
                [&](uint32_t level) { note(QStringLiteral("localVolume %1").arg(level)); }, Qt::DirectConnection);
        connect(session, &MediaSession::remoteVolumeLevel, &journal,
                [&](const QString &roomId, const QString &userId, int index, uint32_t level) {
                    // The two texts are filled in by one call, so a percent sign inside the first
                    // could not be taken for a placeholder. The numbers then fill the remaining
                    // places in turn.
                    note(QStringLiteral("remoteVolume %1 %2 %3 %4").arg(roomId, userId).arg(index).arg(level));
                }, Qt::DirectConnection);
        connect(session, &MediaSession::playFileVolumeLevel, &journal,
                [&](uint32_t level) { note(QStringLiteral("playFileVolume %1").arg(level)); }, Qt::DirectConnection);
        connect(session, &MediaSession::bandwidth, &journal,
                [&](long send, long recv) { note(QStringLiteral("bandwidth %1 %2").arg(send).arg(recv)); },
                Qt::DirectConnection);
        connect(session, &MediaSession::streamBandwidth, &journal,
                [&](const QString &roomId, const QString &userId, int index, long recv) {
                    note(QStringLiteral("streamBandwidth %1 %2 %3 %4").arg(roomId, userId).arg(index).arg(recv));
                }, Qt::DirectConnection);
        connect(session, &MediaSession::networkChanged, &journal,
                [&](bool up) { note(QStringLiteral("network %1").arg(up)); }, Qt::DirectConnection);
        connect(session, &MediaSession::deviceChanged, &journal,
                [&](int type, bool in, const QString &id) { note(QStringLiteral("device %1 %2 %3").arg(type).arg(in).arg(id)); },
                Qt::DirectConnection);
        connect(session, &MediaSession::usedDeviceChanged, &journal,
                [&](int type, bool in, const QString &id) { note(QStringLiteral("used %1 %2 %3").arg(type).arg(in).arg(id)); },
                Qt::DirectConnection);
        connect(session, &MediaSession::mediaDefaultChanged, &journal,
                [&](int type) { note(QStringLiteral("default %1").arg(type)); }, Qt::DirectConnection);

        lb::streamDestroy("room7_video", "u4", 3, rtc::MEDIA_TYPE_SCREEN);
        lb::localVolume(loud);
        lb::remoteVolume("room7_video", "u4", 1, 77);
        lb::playFileVolume(12);
        lb::bandwidth(1000000, 2000000);
        lb::streamBandwidth("room7_video", "u4", 1, 3000000);
        lb::deviceChanged(2, true, "cam-1");
        lb::usedDeviceChanged(1, false, "mic-1");
        lb::audioDefaultChanged(1);
        lb::networkChanged(false);
        QVERIFY(settle()); // the media events
        // settle() vouches for events from the media thread only. The network event is not covered
        // by that order, so it gets a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("network 0")), 10000);

        // Ten events were fired: the nine texts listed below and the network change awaited above.
        // An event relayed twice, or an extra one, shows up in this number even though the loop
        // only asks whether each text is present.
        QCOMPARE(seen.size(), 10);
        for (const QString &expected : {QStringLiteral("streamDestroy u4 3 4"), QStringLiteral("localVolume 4000000000"),
                                        QStringLiteral("remoteVolume room7_video u4 1 77"),
                                        QStringLiteral("playFileVolume 12"), QStringLiteral("bandwidth 1000000 2000000"),
                                        QStringLiteral("streamBandwidth room7_video u4 1 3000000"),
                                        QStringLiteral("device 2 1 cam-1"), QStringLiteral("used 1 0 mic-1"),
                                        QStringLiteral("default 1")})
            QVERIFY2(seen.contains(expected), qPrintable(expected));
        for (QThread *thread : threads)
            QCOMPARE(thread, QThread::currentThread());
    }

    void relaysFramesOnTheEngineThread_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("localYuv") << QStringLiteral("localYuv");
        QTest::newRow("localCameraYuv") << QStringLiteral("localCameraYuv");
        QTest::newRow("remoteYuv") << QStringLiteral("remoteYuv");
        QTest::newRow("audioLocalFrame") << QStringLiteral("audioLocalFrame");
        QTest::newRow("audioRemoteFrame") << QStringLiteral("audioRemoteFrame");
    }

    // The row's name selects one branch, which connects the bridge's and the session's signal and
    // prepares the matching engine callback. After the callback has run on the media thread, the
    // checks compare bytes, thread, texts and numbers with what went in.
    void relaysFramesOnTheEngineThread()
    {
        QFETCH(QString, signal);
        MediaSession *session = MediaSession::getInstance();
        LumoSdk::RtcSipDispatcher *bridge = LumoSdk::RtcSipDispatcher::getInstance();

        QByteArray fromBridge;
        QByteArray relayed;
        QList<int> numbers;  // the signal's integer arguments, in order
        QStringList texts;   // and its texts
        QThread *thread = nullptr;
        std::thread::id threadId;
        Journal journal;
        // The thread is recorded in two forms: the QThread to tell it from the test's own thread,
        // and the standard id because that is what the loopback reports for its engine thread.
        auto received = [&](const QByteArray &arr, QList<int> values) {
            relayed = arr;
            numbers = values;
            thread = QThread::currentThread();
            threadId = std::this_thread::get_id();
        };
        auto keep = [&](const QByteArray &arr) { fromBridge = arr; };

        std::string room("room7_video");
        // The zero at index 3 guards against treating the frame as text. A conversion that stopped
        // at a terminator would keep three bytes, and the comparison of all twelve would fail.
        unsigned char frame[12] = {1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12};
        // The lambdas assigned below hold the room and the frame by reference. That works because
        // the task is posted and waited for while both are still in scope.
        lb::Task task;
        if (signal == QLatin1String("localYuv")) {
            // The journal belongs to the test's thread, so the default connection type would queue
            // the call. A direct connection makes the lambda run inside the engine callback, as
            // the checks after the post require.
            connect(bridge, &LumoSdk::RtcSipDispatcher::localYuv, &journal,
                    [&](const QString &, int, const QByteArray &arr) { keep(arr); }, Qt::DirectConnection);
            connect(session, &MediaSession::localYuv, &journal,
                    [&](const QString &roomId, int index, const QByteArray &arr, int len, int width, int height) {
                        texts << roomId;
                        received(arr, {index, len, width, height});
                    }, Qt::DirectConnection);
            task = [&](rtc::RtcMediaCallback &cb) { cb.onLocalYuv(room, 1, frame, 12, 4, 2); };
        } else if (signal == QLatin1String("localCameraYuv")) {
            connect(bridge, &LumoSdk::RtcSipDispatcher::localCameraYuv, &journal,
                    [&](int, const QByteArray &arr) { keep(arr); }, Qt::DirectConnection);
            connect(session, &MediaSession::localCameraYuv, &journal,
                    [&](int index, const QByteArray &arr, int len, int width, int height) {
                        received(arr, {index, len, width, height});
                    }, Qt::DirectConnection);
            task = [&](rtc::RtcMediaCallback &cb) { cb.onLocalCameraYuv(1, frame, 12, 4, 2); };
        } else if (signal == QLatin1String("remoteYuv")) {
            connect(bridge, &LumoSdk::RtcSipDispatcher::remoteYuv, &journal,
                    [&](const QString &, const QString &, int, int, const QByteArray &arr) { keep(arr); },
                    Qt::DirectConnection);
            connect(session, &MediaSession::remoteYuv, &journal,
                    [&](const QString &roomId, const QString &userId, int index, int type, const QByteArray &arr,
                        int len, int width, int height) {
                        texts << roomId << userId;
                        // The media type goes between index and length, in the order of the
                        // signal's arguments. The expected list for this row has five numbers
                        // where the other picture rows have four.
                        received(arr, {index, type, len, width, height});
                    }, Qt::DirectConnection);
            task = [&](rtc::RtcMediaCallback &cb) {
                cb.onRemoteYuv(room, "u5", 1, rtc::MEDIA_TYPE_VIDEO, frame, 12, 4, 2);
            };
        } else if (signal == QLatin1String("audioLocalFrame")) {
            connect(bridge, &LumoSdk::RtcSipDispatcher::audioLocalFrame, &journal,
                    [&](const QByteArray &arr) { keep(arr); }, Qt::DirectConnection);
            connect(session, &MediaSession::audioLocalFrame, &journal,
                    [&](const QByteArray &arr, int len, int channel, int rate) { received(arr, {len, channel, rate}); },
                    Qt::DirectConnection);
            task = [&](rtc::RtcMediaCallback &cb) { cb.localAudioFrame(frame, 12, 2, 48000); };
        } else {
            connect(bridge, &LumoSdk::RtcSipDispatcher::audioRemoteFrame, &journal,
                    [&](const QByteArray &arr) { keep(arr); }, Qt::DirectConnection);
            connect(session, &MediaSession::audioRemoteFrame, &journal,
                    [&](const QByteArray &arr, int len, int channel, int rate, int64_t stamp) {
                        // The time stamp 1234567890123 does not fit in 32 bits, so it is kept as
                        // text instead of joining the list of ints, where it would be cut short.
                        texts << QString::number(stamp);
                        received(arr, {len, channel, rate});
                    }, Qt::DirectConnection);
            task = [&](rtc::RtcMediaCallback &cb) { cb.remoteAudioFrame(frame, 12, 2, 48000, 1234567890123); };
        }

        // Delivered inside the callback: nothing is left for the event loop.
        QVERIFY(lb::postAndWait(task, lb::mediaThread()));
        QCOMPARE(relayed, QByteArray(reinterpret_cast<const char *>(frame), 12));
        QVERIFY(thread != QThread::currentThread());
        QVERIFY(threadId == lb::engineThreadId(lb::mediaThread()));
        // The bridge's one copy is handed on, not copied again.
        QCOMPARE(relayed.constData(), fromBridge.constData());

        // localCameraYuv and audioLocalFrame have no entry because they carry no texts. value()
        // returns an empty list for a missing key, which is just what those rows must have
        // collected.
        const QMap<QString, QStringList> expectedTexts{
            {QStringLiteral("localYuv"), {QStringLiteral("room7_video")}},
            {QStringLiteral("remoteYuv"), {QStringLiteral("room7_video"), QStringLiteral("u5")}},
            {QStringLiteral("audioRemoteFrame"), {QStringLiteral("1234567890123")}},
        };
        QCOMPARE(texts, expectedTexts.value(signal));
        const QMap<QString, QList<int>> expected{
            {QStringLiteral("localYuv"), {1, 12, 4, 2}},
            {QStringLiteral("localCameraYuv"), {1, 12, 4, 2}},
            {QStringLiteral("remoteYuv"), {1, int(rtc::MEDIA_TYPE_VIDEO), 12, 4, 2}},
            {QStringLiteral("audioLocalFrame"), {12, 2, 48000}},
            {QStringLiteral("audioRemoteFrame"), {12, 2, 48000}},
        };
        QCOMPARE(numbers, expected.value(signal));
    }
};

// The guiless main creates a QCoreApplication. That provides the event loop for queued signals
// without needing a display.
QTEST_GUILESS_MAIN(TestMediaRelay)

#include "tst_media_relay.moc"
