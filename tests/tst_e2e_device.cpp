// Device mode end to end: lumo-console, the classroom-device simulator and a
// private broker of the selected kind, each a process of its own. The
// console must end every lesson with one clear line and the exit code of
// what happened.

#include "devicelesson.h"
#include "mqttpeer.h"
#include "testbroker.h"
#include "tst_e2e_process.h"

#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <sdkmsg.h>

#include "../tools/common/mosquittolaunch.h"

#include <QtTest>

#include <memory>

namespace {

#ifdef LUMO_CONSOLE_PATH
// Runs the console, the device simulator and a broker together and judges a lesson from outside,
// by the console's printed lines and its exit code. The order matters: init() starts a fresh
// broker, startSimulator() reads that broker's host and port and returns once the device reports
// ready, and then the test starts the console. A test may step in while the lesson runs, by
// writing to the simulator or stopping the broker. It then waits for the console to exit, reads
// the collected output and compares the exit code with the Exit values.
const QString Console = QStringLiteral(LUMO_CONSOLE_PATH);
const QString Simulator = QStringLiteral(LUMO_DEVICE_SIM_PATH);
#endif

// Exit codes of lumo-console.
enum Exit { Ok = 0, NoBroker = 3, Refused = 4, DeviceLost = 5, ClassEnded = 6, NoDevice = 7 };
} // namespace

class TestE2eDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void lessonFails_data();
    void lessonFails();
    void deviceEndsTheClass();
    void brokerStopsInTheMiddle();
    void largeClass();
    void peersTextIsPrintedEscaped();
    void lessonForUserIds_data();
    void lessonForUserIds();
    void lessonWithAnotherDevice_data();
    void lessonWithAnotherDevice();

private:
    std::unique_ptr<ChildProcess> startSimulator(const QStringList &extra);
    QStringList demoArguments(int port) const;

    // Replaced by init() for each test and data row, so retained messages, sessions or a stopped
    // broker cannot carry over into the next one.
    std::unique_ptr<TestBroker> m_broker;
};

void TestE2eDevice::initTestCase()
{
#ifndef LUMO_CONSOLE_PATH
    QSKIP("the tools are not built (LUMO_BUILD_TOOLS is off)");
#endif
    SKIP_WITHOUT_TEST_BROKER();
}

void TestE2eDevice::init()
{
    m_broker = std::make_unique<TestBroker>();
    // A failure here keeps QtTest from running the test function, so the tests use m_broker
    // without checking it again.
    QVERIFY2(m_broker->start(), qPrintable(m_broker->errorString()));
}

void TestE2eDevice::cleanup()
{
    // The test function has returned by now and its local ChildProcess objects are gone, so their
    // processes ended before the broker is let go.
    m_broker.reset();
}

// Needs a broker started by init(), and returns nullptr instead of failing the test itself,
// because QVERIFY cannot be used in a function that returns a value. Callers therefore check the
// pointer.
std::unique_ptr<ChildProcess> TestE2eDevice::startSimulator(const QStringList &extra)
{
    auto simulator = std::make_unique<ChildProcess>(Simulator);
    const QStringList arguments = QStringList{QStringLiteral("--host"), m_broker->host(), QStringLiteral("--port"),
                                              QString::number(m_broker->port()), QStringLiteral("--qos"),
                                              QString::number(TestBroker::publishQos())}
        + extra;
    // Waiting for "ready on" keeps the console from asking for a device before there is one to
    // hear it. On failure the ChildProcess is destroyed on return, which kills a simulator that
    // did start.
    if (!simulator->start(arguments) || !simulator->waitForOutput("ready on"))
        return nullptr;
    return simulator;
}

