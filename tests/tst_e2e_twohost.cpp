// A lesson across hosts: network namespaces on one bridge stand for three
// machines. The broker and lumo-classroomd run on one, a lumo-console on
// each of the other two, both on the networked engine (LUMO_ENGINE). Login,
// a conflicting third login, room, roster, chat both ways, RPC, board,
// history, deletion, the service killed and restarted mid-lesson (the
// consoles see the loss and recover) and an abnormal departure (a console
// killed). Where Janus is installed and the engine carries media, Janus
// runs on the service's host too, and each console receives the other's
// video and audio; Janus is killed and started again mid-lesson, and both
// consoles publish, play and receive again by themselves.
// Needs root and iproute2; skipped otherwise.

#include "tst_e2e_process.h"

#include "../tools/common/januslaunch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString Subnet = QStringLiteral("10.231.23.");
const QString ServiceHost = Subnet + QStringLiteral("1");
constexpr int JanusPort = 8088;

bool ip(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Three hosts and the bridge between them, removed again on destruction.
class TestNetwork
{
public:
    TestNetwork()
    {
        const QString suffix = QString::number(::getpid());
        m_switch = QStringLiteral("lumo-sw-") + suffix;
        m_hosts << QStringLiteral("lumo-srv-") + suffix << QStringLiteral("lumo-a-") + suffix
                << QStringLiteral("lumo-b-") + suffix;
    }
    ~TestNetwork()
    {
        for (const QString &ns : m_hosts + QStringList{m_switch})
            ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
    }

    bool build()
    {
        if (!ip({QStringLiteral("netns"), QStringLiteral("add"), m_switch})
            || !ip({QStringLiteral("-n"), m_switch, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("br0"),
                    QStringLiteral("type"), QStringLiteral("bridge")})
            || !ip({QStringLiteral("-n"), m_switch, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("br0"),
                    QStringLiteral("up")}))
            return false;
        for (int i = 0; i < m_hosts.size(); ++i) {
            const QString ns = m_hosts.at(i);
            const QString port = QStringLiteral("p%1").arg(i);
            if (!ip({QStringLiteral("netns"), QStringLiteral("add"), ns})
                || !ip({QStringLiteral("-n"), m_switch, QStringLiteral("link"), QStringLiteral("add"), port,
                        QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                        QStringLiteral("eth0"), QStringLiteral("netns"), ns})
                || !ip({QStringLiteral("-n"), m_switch, QStringLiteral("link"), QStringLiteral("set"), port,
                        QStringLiteral("master"), QStringLiteral("br0"), QStringLiteral("up")})
                || !ip({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"),
                        Subnet + QString::number(i + 1) + QStringLiteral("/24"), QStringLiteral("dev"),
                        QStringLiteral("eth0")})
                || !ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"),
                        QStringLiteral("up")})
                || !ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                        QStringLiteral("up")}))
                return false;
        }
        return true;
    }

    QString host(int index) const { return m_hosts.at(index); }

private:
    QString m_switch;
    QStringList m_hosts;
};

// A program run on one of the hosts, with the environment given.
QStringList onHost(const QString &ns, const QStringList &environment, const QString &program,
                   const QStringList &arguments)
{
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("env")} + environment
        + QStringList{program} + arguments;
}

} // namespace

class TestE2eTwoHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lessonAcrossHosts();

private:
    bool startService();
    bool startJanus();
    void janusRestartsMidLesson(ChildProcess &teacher, ChildProcess &student);

    TestNetwork m_network;
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_broker;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_janus; // where Janus is installed
};

void TestE2eTwoHost::initTestCase()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        QSKIP("network namespaces need root and iproute2");
    const QString mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    if (mosquitto.isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY(m_network.build());

    QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("listener 1883 %1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n"
                                "user root\n").arg(ServiceHost).toUtf8());
    config.close();
    m_broker = std::make_unique<ChildProcess>(QStringLiteral("ip"));
    QVERIFY(m_broker->start(onHost(m_network.host(0), {}, mosquitto, {QStringLiteral("-c"), config.fileName()})));
    QVERIFY2(m_broker->waitForOutput("mosquitto version", 10000), tail(m_broker->output()).constData());
    QTest::qWait(200);
    QVERIFY(startJanus());
    QVERIFY(startService());
}

// Janus on the service's host, its API on that host's loopback, its media
// on the host's address; the service finds it once it serves.
bool TestE2eTwoHost::startJanus()
{
#ifdef LUMO_NET_MEDIA_BUILT
    constexpr bool engineHasMedia = true;
#else
    constexpr bool engineHasMedia = false;
#endif
    if (!engineHasMedia || JanusLaunch::executable().isEmpty() || JanusLaunch::moduleDirectory().isEmpty())
        return true;
    JanusLaunch::Options options;
    options.httpPort = JanusPort;
    options.rtpLow = 20000;
    options.rtpHigh = 20099;
    options.iceAddress = ServiceHost;
    const QString dir = m_dir.filePath(QStringLiteral("janus"));
    QString error;
    if (!JanusLaunch::writeConfig(dir, options, &error)) {
        qWarning() << error;
        return false;
    }
    m_janus = std::make_unique<ChildProcess>(QStringLiteral("ip"));
    return m_janus->start(onHost(m_network.host(0), {}, JanusLaunch::executable(), JanusLaunch::arguments(dir)));
}

