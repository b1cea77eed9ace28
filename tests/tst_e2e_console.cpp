// lumo-console as a newcomer runs it: the demos to the end, and scripted
// shell sessions, each a separate process checked by its output and exit
// code.

#include "mosquittobroker.h"
#include "tst_e2e_process.h"

#include "loopbackserver.h"

#include "../tools/common/mosquittolaunch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

namespace {

#ifdef LUMO_CONSOLE_PATH
// Runs the console program as a child process and judges it from outside, by its exit code and
// printed text. The demo and command-line tests pass arguments; the shell tests add a script,
// through standard input or a file. A run is waited for to its exit before its output is read, so
// the checks see the whole of it. The exit codes are told apart: 0 for success, 1 for a failed
// shell command, 3 for a failed broker search and 64 for a bad command line. Runs that need a real
// broker are skipped where mosquitto is not found.
const QString Console = QStringLiteral(LUMO_CONSOLE_PATH);
#endif

// An empty path means that no mosquitto program was found.
bool hasMosquitto()
{
    return !MosquittoBroker::executable().isEmpty();
}

// Answers whatever connects with bytes that are no MQTT packet (the
// reserved type 0), as a server of another protocol on the broker's port
// would.
void serveJunk(LoopbackServer &server, int client)
{
    char request[256];
    // Waits for the client's first bytes before answering. If none come, or the client has closed,
    // nothing is sent. The reply is built with an explicit length because a zero byte would
    // otherwise end the string at once.
    if (server.waitReadable(client) && ::recv(client, request, sizeof request, 0) > 0)
        server.send(client, QByteArray("\x00\x00", 2));
}

} // namespace

// Each row starts a child process of its own and leaves nothing for the next, so a single row can
// be run by name.
class TestE2eConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void demo_data();
    void demo();
    void shellFromInput_data();
    void shellFromInput();
    void shellStopsAtTheFirstFailure();
    void rejectsABadCommandLine_data();
    void rejectsABadCommandLine();
    void failedSearchNamesTheCause_data();
    void failedSearchNamesTheCause();
};

void TestE2eConsole::initTestCase()
{
#ifndef LUMO_CONSOLE_PATH
    QSKIP("the tools are not built (LUMO_BUILD_TOOLS is off)");
#endif
}

void TestE2eConsole::demo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("media");
    // An empty list checks no order at all; the summary checks in demo() still apply.
    QTest::addColumn<QByteArrayList>("timeline"); // lines the timeline must show, in this order
    QTest::newRow("engine") << QStringList{QStringLiteral("demo")} << QByteArray("13 of 13 passed")
                            << QByteArray("fps from each of 3 students") << QByteArrayList();
    QTest::newRow("device") << QStringList{QStringLiteral("demo"), QStringLiteral("--device")}
                            << QByteArray("14 of 14 passed") << QByteArray("local preview") << QByteArrayList();
    // The expected lines stop at the colon because the service's port is not known beforehand.
    QTest::newRow("networked engine")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--engine"), QStringLiteral("net")}
        << QByteArray("12 of 12 passed") << QByteArray("none (the networked engine carries no media)")
        << QByteArrayList{"started a private classroom service (lumo-server) at mqtt://127.0.0.1:",
                          "networked engine, classroom service at mqtt://127.0.0.1:"};
    // Picked here so that the same number goes into the arguments and into the line expected of
    // the broker.
    const QString port = QString::number(MosquittoLaunch::freeLoopbackPort());
    QTest::newRow("device, private broker on a given port")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--device"), QStringLiteral("--port"), port}
        << QByteArray("14 of 14 passed") << QByteArray("local preview")
        << QByteArrayList{"started a private broker on 127.0.0.1:" + port.toLatin1()};
    // One step more than the plain device demo, 15 against 14. The lines follow the break from the
    // broker's end to the recovery, and step 10 after them shows that the lesson itself continued.
    QTest::newRow("device, broker restarted")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--device"), QStringLiteral("--reconnect"),
                       QStringLiteral("--restart-broker")}
        << QByteArray("15 of 15 passed") << QByteArray("local preview")
        << QByteArrayList{"killing the private broker", "device room demo-room_video ended: no broker connection",
                          "the broker connection broke", "broker connected",
                          "device room demo-room_video recovered, the class goes on",
                          "ok      the class in demo-room_video went on", "[10] Ask a quiz question by RPC"};
}

