// The device lesson between the builds against Qt 5 and Qt 6: this build's
// console with the other build's classroom-device simulator, and the other
// build's console with this build's simulator, through one test broker. Every
// JSON text, topic and board or paint record crosses from one build to the
// other. The other build's directory is given at configure time
// (LUMO_PEER_BUILD_DIR); without it the test is skipped.

#include "testbroker.h"
#include "tst_e2e_process.h"

#include <QFileInfo>
#include <QtTest>

#include <memory>

class TestE2eCrossbuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lesson_data();
    void lesson();
};

void TestE2eCrossbuild::initTestCase()
{
#ifndef LUMO_PEER_CONSOLE_PATH
    QSKIP("no build of the other Qt given (configure with -DLUMO_PEER_BUILD_DIR=DIR)");
#else
    SKIP_WITHOUT_TEST_BROKER();
    for (const char *path : {LUMO_PEER_CONSOLE_PATH, LUMO_PEER_DEVICE_SIM_PATH})
        QVERIFY2(QFileInfo(QString::fromUtf8(path)).isExecutable(), path);
#endif
}

void TestE2eCrossbuild::lesson_data()
{
#ifdef LUMO_PEER_CONSOLE_PATH
    QTest::addColumn<QString>("console");
    QTest::addColumn<QString>("simulator");
    QTest::newRow("this console, other simulator")
        << QStringLiteral(LUMO_CONSOLE_PATH) << QStringLiteral(LUMO_PEER_DEVICE_SIM_PATH);
    QTest::newRow("other console, this simulator")
        << QStringLiteral(LUMO_PEER_CONSOLE_PATH) << QStringLiteral(LUMO_DEVICE_SIM_PATH);
#endif
}

void TestE2eCrossbuild::lesson()
{
    QFETCH(QString, console);
    QFETCH(QString, simulator);

    TestBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    const QString qos = QString::number(TestBroker::publishQos());
    ChildProcess device(simulator);
    QVERIFY(device.start({QStringLiteral("--host"), broker.host(), QStringLiteral("--port"),
                          QString::number(broker.port()), QStringLiteral("--qos"), qos}));
    QVERIFY(device.waitForOutput("ready on"));

    ChildProcess lesson(console);
    QVERIFY(lesson.start({QStringLiteral("demo"), QStringLiteral("--broker"),
                          QStringLiteral("%1:%2").arg(broker.host()).arg(broker.port()), QStringLiteral("--qos"), qos}));
    QVERIFY(lesson.waitForExit());
    const QByteArray output = lesson.output();
    QVERIFY2(lesson.exitCode() == 0, tail(output).constData());
    QVERIFY(output.contains("result: PASS"));
    QVERIFY(outputLine(output, "steps").contains("14 of 14 passed"));
    QVERIFY(outputLine(output, "roster").contains("4 in the room: Ada Lovelace, Ben, Chloe, Dev"));
    QVERIFY(outputLine(output, "chat").contains("2 sent, 2 received"));
    QVERIFY(outputLine(output, "rpc").contains("1 sent, 1 delivered to the subscriber"));
    QVERIFY(outputLine(output, "whiteboard").contains("1 stroke sent, 1 received"));
    QVERIFY(outputLine(output, "history").contains("2 messages"));
}

QTEST_GUILESS_MAIN(TestE2eCrossbuild)
#include "tst_e2e_crossbuild.moc"
