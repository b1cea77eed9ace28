// The command line: which transport and broker address a user's words
// select, and which combinations are refused before anything starts.
#include "classroomoptions.h"

#include <QTest>

// Each test hands a list of arguments to ClassroomOptions::parse() and looks at the result. An
// empty error means the command line was accepted; the other members are compared only after that
// has been checked.
class TestClassroomOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void brokerAddress_data();
    void brokerAddress();
    void asksForSignIn_data();
    void asksForSignIn();
    void refusesUnusableCommandLines_data();
    void refusesUnusableCommandLines();
    void choosesTheNetworkedEngine_data();
    void choosesTheNetworkedEngine();
};

void TestClassroomOptions::brokerAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // The port has its default even when no device is chosen and the host is empty.
    QTest::newRow("loopback engine") << QStringList{} << false << QString() << 1883;
    // Without a port in the address, the usual MQTT port 1883 is filled in.
    QTest::newRow("host only") << QStringList{"--device", "--broker", "10.0.0.7"} << true << "10.0.0.7" << 1883;
    QTest::newRow("host and port") << QStringList{"--device", "--broker", "arm.local:2883"} << true << "arm.local"
                                   << 2883;
    // There is no --device here: naming a broker is enough to select the device mode.
    QTest::newRow("broker implies device") << QStringList{"--broker", "127.0.0.1:1884"} << true << "127.0.0.1" << 1884;
    // With --tls and no port in the address, the default moves from 1883 to 8883.
    QTest::newRow("tls port by default") << QStringList{"--broker", "arm.local", "--tls"} << true << "arm.local" << 8883;
    // The self-test may leave out the broker, while --device alone is refused in
    // refusesUnusableCommandLines_data(). The host then stays empty.
    QTest::newRow("self-test with its own device") << QStringList{"--self-test", "--device"} << true << QString()
                                                   << 1883;
    // A port in the address wins over both defaults, so 9000 is kept and not replaced by 8883.
    QTest::newRow("given port over tls") << QStringList{"--broker", "arm.local:9000", "--cafile", "ca.pem"} << true
                                         << "arm.local" << 9000;
}

void TestClassroomOptions::brokerAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, device);
    QFETCH(QString, host);
    QFETCH(int, port);
    // The first argument stands for the program name, as in an application's own argument list,
    // and is not an option.
    const ClassroomOptions options = ClassroomOptions::parse(QStringList{"lumo-classroom"} + arguments);
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
    QCOMPARE(options.device, device);
    QCOMPARE(options.brokerHost, host);
    QCOMPARE(options.brokerPort, port);
}

void TestClassroomOptions::refusesUnusableCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("device without broker") << QStringList{"--device"};
    QTest::newRow("port not a number") << QStringList{"--broker", "arm.local:http"};
    // Ports end at 65535, so a number that parses can still be refused.
    QTest::newRow("port out of range") << QStringList{"--broker", "arm.local:70000"};
    // The port is fine but nothing stands before the colon, so there is no host to connect to.
    QTest::newRow("no host") << QStringList{"--broker", ":1883"};
    QTest::newRow("certificate without key") << QStringList{"--broker", "arm.local", "--cert", "c.pem"};
    QTest::newRow("password file without user") << QStringList{"--broker", "arm.local", "--password-file", "pw"};
    // The counterpart of the accepted self-test with --device: there the broker is left out, here
    // an outside one is named.
    QTest::newRow("self-test with a broker of its own") << QStringList{"--self-test", "--broker", "arm.local"};
    QTest::newRow("self-test with the sign-in dialog") << QStringList{"--self-test", "--sign-in"};
    QTest::newRow("screenshot without self-test") << QStringList{"--screenshot", "x.png"};
    // Zero is a well-formed number, but a class needs at least one student.
    QTest::newRow("no students") << QStringList{"--students", "0"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    // --engine in a self-test and --peer need each other: this row lacks the peer, the next lacks
    // the engine. The pair together is accepted in choosesTheNetworkedEngine_data().
    QTest::newRow("networked self-test without its peer")
        << QStringList{"--self-test", "--engine", "mqtt://127.0.0.1:1883"};
    QTest::newRow("peer without the networked self-test") << QStringList{"--self-test", "--peer", "Bo"};
    // The device, a given engine and the own server exclude one another; this row and the next two
    // cover the three pairs.
    QTest::newRow("device and networked engine") << QStringList{"--device", "--engine", "mqtt://127.0.0.1:1883"};
    QTest::newRow("device and own server") << QStringList{"--device", "--server"};
    QTest::newRow("own server and another engine") << QStringList{"--server", "--engine", "mqtt://127.0.0.1:1883"};
}

