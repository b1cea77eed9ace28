// Sessions first used on a thread without a Qt event loop can deliver none
// of their signals: the first such session is named in one warning. A
// process of its own, since the first use decides.
#include "messagerecorder.h"

#include <loginsession.h>
#include <msgsession.h>
#include <sdksession.h>
#include <usersession.h>

#include <QtTest>

#include <thread>

class TestSdkOwnerThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionsOnAThreadWithoutEventLoopWarnOnce()
    {
        SdkSession::initSdk(QStringLiteral("test"), 0);
        MessageRecorder recorder;

        std::thread([] {
            LoginSession::getInstance();
            UserSession::getInstance();
            MsgSession::getInstance();
        }).join();

        const QStringList warnings = recorder.texts(QStringLiteral("lumo.sdk"), QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QLatin1String("LoginSession was first used on a thread without a Qt "
                                                            "event loop")),
                 qPrintable(warnings.first()));
    }
};

QTEST_GUILESS_MAIN(TestSdkOwnerThread)
#include "tst_sdk_ownerthread.moc"
