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

void TestLoadRun::everyDeliveryArrivesAndIsMeasured()
{
    LoadOptions options;
    options.url = "mqtt://127.0.0.1:" + std::to_string(m_broker.port());
    options.engines = 7; // rooms of 4 and 3
    options.rooms = 2;
    options.rate = 140;
    options.seconds = 1;
    options.servicePid = m_service.processId();
    const LoadResult result = runLoad(options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.sent, std::size_t(140));
    // 20 chats of each engine, to the 3 others of a room of 4 or the 2
    // others of a room of 3.
    QCOMPARE(result.expected, std::size_t(4 * 20 * 3 + 3 * 20 * 2));
    QCOMPARE(result.delivered, result.expected);
    QVERIFY(result.p50Ms > 0);
    QVERIFY(result.p99Ms >= result.p50Ms);
    QVERIFY(result.serviceCpuPercent >= 0);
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
