// On a shared machine the tests keep to the ports given them:
// LUMO_TEST_PORTS=LOW-HIGH makes every port the tests' brokers, scripted
// servers and refusing ports take lie in that range, each one once per
// process; a value that is not such a range is ignored with a warning.

#include "mosquittobroker.h"

#include "../tools/common/mosquittolaunch.h"

#include <QSet>
#include <QtTest>

#include <memory>
#include <vector>

class TestMqttTestPorts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void portsFromRange_data();
    void portsFromRange();
    void brokerInRange();

private:
    // A range of 64 ports from one the system handed out: wide enough that
    // the ports other processes hold in it leave four free without the
    // search wrapping around to a port it handed out before.
    static QString someRange(int *low, int *high);
};

void TestMqttTestPorts::cleanup()
{
    qunsetenv("LUMO_TEST_PORTS");
}

QString TestMqttTestPorts::someRange(int *low, int *high)
{
    const int port = MosquittoLaunch::freeLoopbackPort();
    *low = port > 65535 - 63 ? port - 63 : port;
    *high = *low + 63;
    return QStringLiteral("%1-%2").arg(*low).arg(*high);
}

void TestMqttTestPorts::portsFromRange_data()
{
    QTest::addColumn<QString>("value"); // "range": a free range made up by the test
    QTest::addColumn<bool>("followed");
    QTest::newRow("a range") << "range" << true;
    QTest::newRow("not set") << QString() << false;
    QTest::newRow("reversed") << "40109-40100" << false;
    QTest::newRow("beyond the ports") << "65530-65540" << false;
    QTest::newRow("not numbers") << "low-high" << false;
    QTest::newRow("one number") << "40100" << false;
}

void TestMqttTestPorts::portsFromRange()
{
    QFETCH(QString, value);
    QFETCH(bool, followed);
    int low = 1;
    int high = 65535;
    if (value == QLatin1String("range"))
        value = someRange(&low, &high);
    if (!value.isEmpty())
        qputenv("LUMO_TEST_PORTS", value.toLatin1());

    // Held refusing ports and released free ones alike, none twice.
    std::vector<std::unique_ptr<MosquittoLaunch::RefusingPort>> held;
    QSet<int> seen;
    for (int i = 0; i < 4; ++i) {
        int port = 0;
        if (i % 2 == 0) {
            port = MosquittoLaunch::freeLoopbackPort();
        } else {
            held.push_back(std::make_unique<MosquittoLaunch::RefusingPort>());
            port = held.back()->port();
        }
        QVERIFY(port != 0);
        if (followed) {
            QVERIFY2(port >= low && port <= high, qPrintable(QStringLiteral("%1 outside %2").arg(port).arg(value)));
            QVERIFY2(!seen.contains(port), qPrintable(QStringLiteral("%1 handed out twice").arg(port)));
        }
        seen.insert(port);
    }
}

void TestMqttTestPorts::brokerInRange()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    int low = 0;
    int high = 0;
    qputenv("LUMO_TEST_PORTS", someRange(&low, &high).toLatin1());
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    QVERIFY2(broker.port() >= low && broker.port() <= high, qPrintable(QString::number(broker.port())));
}

QTEST_GUILESS_MAIN(TestMqttTestPorts)
#include "tst_mqtt_testports.moc"
