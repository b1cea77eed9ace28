#include "logcapture.h"
#include "mosquittobroker.h"
#include "mqttsession.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

// Keep-alive pings on an idle connection: the broker's answers surface as
// pingResponse, and the last one is logged when the connection breaks. Kept
// apart because the first ping is due only after the six-second keep-alive.
class TestMqttPing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idleConnectionIsPinged();
};

void TestMqttPing::idleConnectionIsPinged()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSession *session = MqttSession::getInstance();
    QSignalSpy pings(session, &MqttSession::pingResponse);
    QSignalSpy breaks(session, &MqttSession::connectBreak);
    const qint64 connectedAt = QDateTime::currentMSecsSinceEpoch();
    session->connectMqtt(broker.host(), broker.port(), QString(), QString(), QString());

    QTRY_VERIFY_WITH_TIMEOUT(!pings.isEmpty(), 20000);
    QVERIFY(breaks.isEmpty());

    LogCapture log;
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), 10000);
    const QStringList lines = log.linesStartingWith(QStringLiteral("beBrokerDisconnected"));
    QCOMPARE(lines.size(), 1);
    const QStringList words = lines.first().split(QLatin1Char(' '));
    QCOMPARE(words.size(), 4);
    const qint64 lastPing = words.at(2).toLongLong();
    const qint64 now = words.at(3).toLongLong();
    QVERIFY(lastPing > connectedAt);
    QVERIFY(lastPing <= now);
}

QTEST_GUILESS_MAIN(TestMqttPing)
#include "tst_mqtt_ping.moc"
