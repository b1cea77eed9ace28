// Engine initialisation happens once per process, whatever the engine says,
// and the settings start empty.
#include "loginsession.h"
#include "logcapture.h"
#include "mediasession.h"
#include "msgsession.h"
#include "rpcdispatcher.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediasdk.h>

#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lb = rtc::loopback;

// Takes the SDK through its single initialisation on the loopback engine and checks the result
// against the loopback's record of engine calls. Qt Test runs the slots in declaration order and
// the tests lean on that: the first ones need a process in which initSdk has not run, the failing
// call then uses up the one initialisation, and the call after it finds the work done. The slots
// share the SdkSession singleton and the loopback's global state, so those that change settings or
// planned results put them back.
class TestSdkInit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void notInitialisedBeforeFirstCall();
    void freshSettings();
    void settingsReplaceValues();
    void mqttQos_data();
    void mqttQos();
    void firstCallInitialisesEngineEvenWhenItFails();
    void secondCallDoesNothing();
    void sameInstanceFromEveryThread();
    void everySessionConnectsByName();
};

void TestSdkInit::initTestCase()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
}

void TestSdkInit::notInitialisedBeforeFirstCall()
{
    QVERIFY(!SdkSession::isInitSdk());
    // A count of zero shows that asking isInitSdk does not itself start the engine.
    QCOMPARE(lb::callCount("initSdk"), size_t(0));
}

void TestSdkInit::freshSettings()
{
    SdkSession *sdk = SdkSession::getInstance();
    QVERIFY(!sdk->useArm());
    QVERIFY(sdk->mqttIp().isEmpty());
    QCOMPARE(sdk->mqttPort(), 1883);
    QCOMPARE(sdk->mqttQos(), 2);
}

void TestSdkInit::settingsReplaceValues()
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttIp(QStringLiteral("10.1.2.3"));
    sdk->setUseArm(true);
    sdk->setMqttPort(18830);
    QCOMPARE(sdk->mqttIp(), QStringLiteral("10.1.2.3"));
    QVERIFY(sdk->useArm());
    QCOMPARE(sdk->mqttPort(), 18830);
    // The singleton outlives this slot, so the values freshSettings found are put back.
    sdk->setMqttIp(QString());
    sdk->setUseArm(false);
    sdk->setMqttPort(1883);
}

// Only the three MQTT levels are taken; anything else is refused, said in
// the log, and leaves the level in force.
void TestSdkInit::mqttQos_data()
{
    QTest::addColumn<int>("qos");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("refused");

    QTest::newRow("at most once") << 0 << 0 << false;
    QTest::newRow("at least once") << 1 << 1 << false;
    QTest::newRow("exactly once") << 2 << 2 << false;
    QTest::newRow("negative") << -1 << 1 << true;
    QTest::newRow("above exactly once") << 3 << 1 << true;
}

void TestSdkInit::mqttQos()
{
    QFETCH(int, qos);
    QFETCH(int, expected);
    QFETCH(bool, refused);

    SdkSession *sdk = SdkSession::getInstance();
    // Level 1 differs from both the refused values and the default of 2. Asking for 3 must
    // therefore leave 1: a result of 2 would mean a fall back to the default, not that the old
    // level was kept.
    sdk->setMqttQos(1);
    // Opened after the preparatory call, so that only the call under test can add a refusal line.
    LogCapture log;
    sdk->setMqttQos(qos);
    QCOMPARE(sdk->mqttQos(), expected);
    const QStringList refusals = log.linesStartingWith(QStringLiteral("mqtt qos refused"));
    QCOMPARE(refusals.size(), refused ? 1 : 0);
    // Indexing is allowed here because the size check above has already returned if the list is
    // empty.
    if (refused)
        QVERIFY2(refusals.at(0).contains(QString::number(qos)), qPrintable(refusals.at(0)));
    sdk->setMqttQos(2);
}

