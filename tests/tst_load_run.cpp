// lumo-load's run against a real lumo-classroomd and a real mosquitto: every
// delivery of a short steady load arrives and is measured; and the tool
// takes only a broker on this machine.

#include "loadrun.h"

#include "classroomdprocess.h"
#include "mosquittobroker.h"

#include <QtTest>

class TestLoadRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyDeliveryArrivesAndIsMeasured_data();
    void everyDeliveryArrivesAndIsMeasured();
    void onlyLoopbackBrokers_data();
    void onlyLoopbackBrokers();

private:
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
};

void TestLoadRun::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
}

void TestLoadRun::cleanupTestCase()
{
    QVERIFY(m_service.terminate());
}

void TestLoadRun::everyDeliveryArrivesAndIsMeasured_data()
{
    QTest::addColumn<int>("engines");
    QTest::addColumn<int>("rooms");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("expected");
    // 20 chats of each engine, to the 3 others of a room of 4 or the 2
    // others of a room of 3.
    QTest::newRow("rooms of 4 and 3") << 7 << 2 << 140 << 1 << 140 << 4 * 20 * 3 + 3 * 20 * 2;
    // More engines than enter at once, and than there are sending threads:
    // 2 chats of each to the 19 others of its room.
    QTest::newRow("engines entering in groups") << 120 << 6 << 120 << 2 << 240 << 120 * 2 * 19;
}

void TestLoadRun::everyDeliveryArrivesAndIsMeasured()
{
    QFETCH(int, engines);
    QFETCH(int, rooms);
    QFETCH(int, rate);
    QFETCH(int, seconds);
    QFETCH(int, sent);
    QFETCH(int, expected);
    LoadOptions options;
    options.url = "mqtt://127.0.0.1:" + std::to_string(m_broker.port());
    options.engines = engines;
    options.rooms = rooms;
    options.rate = rate;
    options.seconds = seconds;
    options.servicePid = m_service.processId();
    options.brokerPid = m_broker.processId();
    const LoadResult result = runLoad(options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.sent, std::size_t(sent));
    QCOMPARE(result.expected, std::size_t(expected));
    QCOMPARE(result.delivered, result.expected);
    QVERIFY(result.enterSeconds > 0);
    QVERIFY(result.p50Ms > 0);
    QVERIFY(result.p99Ms >= result.p50Ms);
    QVERIFY(result.serviceCpuPercent >= 0);
    QVERIFY(result.brokerCpuPercent >= 0);
}

void TestLoadRun::onlyLoopbackBrokers_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("taken");
    QTest::newRow("IPv4 loopback") << "mqtt://127.0.0.1:1883" << true;
    QTest::newRow("elsewhere in 127/8") << "mqtt://127.8.0.2:1883" << true;
    QTest::newRow("IPv6 loopback") << "mqtt://[::1]:1883" << true;
    QTest::newRow("localhost") << "mqtt://localhost:1883" << true;
    QTest::newRow("another host") << "mqtt://10.0.0.1:1883" << false;
    QTest::newRow("a name") << "mqtt://example.com:1883" << false;
    QTest::newRow("TLS") << "mqtts://127.0.0.1:8883" << false;
    QTest::newRow("no port") << "mqtt://127.0.0.1" << false;
    QTest::newRow("not an address") << "127.0.0.1:1883" << false;
}

void TestLoadRun::onlyLoopbackBrokers()
{
    QFETCH(QString, url);
    QFETCH(bool, taken);
    QCOMPARE(isLoopbackBrokerAddress(url), taken);
}

QTEST_GUILESS_MAIN(TestLoadRun)
#include "tst_load_run.moc"
