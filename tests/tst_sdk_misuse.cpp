// An engine call made before SdkSession::initSdk can never be answered: the
// first one of the process is named in one warning, and later ones stay
// quiet. (Calls after initSdk are covered by tst_sdk_logging, a process in
// which initSdk comes first.)
#include "messagerecorder.h"

#include <loginsession.h>
#include <msgsession.h>
#include <sdksession.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>

#include <QtTest>

namespace lb = rtc::loopback;

class TestSdkMisuse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstEngineCallBeforeInitWarnsOnce();
};

void TestSdkMisuse::initTestCase()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
    QVERIFY(!SdkSession::isInitSdk());
}

void TestSdkMisuse::firstEngineCallBeforeInitWarnsOnce()
{
    MessageRecorder recorder;

    QCOMPARE(LoginSession::getInstance()->startConnect(), 0);

    QStringList warnings = recorder.texts(QStringLiteral("lumo.sdk"), QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QLatin1String("LoginSession::startConnect ")), qPrintable(warnings.first()));
    QVERIFY(warnings.first().contains(QLatin1String("SdkSession::initSdk")));
    // The call still reaches the engine: the warning changes nothing else.
    QCOMPARE(lb::callCount("startConnect"), size_t(1));

    LoginSession::getInstance()->startConnect();
    LoginSession::getInstance()->login(QStringLiteral("u1"), QStringLiteral("Ann"), QStringLiteral("d1"));
    MsgDeleteRQ deletion;
    MsgSession::getInstance()->deleteMsgHistory(deletion);
    UserSession::getInstance()->updateSelfName(QStringLiteral("Ann"), QString());

    warnings = recorder.texts(QStringLiteral("lumo.sdk"), QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(lb::callCount("login"), size_t(1));
}

QTEST_GUILESS_MAIN(TestSdkMisuse)
#include "tst_sdk_misuse.moc"