// Takes the port as a parameter because lessonFails() also points the console at a port without a
// broker. The list is returned by value, so callers append their own options with <<.
QStringList TestE2eDevice::demoArguments(int port) const
{
    return {QStringLiteral("demo"), QStringLiteral("--broker"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--qos"), QString::number(TestBroker::publishQos())};
}

void TestE2eDevice::lessonFails_data()
{
    QTest::addColumn<bool>("withSimulator");
    QTest::addColumn<QStringList>("simulatorArguments");
    QTest::addColumn<bool>("brokerUp");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");

    // The reason passed to --refuse has to reach the console's output word for word: "no teacher
    // badge" goes in at the simulator and comes out at the end of the expected line.
    QTest::newRow("refused class") << true << QStringList{QStringLiteral("--refuse"), QStringLiteral("no teacher badge")}
                                   << true << int(Refused)
                                   << QByteArray("the device refused to start the class: no teacher badge");
    QTest::newRow("no device on the broker") << false << QStringList() << true << int(NoDevice)
                                             << QByteArray("waiting for a classroom device to answer");
    // The expected text stops after the colon because the port differs from run to run. The
    // address matches the one demoArguments() puts in.
    QTest::newRow("no broker") << false << QStringList() << false << int(NoBroker)
                               << QByteArray("connection refused: nothing listens at 127.0.0.1:");
}

void TestE2eDevice::lessonFails()
{
    QFETCH(bool, withSimulator);
    QFETCH(QStringList, simulatorArguments);
    QFETCH(bool, brokerUp);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);

    std::unique_ptr<ChildProcess> simulator;
    if (withSimulator) {
        simulator = startSimulator(simulatorArguments);
        QVERIFY(simulator);
    }
    // Created for every row though only the row with brokerUp false uses its port. As a local of
    // the test it stays in scope until the console has exited.
    const MosquittoLaunch::RefusingPort noBroker;
    const int port = brokerUp ? m_broker->port() : noBroker.port();
    QVERIFY(port != 0);

    ChildProcess console(Console);
    // With no device on the broker nothing ever answers, so the console's own limit has to end the
    // wait. It must do so well within the 60 s that waitForExit() allows.
    QVERIFY(console.start(demoArguments(port) << QStringLiteral("--timeout") << QStringLiteral("2000")));
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == exitCode, tail(output).constData());
    QVERIFY2(output.contains(line), tail(output).constData());
    // The printed code is checked against the process's real one, so the two cannot drift apart.
    // The row without a device, for example, needs "result: FAILED (exit code 7)" and an exit with
    // 7.
    QVERIFY(outputLine(output, "result:").startsWith("result: FAILED (exit code " + QByteArray::number(exitCode) + ")"));
}

void TestE2eDevice::deviceEndsTheClass()
{
    auto simulator = startSimulator({});
    QVERIFY(simulator);
    ChildProcess console(Console);
    // Paced, so that the lesson is still going when the device ends it.
    QVERIFY(console.start(demoArguments(m_broker->port()) << QStringLiteral("--pace") << QStringLiteral("500")));
    // The class must be running before the simulator is told to end it, otherwise there would be
    // nothing to end and the console would finish its lesson normally.
    QVERIFY(console.waitForOutput("the device started the class"));
    // The simulator takes commands on its standard input, one per line. The words after "end" are
    // the reason that the console must print below.
    simulator->write("end fire drill\n");

    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == ClassEnded, tail(output).constData());
    QVERIFY(output.contains("the device ended the class: fire drill"));
    // Ending the class also empties the roster, which shows as a line for a student going out.
    QVERIFY(output.contains("out: Ben (student-1)"));
}