void TestE2eConsole::demo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, media);
    QFETCH(QByteArrayList, timeline);
    // Device mode and the networked engine both need a broker; the plain engine row runs without
    // mosquitto.
    if ((arguments.contains(QStringLiteral("--device")) || arguments.contains(QStringLiteral("net")))
        && !hasMosquitto())
        QSKIP("mosquitto is not installed");

    ChildProcess console(Console);
    QVERIFY(console.start(arguments));
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    // Checked before the summary lines, so that a failed run reports the end of its output and not
    // merely a missing line.
    QVERIFY2(console.exitCode() == 0, tail(output).constData());
    QVERIFY(output.contains("result: PASS"));
    QVERIFY(outputLine(output, "steps").contains(steps));
    // Four are the teacher and the three students.
    QVERIFY(outputLine(output, "roster").contains("4 in the room: Ada Lovelace, Ben, Chloe, Dev"));
    QVERIFY(outputLine(output, "chat").contains("2 sent, 2 received"));
    QVERIFY(outputLine(output, "rpc").contains("1 sent, 1 delivered to the subscriber"));
    QVERIFY(outputLine(output, "whiteboard").contains("1 stroke sent, 1 received"));
    QVERIFY(outputLine(output, "media").contains(media));
    QVERIFY(outputLine(output, "history").contains("2 messages"));
    int from = 0;
    for (const QByteArray &line : timeline) {
        // The search starts from the place of the previous match, which enforces the order. It
        // does not step past that match, so neighbouring entries have to differ, or one printed
        // line would satisfy both. A line not found gives -1 and fails at once.
        from = output.indexOf(line, from);
        QVERIFY2(from >= 0, line.constData());
    }
    // The SDK's own debug log stays off by default.
    QVERIFY(!output.contains("jjjjjjjjjjjoinRoom"));
}

// The two rows also cover both ways of feeding a script, so neither way is tried in both modes.
void TestE2eConsole::shellFromInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("engine, standard input") << QStringList{QStringLiteral("shell")} << false;
    QTest::newRow("device, script file") << QStringList{QStringLiteral("shell"), QStringLiteral("--device")} << true;
}

void TestE2eConsole::shellFromInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromFile);
    const bool device = arguments.contains(QStringLiteral("--device"));
    if (device && !hasMosquitto())
        QSKIP("mosquitto is not installed");

    QByteArray script = "# a short lesson\nconnect\nlogin\n";
    // Device mode has to search for the broker between login and join; in engine mode the script
    // goes straight on to join.
    if (device)
        script += "find\n";
    // The await lines hold the script until the answer has come. Without them the shell could
    // reach quit before the lines expected below are printed. The last line stands after quit to
    // show that it is not run.
    script += "join\n"
              "await roster 4\n"
              "who\n"
              "say hello class\n"
              "await chat student-1\n"
              "tell student-2 are you there?\n"
              "await chat student-2\n"
              "rpc student-1 42 {\"question\": \"2+2\"}\n"
              "await rpc student-1\n"
              "board circle 50,50 r 20\n"
              "await paint\n"
              "history chat room\n"
              "leave\n"
              "logout\n"
              "quit\n"
              "say not run after quit\n";
    // Lives to the end of the function, so the script file is still there while the child process
    // reads it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (fromFile) {
        QFile file(dir.filePath(QStringLiteral("lesson.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        // Closing writes out what is buffered, so the child finds the complete script.
        file.close();
        arguments << QStringLiteral("--script") << file.fileName();
    }

    ChildProcess console(Console);
    QVERIFY(console.start(arguments));
    if (!fromFile) {
        console.write(script);
        // Ends the child's input, as the end of a file would.
        console.closeInput();
    }
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QVERIFY2(console.exitCode() == 0, tail(output).constData());
    QVERIFY(output.contains("* Ada Lovelace (teacher-1)"));
    QVERIFY(output.contains("Chloe (student-2)"));
    QVERIFY(output.contains("ok      4 in the room"));
    // Ben is student-1 and quotes the text he was sent, so this proves the way there as well as
    // the way back.
    QVERIFY(output.contains("room chat from Ben: \"Ben here, I heard 'hello class'\""));
    QVERIFY(output.contains("private chat from Chloe: \"Got it: are you there?\""));
    QVERIFY(output.contains("delivered type 42 from Ben"));
    // The two entries are "hello class" and Ben's answer. The private messages to and from Chloe
    // are not counted in the room's history.
    QVERIFY(output.contains("room chat history of demo-room_video: 2 entries"));
    QVERIFY(output.contains("logged out"));
    QVERIFY(!output.contains("not run after quit"));
}

// The failure is an unknown word between two good commands, so the run shows that connect was
// accepted and login was not reached. It runs in engine mode and needs no broker.
void TestE2eConsole::shellStopsAtTheFirstFailure()
{
    ChildProcess console(Console);
    QVERIFY(console.start({QStringLiteral("shell")}));
    console.write("connect\nfly to the moon\nlogin\n");
    console.closeInput();
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    QCOMPARE(console.exitCode(), 1);
    QVERIFY(output.contains("unknown command fly"));
    // Means something only as long as the shell echoes commands after "> "; a change of that
    // prompt has to be made here too.
    QVERIFY(!output.contains("> login"));
}

// Apart from the fault it names, each row is well formed, so the message can be tied to one cause.
// Rows with --device need no mosquitto, since the arguments are to be refused before a broker
// matters.
void TestE2eConsole::rejectsABadCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("dance")} << QByteArray("unknown command dance");
    QTest::newRow("broker restart without reconnection")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--device"), QStringLiteral("--restart-broker")}
        << QByteArray("--restart-broker needs demo --device --reconnect");
    // Zero is the value just below the accepted range.
    QTest::newRow("port out of range")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--device"), QStringLiteral("--port"), QStringLiteral("0")}
        << QByteArray("--port needs a TCP port, 1 to 65535");
    // 1883 is a valid port; what is refused is giving one without a broker to use it.
    QTest::newRow("port in engine mode")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--port"), QStringLiteral("1883")}
        << QByteArray("--port needs --device or --broker");
    QTest::newRow("unknown engine")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--engine"), QStringLiteral("closed")}
        << QByteArray("--engine needs loopback or net");
    QTest::newRow("networked engine in device mode")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--engine"), QStringLiteral("net"),
                       QStringLiteral("--device")}
        << QByteArray("--engine net is engine mode");
    // The broker address already holds a port, so a second one is refused rather than one of them
    // silently winning.
    QTest::newRow("port given twice")
        << QStringList{QStringLiteral("demo"), QStringLiteral("--broker"), QStringLiteral("127.0.0.1:1883"),
                       QStringLiteral("--port"), QStringLiteral("1884")}
        << QByteArray("give the port once");
}

