// Bursts of messages under the payload limit on the broker of a device
// lesson. Handling one wake-up's worth of them is bounded, so that timers and
// keep-alive run between messages however long the burst: an application
// that takes its time with each chat keeps its connection. What waits for
// delivery while a handler runs a nested event loop is bounded in bytes: the
// client stops reading, and a handler that does not return within the
// keep-alive costs the connection, which is reported as a loss and, with
// automatic reconnection, got back.

#include "devicelesson.h"
#include "devicescript.h"
#include "mosquittobroker.h"

#include <loginsession.h>
#include <mqttclient.h>
#include <mqttlimits.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <sdkmsg.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <mosquitto.h>

#include <atomic>
#include <thread>

namespace lb = rtc::loopback;
using LumoMqtt::MqttClient;
using LumoMqtt::Topics::UserTopic;

namespace {

const QString SelfId = QStringLiteral("bursts-teacher");
const QString Room = QStringLiteral("bursts");
const QString CurrentRoom = QStringLiteral("bursts_video");
const QString DeviceRoom = QStringLiteral("bursts-device");
const int MiB = 1024 * 1024;
const int Patience = 30000;

QString signalTopic()
{
    return LumoMqtt::Topics::userTopic(UserTopic::Signal, SelfId);
}

QByteArray chatInRoom(const QString &text)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                                     {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(Sdk::Msg("s1", "", 1, text).toJson())}});
}

// Publishes count copies of payload with QoS 1 from a thread of its own, so
// that the burst reaches the broker whatever the test's event loop does.
class Burst
{
public:
    Burst(const QString &host, int port, const QString &topic, const QByteArray &payload, int count)
        : m_thread([=] { m_ok = publish(host, port, topic, payload, count); })
    {
    }
    ~Burst() { ok(); }
    bool ok()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_ok;
    }

private:
    static bool publish(const QString &host, int port, const QString &topic, const QByteArray &payload, int count)
    {
        mosquitto *client = mosquitto_new(nullptr, true, nullptr);
        int acknowledged = 0;
        mosquitto_user_data_set(client, &acknowledged);
        mosquitto_publish_callback_set(client,
                                       [](mosquitto *, void *counter, int) { ++*static_cast<int *>(counter); });
        const QByteArray name = topic.toUtf8();
        bool ok = mosquitto_connect(client, host.toLatin1().constData(), port, 60) == MOSQ_ERR_SUCCESS;
        for (int i = 0; ok && i < count; ++i)
            ok = mosquitto_publish(client, nullptr, name.constData(), payload.size(), payload.constData(), 1, false)
                == MOSQ_ERR_SUCCESS;
        for (int round = 0; ok && acknowledged < count && round < 60000; ++round)
            ok = mosquitto_loop(client, 1, 1) == MOSQ_ERR_SUCCESS;
        mosquitto_disconnect(client);
        mosquitto_destroy(client);
        return ok && acknowledged == count;
    }

    std::atomic<bool> m_ok{false};
    std::thread m_thread;
};

} // namespace

class TestFaultBursts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void slowApplicationKeepsConnection();
    void nestedLoopHoldsBoundedBacklog();
    void handlerPastKeepAliveLosesConnection();

private:
    MosquittoBroker m_broker;
    DeviceScript m_device;
};

void TestFaultBursts::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
    m_device.setDetectAnswer(1, QStringLiteral("arm-1"), DeviceRoom);
    SdkSession::initSdk(QString(), 0);
    lb::setMode(lb::Mode::Test);
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttPort(m_broker.port());
    sdk->setUseArm(true);
    sdk->setMqttReconnectDelays(100, 800);
    sdk->setMqttDetectTimeout(3000);
    QVERIFY(DeviceLesson::joinAsTeacher(SelfId, Room, m_broker.host()));
}

void TestFaultBursts::init()
{
    QVERIFY(MqttSession::getInstance()->isConnected());
}

void TestFaultBursts::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
}