void TestE2eDevice::brokerStopsInTheMiddle()
{
    auto simulator = startSimulator({});
    QVERIFY(simulator);
    ChildProcess console(Console);
    QVERIFY(console.start(demoArguments(m_broker->port()) << QStringLiteral("--pace") << QStringLiteral("500")));
    QVERIFY(console.waitForOutput("the device started the class"));
    // Cuts off the console and the simulator at once, while both are connected and the paced
    // lesson still has steps to go.
    m_broker->stop();

    // A clean end: no crash, the lost device named, its exit code.
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    // DeviceLost is 5, the same number that the result line below has to show.
    QVERIFY2(console.exitCode() == DeviceLost, tail(output).constData());
    QVERIFY(output.contains("lost the classroom device: the broker connection ended"));
    QVERIFY(output.contains("result: FAILED (exit code 5)"));
    // The simulator notices too.
    QVERIFY(simulator->waitForExit());
    // waitForExit() has already gathered the last output. It returns true just for a normal exit,
    // so a simulator that crashed on losing the broker would have failed before this line.
    QVERIFY(simulator->output().contains("lost the broker connection"));
}

void TestE2eDevice::largeClass()
{
    auto simulator = startSimulator({QStringLiteral("--students"), QStringLiteral("30")});
    QVERIFY(simulator);
    ChildProcess console(Console);
    QVERIFY(console.start(demoArguments(m_broker->port())));
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == Ok, tail(output).constData());
    // Five names are printed and the rest counted: 30 students less 5 makes 25 more.
    QVERIFY(output.contains("user    list of 30: Ben, Chloe, Dev, Elif, Femi and 25 more"));
    // The teacher counts here too, so the room holds 31. She takes one of the five printed places,
    // which leaves four students named and 26 more.
    QVERIFY(outputLine(output, "roster").contains("31 in the room: Ada Lovelace, Ben, Chloe, Dev, Elif and 26 more"));
    QVERIFY(output.contains("result: PASS"));
}

// A chat whose text and sender name would clear the screen, retitle the
// terminal and forge a timeline line, sent by another client of the broker.
void TestE2eDevice::peersTextIsPrintedEscaped()
{
    const auto simulator = startSimulator({});
    QVERIFY(simulator);
    ChildProcess console(Console);
    // The shell reads its commands from standard input and stays in the room until told to quit,
    // which leaves time for another client to send something.
    QVERIFY(console.start({QStringLiteral("shell"), QStringLiteral("--broker"),
                           QStringLiteral("%1:%2").arg(m_broker->host()).arg(m_broker->port()), QStringLiteral("--qos"),
                           QString::number(TestBroker::publishQos())}));
    console.write("connect\nlogin\nfind\njoin\n");
    // The chat is published only after the console is in the room; sent earlier, it could arrive
    // before the console listens on its topic.
    QVERIFY2(console.waitForOutput("ok      in room"), tail(console.output()).constData());

    Sdk::Msg msg(QStringLiteral("eve"), QString(), 1,
                 QStringLiteral("\x1b[2J\x1b]0;owned\x07hi\n  99.999  login   logged out"));
    // The name carries an escape sequence of its own, since the console prints it apart from the
    // text and has to escape both.
    msg.setSenderName(QStringLiteral("Eve\x1b[31m"));
    MqttPeer intruder;
    QVERIFY(intruder.connectToBroker(m_broker->host(), m_broker->port()));
    // Goes straight to the signal topic of teacher-1, the id this console runs under without
    // --user. The room in the envelope is not the console's room, yet the chat is still expected
    // in the output.
    QVERIFY(intruder.publish(LumoMqtt::Topics::userTopic(LumoMqtt::Topics::UserTopic::Signal,
                                                         QStringLiteral("teacher-1")),
                             DeviceLesson::armEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                                                       {{"roomid", "elsewhere"},
                                                        {"msg", QString::fromUtf8(msg.toJson())}}),
                             1));
    // Without the await, the console could run quit before the chat arrives, and the checks below
    // would find no line to look at.
    console.write("await chat eve\nquit\n");
    console.closeInput();
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == Ok, tail(output).constData());
    // The doubled backslashes stand for a printed backslash: the ESC byte must appear as the four
    // characters \x1b, and the line break as \n.
    QVERIFY2(output.contains("from Eve\\x1b[31m: \"\\x1b[2J\\x1b]0;owned\\x07hi\\n  99.999  login   logged out\""),
             tail(output).constData());
    QVERIFY(!output.contains('\x1b'));
    QVERIFY(!output.contains('\x07'));
    // The escaped text does contain "  99.999", but after a backslash and the letter n. A match
    // here would mean that a real line break got through and the forged line stands on its own.
    QVERIFY(!output.contains("\n  99.999"));
}

