// Engine whiteboard messages are emitted on the engine's thread; a receiver
// that lives on another thread gets them queued, with nothing registered by
// the application.
#include "msgsession.h"
#include "metatypename.h"
#include "sdkrpc.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>

#include <QTest>
#include <QThread>

namespace lb = rtc::loopback;

class TestMsgPaintThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queuedReceiverGetsPaintWithoutRegistration();
};

void TestMsgPaintThread::queuedReceiverGetsPaintWithoutRegistration()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
    SdkSession::initSdk(QString(), 0);
    // Checked before getInstance(), while the name is still unknown to the meta-type system, so a
    // later delivery can't rest on a registration made earlier.
    QCOMPARE(metaTypeIdByName("Sdk::Rpc"), int(QMetaType::UnknownType));
    MsgSession *session = MsgSession::getInstance();

    QThread receiverThread;
    receiverThread.start();
    QObject receiver;
    receiver.moveToThread(&receiverThread);
    QAtomicInt received;
    QByteArray bytes;
    // With the receiver as context, the connection is automatic: a signal emitted on another
    // thread is queued, and the lambda runs in receiverThread's event loop.
    connect(session, &MsgSession::groupPaintRpc, &receiver, [&](const Sdk::Rpc &rpc) {
        bytes = rpc.binary();
        // Stored after bytes is written; the acquire load below pairs with it, so reading 1 makes
        // bytes readable here.
        received.storeRelease(1);
    });
    rtc::MsgInfo stroke;
    stroke.sender = "s1";
    // The explicit length keeps all three bytes; without it the text would end at the NUL, as "x".
    stroke.content = std::string("x\0y", 3);

    QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &cb) { cb.onGroupPaintMsg("r_video", stroke); }));

    QTRY_COMPARE(received.loadAcquire(), 1);
    QCOMPARE(bytes, QByteArray("x\0y", 3));
    // The thread must finish before the locals go: destroying a running QThread aborts.
    receiverThread.quit();
    receiverThread.wait();
}

QTEST_GUILESS_MAIN(TestMsgPaintThread)
#include "tst_msg_paintthread.moc"
