// The SDK's categories, "lumo.sdk" and the transport's "lumo.mqtt", show
// warnings and above by default, as Qt's own categories do; their debug lines
// appear only when a filter rule asks for them, for each category on its own.
// The process starts without QT_LOGGING_RULES so that the defaults are what
// is tested.
#include "lumolog.h"
#include "messagerecorder.h"
#include "mqttlog.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>

#include <QtTest>

namespace lb = rtc::loopback;

namespace {
// Checks which log levels each SDK category lets through, by default and under filter rules, using
// lines that real SDK calls write. A MessageRecorder is opened just before the calls and then
// asked for the texts of one category at one level. main clears the environment's rules before the
// application exists, initTestCase does the initialisation that later calls rely on, and cleanup
// removes the rules after each function or data row, so that no row sees those of another.
const QString Category = QStringLiteral("lumo.sdk");
const QString MqttCategory = QStringLiteral("lumo.mqtt");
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
    void categoriesApart_data();
    void categoriesApart();
    void cleanup();
};

void TestSdkLogging::initTestCase()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
    // Must exist before initSdk, or a version line that got through would go unseen.
    MessageRecorder recorder;

    SdkSession::initSdk(QStringLiteral("logging-test"), 0);

    // initSdk writes its version line at debug level only.
    QCOMPARE(lb::callCount("initSdk"), size_t(1));
    // The call count above rules out the trivial reason for an empty list, namely that initSdk
    // never reached the engine.
    QVERIFY(recorder.texts(Category, QtDebugMsg).isEmpty());
}

void TestSdkLogging::defaultLevels()
{
    using LumoSdk::lcLumo;
    QVERIFY(!lcLumo().isDebugEnabled());
    QVERIFY(!lcLumo().isInfoEnabled());
    QVERIFY(lcLumo().isWarningEnabled());
    QVERIFY(lcLumo().isCriticalEnabled());
    using LumoMqtt::lcLumoMqtt;
    QVERIFY(!lcLumoMqtt().isDebugEnabled());
    QVERIFY(!lcLumoMqtt().isInfoEnabled());
    QVERIFY(lcLumoMqtt().isWarningEnabled());
    QVERIFY(lcLumoMqtt().isCriticalEnabled());
}

void TestSdkLogging::engineCallsAfterInitDoNotWarn()
{
    MessageRecorder recorder;

    LoginSession::getInstance()->startConnect();
    LoginSession::getInstance()->getLoginUserList(QStringLiteral("u1"));

    // Nothing clears the call record after initTestCase, so this counts every startConnect of the
    // process; one made in an earlier slot would break it.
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
    // Qt applies rules in order and the last match wins: the first line turns debug on, the second
    // turns it off, so nothing is shown.
    QTest::newRow("on, then off again") << QStringLiteral("lumo.sdk.debug=true\nlumo.sdk.debug=false") << false;
}

void TestSdkLogging::filterRules()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);
    // Takes effect at once on categories that already exist, so it has to come before logout.
    QLoggingCategory::setFilterRules(rules);
    MessageRecorder recorder;

    // logout writes its marker line at debug level, with the text unchanged.
    LoginSession::getInstance()->logout();

    const QStringList lines = recorder.texts(Category, QtDebugMsg);
    // Compares the whole list, so a second debug line from logout would fail as well as a missing
    // one.
    QCOMPARE(lines, shown ? QStringList{QStringLiteral("llllllllllllogout")} : QStringList());
}

void TestSdkLogging::categoriesApart_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("sdkShown");
    QTest::addColumn<bool>("mqttShown");

    QTest::newRow("none") << QString() << false << false;
    QTest::newRow("sdk only") << QStringLiteral("lumo.sdk.debug=true") << true << false;
    QTest::newRow("mqtt only") << QStringLiteral("lumo.mqtt.debug=true") << false << true;
    QTest::newRow("both") << QStringLiteral("lumo.sdk.debug=true\nlumo.mqtt.debug=true") << true << true;
    QTest::newRow("every lumo category") << QStringLiteral("lumo.*.debug=true") << true << true;
    // The wildcard turns both categories on and the later, narrower rule takes lumo.mqtt off
    // again, which leaves true for the SDK and false for the transport.
    QTest::newRow("both, mqtt off again")
        << QStringLiteral("lumo.*.debug=true\nlumo.mqtt.debug=false") << true << false;
}

// The sessions' lines stay in "lumo.sdk", the transport's go to "lumo.mqtt".
void TestSdkLogging::categoriesApart()
{
    QFETCH(QString, rules);
    QFETCH(bool, sdkShown);
    QFETCH(bool, mqttShown);
    QLoggingCategory::setFilterRules(rules);
    MessageRecorder recorder;

    LoginSession::getInstance()->logout();
    // Made without a broker connection, so the transport writes its refusal line, the one looked
    // for below.
    MqttSession::getInstance()->subscribeTopic(QStringLiteral("lumo/test/logging"));

    const QStringList sdkLines = recorder.texts(Category, QtDebugMsg);
    QCOMPARE(sdkLines, sdkShown ? QStringList{QStringLiteral("llllllllllllogout")} : QStringList());
    const QStringList mqttLines = recorder.texts(MqttCategory, QtDebugMsg);
    const QString refused = QStringLiteral("Could not subscribe. Is there a valid connection?");
    QCOMPARE(mqttLines.contains(refused), mqttShown);
    // contains alone would miss other transport lines leaking through while debug is off, so the
    // list must then be empty altogether.
    QCOMPARE(mqttLines.isEmpty(), !mqttShown);
}

// Qt Test calls this after every test function and every data row, also when one has failed.
void TestSdkLogging::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

int main(int argc, char **argv)
{
    // Qt reads this variable when the application object is created and ranks it above
    // setFilterRules, so it must go first. That is why the test has a main of its own.
    qunsetenv("QT_LOGGING_RULES");
    QCoreApplication app(argc, argv);
    TestSdkLogging test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sdk_logging.moc"