// The user id names the per-user topics; a broker that rewrites topic
// names ('.' to '/', '*' to '+' on RabbitMQ) must not cut the user off.
void TestE2eDevice::lessonForUserIds_data()
{
    QTest::addColumn<QString>("userId");
    // With '.' turned into '/', ada.lovelace would become two topic levels, ada and lovelace.
    QTest::newRow("dots") << QStringLiteral("ada.lovelace");
    QTest::newRow("spaces and non-ASCII letters") << QStringLiteral("Zoë Ångström");
    // Holds both rewritten characters, a star in the middle of a word and a dot.
    QTest::newRow("star inside a word") << QStringLiteral("st*r.teacher");
}

void TestE2eDevice::lessonForUserIds()
{
    QFETCH(QString, userId);

    auto simulator = startSimulator({});
    QVERIFY(simulator);
    ChildProcess console(Console);
    QVERIFY(console.start(demoArguments(m_broker->port()) << QStringLiteral("--user") << userId));
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == Ok, tail(output).constData());
    QVERIFY(output.contains("14 of 14 passed"));
    QVERIFY(output.contains("result: PASS"));
}

void TestE2eDevice::lessonWithAnotherDevice_data()
{
    QTest::addColumn<QStringList>("simulatorArguments");
    QTest::addColumn<QByteArray>("roster");
    QTest::addColumn<QByteArray>("whiteboard");
    // The device sends no number here, so the console has to reach 4 from the roster and say that
    // it did.
    QTest::newRow("no count") << QStringList{QStringLiteral("--count"), QStringLiteral("none")}
                              << QByteArray("4 in the room: Ada Lovelace, Ben, Chloe, Dev (the device sends no count)")
                              << QByteArray("1 stroke sent, 1 received");
    // The expected line is the same as for a device that counts the whole room: the teacher must
    // still be included.
    QTest::newRow("students counted") << QStringList{QStringLiteral("--count"), QStringLiteral("students")}
                                      << QByteArray("4 in the room: Ada Lovelace, Ben, Chloe, Dev")
                                      << QByteArray("1 stroke sent, 1 received");
    // A stroke that never comes back is not a failure: the line reads 0 received while the lesson
    // still passes 14 of 14.
    QTest::newRow("no echo of the author's stroke")
        << QStringList{QStringLiteral("--no-self-echo")} << QByteArray("4 in the room: Ada Lovelace, Ben, Chloe, Dev")
        << QByteArray("1 stroke sent, 0 received");
}

// Devices differ in what they count and echo; the lesson runs with each.
void TestE2eDevice::lessonWithAnotherDevice()
{
    QFETCH(QStringList, simulatorArguments);
    QFETCH(QByteArray, roster);
    QFETCH(QByteArray, whiteboard);
    auto simulator = startSimulator(simulatorArguments);
    QVERIFY(simulator);
    ChildProcess console(Console);
    QVERIFY(console.start(demoArguments(m_broker->port())));
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == Ok, tail(output).constData());
    QVERIFY(output.contains("14 of 14 passed"));
    QVERIFY2(output.contains(roster), tail(output).constData()); // the step's line
    // Looks at the first line starting with "whiteboard", so the same words elsewhere in the
    // output cannot satisfy the check.
    QVERIFY2(outputLine(output, "whiteboard").contains(whiteboard), outputLine(output, "whiteboard").constData());
}

QTEST_GUILESS_MAIN(TestE2eDevice)
#include "tst_e2e_device.moc"
