// The engine chosen at run time: SdkSession::setEngine takes a choice once,
// before initSdk, and the networked engine it names initialises against a
// real classroom service. The lesson on that engine is tst_public_api_net.

#include "tst_engine_classroom.h"

#include <sdksession.h>

#include <QtTest>

class TestSdkEngineChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choiceIsMadeOnceBeforeInit();

private:
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
    QString m_url;
};

void TestSdkEngineChoice::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
    m_url = QStringLiteral("mqtt://127.0.0.1:%1").arg(m_broker.port());
    // The SDK is linked into this test, not beside the engine library.
    qputenv("LUMO_NET_ENGINE_LIBRARY", LUMO_NET_ENGINE_PATH);
}

void TestSdkEngineChoice::choiceIsMadeOnceBeforeInit()
{
    QVERIFY(!SdkSession::setEngine(QStringLiteral("carrier-pigeon://somewhere")));
    QVERIFY(SdkSession::setEngine(QStringLiteral("loopback")));
    QVERIFY(SdkSession::setEngine(m_url));
    QCOMPARE(SdkSession::initSdk(QStringLiteral("engine-choice-test"), 0), 0);
    QVERIFY(!SdkSession::setEngine(QStringLiteral("loopback")));
}

QTEST_GUILESS_MAIN(TestSdkEngineChoice)
#include "tst_sdk_engine_choice.moc"