bool TestE2eTwoHost::startService()
{
    m_service = std::make_unique<ChildProcess>(QStringLiteral("ip"));
    return m_service->start(onHost(m_network.host(0), {"QT_LOGGING_RULES=lumo.classroom.info=true"}, QStringLiteral(LUMO_CLASSROOMD_PATH),
                                   QStringList{QStringLiteral("--broker-host"), ServiceHost,
                                               QStringLiteral("--broker-port"), QStringLiteral("1883"),
                                               QStringLiteral("--database"),
                                               m_dir.filePath(QStringLiteral("classroom.db"))}
                                       + (m_janus ? QStringList{QStringLiteral("--janus"), JanusLaunch::apiUrl(JanusPort)}
                                                  : QStringList())))
        && m_service->waitForOutput("lumo-classroomd ready", 15000);
}

namespace {

// The video frames a console has counted by its last "await media".
int videoFramesCounted(const QByteArray &output)
{
    static const QRegularExpression counted(QStringLiteral("(\\d+) video and \\d+ audio frames from the room"));
    int frames = 0;
    for (auto match = counted.globalMatch(QString::fromUtf8(output)); match.hasNext();)
        frames = match.next().captured(1).toInt();
    return frames;
}

} // namespace

// Janus killed as a crash would: each console is told its publication and
// its play failed and tries again; once Janus serves again (the service
// makes its rooms anew) both publish and play again and receive new frames,
// within a few of the engine's one-second retries.
void TestE2eTwoHost::janusRestartsMidLesson(ChildProcess &teacher, ChildProcess &student)
{
    constexpr int RecoveryMs = 15000;
    m_janus.reset();
    const QByteArray again = "publish stream 0 in maths_video again";
    QVERIFY2(teacher.waitForOutput(again, 10000), tail(teacher.output()).constData());
    QVERIFY2(student.waitForOutput(again, 10000), tail(student.output()).constData());
    QElapsedTimer recovery;
    recovery.start();
    QVERIFY(startJanus());
    QVERIFY2(teacher.waitForOutput("play stream 0 of Bo ok", RecoveryMs, 2), tail(teacher.output()).constData());
    QVERIFY2(student.waitForOutput("play stream 0 of Ada ok", RecoveryMs, 2), tail(student.output()).constData());
    qInfo("both consoles play again %lld ms after Janus was started again", recovery.elapsed());
    for (ChildProcess *console : {&teacher, &student}) {
        console->write(QByteArray("await media ") + QByteArray::number(videoFramesCounted(console->output()) + 15)
                       + "\n");
        QVERIFY2(console->waitForOutput("audio frames from the room", RecoveryMs, 2), tail(console->output()).constData());
    }
}