// Each chat costs the application 200 ms: 64 of them at once, as the
// broker delivers a burst, are longer than the broker waits for a client
// that sends nothing (one and a half keep-alives, 9 s).
void TestFaultBursts::slowApplicationKeepsConnection()
{
    const int chats = 64;
    QSignalSpy breaks(MqttSession::getInstance(), &MqttSession::connectBreak);
    QSignalSpy left(LoginSession::getInstance(), &LoginSession::armLeaveRoomResult);
    int taken = 0;
    QObject slow;
    connect(MsgSession::getInstance(), &MsgSession::roomChatMsg, &slow, [&taken] {
        ++taken;
        QThread::msleep(200);
    });

    Burst burst(m_broker.host(), m_broker.port(), signalTopic(), chatInRoom(QStringLiteral("slow")), chats);
    QTRY_COMPARE_WITH_TIMEOUT(taken, chats, Patience);
    QVERIFY(burst.ok());
    QTest::qWait(1000);
    QCOMPARE(breaks.count(), 0);
    QCOMPARE(left.count(), 0);
    QVERIFY(MqttSession::getInstance()->isConnected());

    Burst after(m_broker.host(), m_broker.port(), signalTopic(), chatInRoom(QStringLiteral("after")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(taken, chats + 1, Patience);
}

// A handler of the first message runs a nested event loop for a while (a
// modal dialog) as 24 messages of 1 MiB arrive; no more than the backlog
// limit, and the message that reached it, wait meanwhile, and none is lost.
void TestFaultBursts::nestedLoopHoldsBoundedBacklog()
{
    const int backlogLimit = 4 * MiB;
    const int chats = 24;
    const QString topic = QStringLiteral("lumo/test/bursts/nested");
    LumoMqtt::MqttClientSettings settings;
    settings.hostName = m_broker.host();
    settings.port = m_broker.port();
    settings.keepAliveSeconds = 6;
    settings.limits.setMaxBacklogBytes(backlogLimit);
    MqttClient client;
    client.setSettings(settings);
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy subscribed(&client, &MqttClient::subscribed);
    client.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, Patience);
    client.subscribe(topic, 0);
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, Patience);

    int received = 0;
    qint64 mostHeld = 0;
    connect(&client, &MqttClient::messageReceived, this, [&] {
        if (++received > 1)
            return;
        QEventLoop dialog;
        QTimer sample;
        connect(&sample, &QTimer::timeout, &dialog, [&] { mostHeld = qMax(mostHeld, client.backlogBytes()); });
        sample.start(5);
        QTimer::singleShot(2000, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    Burst burst(m_broker.host(), m_broker.port(), topic, QByteArray(MiB, 'b'), chats);
    QTRY_COMPARE_WITH_TIMEOUT(received, chats, Patience);
    QVERIFY(burst.ok());
    QVERIFY(mostHeld > 0);
    QVERIFY2(mostHeld <= backlogLimit + MiB, qPrintable(QString::number(mostHeld)));
    QCOMPARE(client.state(), MqttClient::Connected);
    client.disconnectFromHost();
}

// The handler returns only once the connection is lost: the loss is
// reported as any other, and automatic reconnection gets the class back.
void TestFaultBursts::handlerPastKeepAliveLosesConnection()
{
    SdkSession *sdk = SdkSession::getInstance();
    MqttLimits limits;
    limits.setMaxBacklogBytes(2 * MiB);
    sdk->setMqttLimits(limits);
    sdk->setMqttAutoReconnect(true);
    // The limits apply from the next connection on.
    MqttSession::getInstance()->abandonConnection();
    LoginSession *login = LoginSession::getInstance();
    QSignalSpy recovered(login, &LoginSession::armRoomRecovered);
    QTRY_COMPARE_WITH_TIMEOUT(recovered.count(), 1, Patience);
    QCOMPARE(recovered.at(0).at(1).toBool(), true);
    recovered.clear();

    QSignalSpy breaks(MqttSession::getInstance(), &MqttSession::connectBreak);
    QSignalSpy left(login, &LoginSession::armLeaveRoomResult);
    int taken = 0;
    bool lostInside = false;
    QObject dialogOwner;
    connect(MsgSession::getInstance(), &MsgSession::roomChatMsg, &dialogOwner, [&] {
        if (++taken > 1)
            return;
        QEventLoop dialog;
        connect(MqttSession::getInstance(), &MqttSession::connectBreak, &dialog, &QEventLoop::quit);
        QTimer::singleShot(Patience, &dialog, &QEventLoop::quit);
        dialog.exec();
        lostInside = !breaks.isEmpty();
    });
    Burst burst(m_broker.host(), m_broker.port(), signalTopic(), chatInRoom(QString(MiB, QLatin1Char('n'))), 8);
    QTRY_VERIFY_WITH_TIMEOUT(lostInside, Patience + 5000);
    QVERIFY(burst.ok());
    QCOMPARE(breaks.count(), 1);
    QCOMPARE(left.count(), 1);
    QCOMPARE(left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("-1")}));
    QTRY_COMPARE_WITH_TIMEOUT(recovered.count(), 1, Patience);
    QCOMPARE(recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));

    sdk->setMqttLimits(MqttLimits());
    sdk->setMqttAutoReconnect(false);
}

QTEST_GUILESS_MAIN(TestFaultBursts)
#include "tst_fault_bursts.moc"