void TestE2eConsole::rejectsABadCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    ChildProcess console(Console);
    QVERIFY(console.start(arguments));
    QVERIFY(console.waitForExit());
    // 64 keeps a usage mistake apart from the 1 and 3 of runs that did start.
    QCOMPARE(console.exitCode(), 64);
    QVERIFY(console.output().contains(message));
}

void TestE2eConsole::failedSearchNamesTheCause_data()
{
    QTest::addColumn<QString>("broker");
    QTest::newRow("nothing listens") << QStringLiteral("closed");
    QTest::newRow("credentials refused") << QStringLiteral("locked");
    QTest::newRow("protocol violation") << QStringLiteral("junk");
}

// Each failure used to read "no MQTT broker".
void TestE2eConsole::failedSearchNamesTheCause()
{
    QFETCH(QString, broker);
    // Only the locked row needs a real mosquitto; the other two are played by a refusing port and
    // a small server.
    if (broker == QLatin1String("locked") && MosquittoBroker::passwordToolExecutable().isEmpty())
        QSKIP("mosquitto is not installed");
    MosquittoLaunch::RefusingPort closed;
    LoopbackServer junk(serveJunk);
    // Refuses clients that give no user name. It is merely set up here and starts in its own
    // branch below, so the other rows run without mosquitto.
    MosquittoBroker locked({ QStringLiteral("allow_anonymous false") });
    int port = closed.port();
    // The closed port is the default; the branches below replace both port and text for the other
    // rows.
    QByteArray expected = "connection refused: nothing listens at 127.0.0.1:";
    if (broker == QLatin1String("junk")) {
        port = junk.port();
        expected = "not an MQTT broker at 127.0.0.1:";
    } else if (broker == QLatin1String("locked")) {
        QVERIFY2(locked.start(), qPrintable(locked.errorString()));
        port = locked.port();
        expected = "the broker at 127.0.0.1:";
    }
    // Zero means that no port was obtained, and the search would then fail for a reason other than
    // the one under test.
    QVERIFY(port != 0);

    ChildProcess console(Console);
    QVERIFY(console.start({ QStringLiteral("shell"), QStringLiteral("--broker"),
                            QStringLiteral("127.0.0.1:%1").arg(port) }));
    // In this engine-mode shell connect and login succeed without the broker, so find is the
    // command that fails.
    console.write("connect\nlogin\nfind\n");
    console.closeInput();
    QVERIFY(console.waitForExit());
    const QByteArray output = console.output();
    // A failed search ends with 3, not with the 1 of an unknown command, so a script can tell them
    // apart.
    QCOMPARE(console.exitCode(), 3);
    QVERIFY2(output.contains("FAILED  " + expected + QByteArray::number(port)), tail(output).constData());
    // The text expected above names just the address for this row, so the cause is checked
    // separately.
    if (broker == QLatin1String("locked"))
        QVERIFY2(output.contains("requires credentials and none were given"), tail(output).constData());
}

QTEST_GUILESS_MAIN(TestE2eConsole)
#include "tst_e2e_console.moc"