void TestSdkInit::firstCallInitialisesEngineEvenWhenItFails()
{
    // A non-zero engine result must come back unchanged from initSdk, yet still count as
    // initialised.
    lb::setResult("initSdk", 42);
    LogCapture log;

    QCOMPARE(SdkSession::initSdk(QStringLiteral("tëxt"), 17), 42);

    QVERIFY(SdkSession::isInitSdk());
    // The engine is initialised before it is given the callback object.
    std::vector<std::string> order;
    for (const lb::Call &call : lb::calls())
        order.push_back(call.name);
    // The inner parentheses keep the commas of the braced list from splitting the macro's
    // arguments. Passing this check also proves one initSdk call, which makes init[0] below valid.
    QCOMPARE(order, (std::vector<std::string>{"initSdk", "setCallback"}));
    const auto init = lb::calls("initSdk");
    QCOMPARE(lb::arg<std::string>(init[0], 0), std::string("Orvanta"));
    QCOMPARE(lb::arg<std::string>(init[0], 1), std::string("windows"));
    QCOMPARE(lb::arg<int>(init[0], 2), 6);
    // toStdString gives UTF-8, so the non-ASCII letter shows that the text reaches the engine in
    // that encoding.
    QCOMPARE(lb::arg<std::string>(init[0], 3), QStringLiteral("tëxt").toStdString());
    QCOMPARE(lb::arg<int>(init[0], 4), 17);
    QCOMPARE(lb::arg<bool>(init[0], 5), false);
    QCOMPARE(lb::arg<bool>(init[0], 6), false);
    const auto setCallback = lb::calls("setCallback");
    QCOMPARE(int(setCallback.size()), 1);
    QCOMPARE(lb::arg<rtc::RtcMediaCallback *>(setCallback[0], 0),
             static_cast<rtc::RtcMediaCallback *>(LumoSdk::RtcSipDispatcher::getInstance()));
    QCOMPARE(lb::registeredCallback(), static_cast<rtc::RtcMediaCallback *>(LumoSdk::RtcSipDispatcher::getInstance()));
    const QStringList version = log.linesStartingWith(QStringLiteral("vvvvvvvvvvvvvvvvvv"));
    QCOMPARE(version.size(), 1);
    QVERIFY(version.first().contains(QString::fromStdString(rtc::RtcMediaSdk::getVersion())));
    lb::clearResults();
}

void TestSdkInit::secondCallDoesNothing()
{
    // Drops the calls of the first initialisation, so an empty record below speaks for this call
    // alone.
    lb::clearCalls();
    LogCapture log;

    // The result is 0 although the first call returned 42: the earlier failure is not repeated to
    // later callers.
    QCOMPARE(SdkSession::initSdk(QStringLiteral("again"), 1), 0);

    QVERIFY(SdkSession::isInitSdk());
    QVERIFY(lb::calls().empty());
    QVERIFY(log.lines().isEmpty());
}

void TestSdkInit::sameInstanceFromEveryThread()
{
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    SdkSession *expected = SdkSession::getInstance();
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // Workers only count mismatches, because a failing QCOMPARE would merely return from
            // the lambda. The comparison is made on the test's own thread.
            if (SdkSession::getInstance() != expected || LumoSdk::RtcSipDispatcher::getInstance() == nullptr)
                ++mismatches;
        });
    }
    // The lambdas hold references to locals, and destroying a thread that is still joinable ends
    // the process, so all are joined first.
    for (auto &t : threads)
        t.join();
    QCOMPARE(mismatches.load(), 0);
}

// The private halves connect to the bridge and the broker session with
// SIGNAL and SLOT texts, which are matched by their normalised type names
// (std::list<...>, uint32_t, int64_t, long): a name that normalises
// differently under another Qt leaves a connection out, which Qt reports
// only as a warning.
void TestSdkInit::everySessionConnectsByName()
{
    // Opened before the sessions are asked for, since a failed connect is reported only at the
    // moment it is tried.
    LogCapture log;
    QVERIFY(LoginSession::getInstance());
    QVERIFY(UserSession::getInstance());
    QVERIFY(MsgSession::getInstance());
    QVERIFY(LumoSdk::MediaSession::getInstance());
    RpcDispatcher::init();
    const QStringList failed = log.lines().filter(QStringLiteral("QObject::connect"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestSdkInit)
#include "tst_sdk_init.moc"
