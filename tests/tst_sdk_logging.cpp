// The SDK's category "lumo.sdk" shows warnings and above by default, as Qt's
// own categories do; its debug lines appear only when a filter rule asks for
// them. The process starts without QT_LOGGING_RULES so that the defaults are
// what is tested.
#include "lumolog.h"
#include "messagerecorder.h"

#include <loginsession.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>

#include <QtTest>

namespace lb = rtc::loopback;

namespace {
const QString Category = QStringLiteral("lumo.sdk");
}

class TestSdkLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void defaultLevels();
    void engineCallsAfterInitDoNotWarn();
    void filterRules_data();
    void filterRules();
    void cleanup();
};

void TestSdkLogging::initTestCase()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
    MessageRecorder recorder;

    SdkSession::initSdk(QStringLiteral("logging-test"), 0);

    // initSdk writes its version line at debug level only.
    QCOMPARE(lb::callCount("initSdk"), size_t(1));
    QVERIFY(recorder.texts(Category, QtDebugMsg).isEmpty());
}

void TestSdkLogging::defaultLevels()
{
    QVERIFY(!lcLumo().isDebugEnabled());
    QVERIFY(!lcLumo().isInfoEnabled());
    QVERIFY(lcLumo().isWarningEnabled());
    QVERIFY(lcLumo().isCriticalEnabled());
}

void TestSdkLogging::engineCallsAfterInitDoNotWarn()
{
    MessageRecorder recorder;

    LoginSession::getInstance()->startConnect();
    LoginSession::getInstance()->getLoginUserList(QStringLiteral("u1"));

    QCOMPARE(lb::callCount("startConnect"), size_t(1));
    QVERIFY(recorder.texts(Category, QtWarningMsg).isEmpty());
}

void TestSdkLogging::filterRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("shown");

    QTest::newRow("none") << QString() << false;
    QTest::newRow("sdk debug on") << QStringLiteral("lumo.sdk.debug=true") << true;
    QTest::newRow("every category") << QStringLiteral("*.debug=true") << true;
    QTest::newRow("another category") << QStringLiteral("qt.core.debug=true") << false;
    QTest::newRow("on, then off again") << QStringLiteral("lumo.sdk.debug=true\nlumo.sdk.debug=false") << false;
}

void TestSdkLogging::filterRules()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);
    QLoggingCategory::setFilterRules(rules);
    MessageRecorder recorder;

    // logout writes its marker line at debug level, with the text unchanged.
    LoginSession::getInstance()->logout();

    const QStringList lines = recorder.texts(Category, QtDebugMsg);
    QCOMPARE(lines, shown ? QStringList{QStringLiteral("llllllllllllogout")} : QStringList());
}

void TestSdkLogging::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

int main(int argc, char **argv)
{
    qunsetenv("QT_LOGGING_RULES");
    QCoreApplication app(argc, argv);
    TestSdkLogging test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sdk_logging.moc"