void TestE2eTwoHost::lessonAcrossHosts()
{
    const QStringList engine{QStringLiteral("LUMO_ENGINE=mqtt://%1:1883").arg(ServiceHost)};
    const auto console = [&](int host) {
        auto process = std::make_unique<ChildProcess>(QStringLiteral("ip"));
        process->start(onHost(m_network.host(host), engine, QStringLiteral(LUMO_CONSOLE_PATH), {QStringLiteral("shell")}));
        return process;
    };
    auto teacher = console(1);
    auto student = console(2);
    teacher->write("connect\nlogin t1 Ada\njoin maths\n");
    student->write("connect\nlogin s1 Bo\njoin maths\n");
    QVERIFY2(teacher->waitForOutput("join maths_video ok"), tail(teacher->output()).constData());
    QVERIFY2(student->waitForOutput("join maths_video ok"), tail(student->output()).constData());
    teacher->write("await roster 2\nwho\n");
    QVERIFY2(teacher->waitForOutput("Bo (s1)"), tail(teacher->output()).constData());

    // Each console plays the other's stream and receives its video and audio.
    if (m_janus) {
        QVERIFY2(teacher->waitForOutput("play stream 0 of Bo ok"), tail(teacher->output()).constData());
        QVERIFY2(student->waitForOutput("play stream 0 of Ada ok"), tail(student->output()).constData());
        teacher->write("await media 30\n");
        student->write("await media 30\n");
        QVERIFY2(teacher->waitForOutput("audio frames from the room"), tail(teacher->output()).constData());
        QVERIFY2(student->waitForOutput("audio frames from the room"), tail(student->output()).constData());
        janusRestartsMidLesson(*teacher, *student);
    }

    // Chat both ways, an RPC, the board.
    teacher->write("say hello from the teacher\n");
    QVERIFY2(student->waitForOutput("room chat from Ada: \"hello from the teacher\""), tail(student->output()).constData());
    student->write("say hello from the student\n");
    QVERIFY2(teacher->waitForOutput("room chat from Bo: \"hello from the student\""), tail(teacher->output()).constData());
    // The teacher's console takes RPCs of a type once it has sent one: the
    // student answers after the chat that follows the teacher's RPC.
    teacher->write("rpc room 7 {\"asked\":true}\nsay answer me\n");
    QVERIFY2(student->waitForOutput("room chat from Ada: \"answer me\""), tail(student->output()).constData());
    student->write("rpc t1 7 {\"hand\":true}\n");
    QVERIFY2(teacher->waitForOutput("delivered type 7 from"), tail(teacher->output()).constData());
    teacher->write("board circle 10,10 r 5\n");
    student->write("await paint\n");
    QVERIFY2(student->waitForOutput("whiteboard from"), tail(student->output()).constData());
    teacher->write("history chat room\n");
    QVERIFY2(teacher->waitForOutput("room chat history of maths_video: 3 entries"), tail(teacher->output()).constData());

    // The service is killed mid-lesson and started again on the same
    // database: both consoles see the loss, log in and join again by
    // themselves, chat again, and the stored chat is still there.
    m_service.reset();
    QVERIFY2(teacher->waitForOutput("disconnected: 3"), tail(teacher->output()).constData());
    QVERIFY2(student->waitForOutput("disconnected: 3"), tail(student->output()).constData());
    // Said during the loss: sent once the teacher is back in the room.
    const int sentBefore = teacher->output().count("ok      sent as");
    teacher->write("say said while the service was down\n");
    QVERIFY(startService());
    QVERIFY2(teacher->waitForOutput("join maths_video ok", 15000, 2), tail(teacher->output()).constData());
    QVERIFY2(student->waitForOutput("join maths_video ok", 15000, 2), tail(student->output()).constData());
    QVERIFY2(teacher->waitForOutput("ok      sent as", 15000, sentBefore + 1), tail(teacher->output()).constData());
    teacher->write("say back after the restart\n");
    QVERIFY2(student->waitForOutput("room chat from Ada: \"back after the restart\""),
             tail(student->output()).constData());
    student->write("say the student too\n");
    QVERIFY2(teacher->waitForOutput("room chat from Bo: \"the student too\""), tail(teacher->output()).constData());
    teacher->write("history chat room\n");
    QVERIFY2(teacher->waitForOutput("room chat history of maths_video: 6 entries"), tail(teacher->output()).constData());

    // A third login of the student's user displaces the student's.
    auto rival = console(2);
    rival->write("connect\nlogin s1 Bo\njoin maths\n");
    QVERIFY2(student->waitForOutput("logged in elsewhere; this login was displaced"),
             tail(student->output()).constData());
    QVERIFY2(rival->waitForOutput("join maths_video ok"), tail(rival->output()).constData());
    QVERIFY2(teacher->waitForOutput("in: Bo (s1)"), tail(teacher->output()).constData());

    // The rival's console is killed: the teacher sees an abnormal departure.
    rival.reset();
    QVERIFY2(teacher->waitForOutput("lost: Bo (s1)", 10000), tail(teacher->output()).constData());

    // The stored chat and both kinds of stored RPC, deleted.
    teacher->write("history chat room\nhistory rpc room\nhistory rpc s1\n");
    QVERIFY2(teacher->waitForOutput("room chat history of maths_video: 6 entries", 30000, 2),
             tail(teacher->output()).constData());
    QVERIFY2(teacher->waitForOutput("room rpc history of maths_video: 1 entries"), tail(teacher->output()).constData());
    QVERIFY2(teacher->waitForOutput("private rpc history: 1 entries"), tail(teacher->output()).constData());
    teacher->write("delete chat room\ndelete rpc room 7\ndelete rpc mine 7\n"
                   "history chat room\nhistory rpc room\nhistory rpc s1\n");
    QVERIFY2(teacher->waitForOutput("history deletion: code 0, 6 deleted"), tail(teacher->output()).constData());
    QVERIFY2(teacher->waitForOutput("room chat history of maths_video: 0 entries"), tail(teacher->output()).constData());
    QVERIFY2(teacher->waitForOutput("room rpc history of maths_video: 0 entries"), tail(teacher->output()).constData());
    QVERIFY2(teacher->waitForOutput("private rpc history: 0 entries"), tail(teacher->output()).constData());

    teacher->write("leave\nlogout\nquit\n");
    teacher->closeInput();
    QVERIFY(teacher->waitForExit());
    QCOMPARE(teacher->exitCode(), 0);
    QVERIFY2(teacher->output().contains("logged out"), tail(teacher->output()).constData());
}

QTEST_GUILESS_MAIN(TestE2eTwoHost)
#include "tst_e2e_twohost.moc"