void TestClassroomOptions::asksForSignIn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("signIn");
    // A start without arguments asks for sign-in and is not an error.
    QTest::newRow("no options") << QStringList{} << true;
    QTest::newRow("asked for") << QStringList{"--sign-in", "--room", "physics"} << true;
    // The missing broker that makes --device alone an error is accepted here, since the dialog has
    // a broker field and keeps its sign-in button disabled until that holds a usable address.
    QTest::newRow("device mode, the broker left to the dialog") << QStringList{"--sign-in", "--device"} << true;
    // Giving the room is enough to skip the dialog, unless --sign-in asks for it as in the second
    // row.
    QTest::newRow("a room given") << QStringList{"--room", "physics"} << false;
}

void TestClassroomOptions::asksForSignIn()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, signIn);
    const ClassroomOptions options = ClassroomOptions::parse(QStringList{"lumo-classroom"} + arguments);
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
    QCOMPARE(options.signIn, signIn);
}

void TestClassroomOptions::refusesUnusableCommandLines()
{
    QFETCH(QStringList, arguments);
    // Only the presence of an error is tested, so its wording can change freely.
    QVERIFY(!ClassroomOptions::parse(QStringList{"lumo-classroom"} + arguments).error.isEmpty());
}

// Which engine the window's room runs on: the command line over the SDK's
// own environment variable, "loopback" naming the default.
void TestClassroomOptions::choosesTheNetworkedEngine_data()
{
    // An empty environment value means that LUMO_ENGINE is unset, and an empty engine means the
    // loopback default.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("ownServer");
    QTest::newRow("loopback by default") << QStringList{"--room", "r"} << QByteArray() << QString() << false;
    QTest::newRow("given") << QStringList{"--engine", "mqtt://127.0.0.1:1884"} << QByteArray()
                           << "mqtt://127.0.0.1:1884" << false;
    QTest::newRow("from the environment") << QStringList{"--room", "r"} << QByteArray("mqtt://10.0.0.2:1883")
                                          << "mqtt://10.0.0.2:1883" << false;
    // Both sources name an engine; the one on port 1884 from the command line must win over the
    // one on port 1883.
    QTest::newRow("command line over environment") << QStringList{"--engine", "mqtt://127.0.0.1:1884"}
                                                   << QByteArray("mqtt://10.0.0.2:1883") << "mqtt://127.0.0.1:1884"
                                                   << false;
    // The word is turned into an empty engine, so later code has a single value to test for the
    // default.
    QTest::newRow("loopback named") << QStringList{"--room", "r"} << QByteArray("loopback") << QString() << false;
    QTest::newRow("networked self-test") << QStringList{"--self-test", "--engine", "mqtt://127.0.0.1:1884", "--peer", "Bo"}
                                         << QByteArray() << "mqtt://127.0.0.1:1884" << false;
    // --server sets the environment's engine aside without an error, whereas --server with
    // --engine on the command line is refused.
    QTest::newRow("own server over the environment") << QStringList{"--server"} << QByteArray("mqtt://10.0.0.2:1883")
                                                     << QString() << true;
}

void TestClassroomOptions::choosesTheNetworkedEngine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(QString, engine);
    QFETCH(bool, ownServer);
    // parse() reads the variable, so it is set first. Removing it for the empty case keeps a value
    // from the surrounding shell out of the test.
    if (environment.isEmpty())
        qunsetenv("LUMO_ENGINE");
    else
        qputenv("LUMO_ENGINE", environment);
    const ClassroomOptions options = ClassroomOptions::parse(QStringList{"lumo-classroom"} + arguments);
    // Done before the checks because a failing one returns from the function at once, which would
    // leave the variable set for the next row.
    qunsetenv("LUMO_ENGINE");
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
    QCOMPARE(options.engine, engine);
    QCOMPARE(options.startServer, ownServer);
    // An own server counts as networked although its engine string is empty, so testing the string
    // alone would miss that case.
    QCOMPARE(options.networked(), !engine.isEmpty() || ownServer);
    QVERIFY(!options.device);
}

// Runs with a core application object only, so the test needs no display.
QTEST_GUILESS_MAIN(TestClassroomOptions)
#include "tst_classroomoptions.moc"
