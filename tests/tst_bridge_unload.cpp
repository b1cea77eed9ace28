// The sessions that the engine's thread reaches directly (frames, engine
// whiteboard messages) go with the library while the engine may still be
// delivering: a delivery under way when the process ends must finish before
// its session is taken apart.
#include "mediasession.h"
#include "msgsession.h"
#include "sdkrpc.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace lb = rtc::loopback;

namespace {

const char ChildOption[] = "--unload-child";
// What the child reports when its session went while a delivery ran in it.
constexpr int SessionGoneDuringDelivery = 3;

std::atomic<bool> deliveryEntered{false};
std::atomic<bool> sessionGone{false};

// A receiver connected directly, still busy when main returns: the session
// it was called from must not go before it is done.
void holdDelivery()
{
    deliveryEntered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (sessionGone)
        std::_Exit(SessionGoneDuringDelivery);
}

void watchDestruction(QObject *session)
{
    QObject::connect(session, &QObject::destroyed, [] { sessionGone = true; });
}

// Child process: one delivery of `kind` runs on the engine's thread while
// main returns and the library's objects are destroyed.
int runUnloadChild(int argc, char **argv, const std::string &kind)
{
    QCoreApplication app(argc, argv);
    SdkSession::initSdk(QString(), 0);
    if (kind == "frame") {
        LumoSdk::MediaSession *session = LumoSdk::MediaSession::getInstance();
        watchDestruction(session);
        QObject::connect(session, &LumoSdk::MediaSession::localCameraYuv, session, &holdDelivery,
                         Qt::DirectConnection);
        lb::post(
            [](rtc::RtcMediaCallback &callback) {
                unsigned char pixel[4] = {};
                callback.onLocalCameraYuv(0, pixel, int(sizeof pixel), 1, 1);
            },
            lb::mediaThread());
    } else {
        MsgSession *session = MsgSession::getInstance();
        watchDestruction(session);
        QObject::connect(session, &MsgSession::groupPaintRpc, session, &holdDelivery, Qt::DirectConnection);
        lb::post([](rtc::RtcMediaCallback &callback) { callback.onGroupPaintMsg("room_video", rtc::MsgInfo()); },
                 lb::signallingThread());
    }
    for (int i = 0; i < 500 && !deliveryEntered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return deliveryEntered ? 0 : 1;
}

} // namespace

class TestBridgeUnload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliveryUnderWayAtExitFinishesFirst_data();
    void deliveryUnderWayAtExitFinishesFirst();
};

void TestBridgeUnload::deliveryUnderWayAtExitFinishesFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("frame into MediaSession") << QStringLiteral("frame");
    QTest::newRow("whiteboard message into MsgSession") << QStringLiteral("whiteboard");
}

void TestBridgeUnload::deliveryUnderWayAtExitFinishesFirst()
{
    QFETCH(QString, kind);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildOption), kind});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == ChildOption)
        return runUnloadChild(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    TestBridgeUnload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bridge_unload.moc"
