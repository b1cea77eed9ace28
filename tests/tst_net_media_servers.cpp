// One lumo-classroomd over two real Janus servers, with a real mosquitto:
// two lessons land on the two servers; the server of one is killed, or
// hangs with its sockets open, mid-lesson; its lesson moves to the other,
// and its engines publish and play again there until the other's frames
// flow again, while the other lesson goes on untouched. The time from the
// loss to the first frame again is logged. The lost server, back again,
// takes the next lesson: it has the fewest rooms. With every server lost,
// the first back takes every lesson. Media lists that the service cannot
// use are refused at start.
//
// It runs in a network namespace of its own (medianamespace.h).

#include "classroomdprocess.h"
#include "janusprocess.h"
#include "mediaconsole.h"
#include "medianamespace.h"
#include "mosquittobroker.h"
#include "sanitizedbuild.h"

#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Timeout = 20000;
// A hung server is lost within 12 s.
constexpr int LossTimeout = 30000;
// Longer than any pause between two frames of a flowing stream, shorter
// than the engines' second before they publish again.
constexpr auto Outage = std::chrono::milliseconds(500);

QByteArray logText(const MediaConsole &console)
{
    QByteArray text = QByteArray("coded frames ") + QByteArray::number(console.codedFrames.load()) + ": ";
    for (const std::string &entry : console.log())
        text += QByteArray::fromStdString(entry) + "; ";
    return text;
}

// A lesson's console that keeps the arrival time of each frame it plays.
struct TimedConsole {
    TimedConsole(const std::string &url, std::uint32_t base, std::uint32_t peer)
        : console(url, base)
    {
        console.peerBase = peer;
        console.onCode = [this, peer](std::uint32_t code) {
            if ((code & 0xf0000000u) != peer)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(Clock::now());
        };
    }

    // The first frame after `since` that ends a pause of an outage.
    Clock::time_point firstFrameAfterOutage(Clock::time_point since)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            if (arrivals[i] > since && arrivals[i] - std::max(arrivals[i - 1], since) >= Outage)
                return arrivals[i];
        }
        return Clock::time_point();
    }

    MediaConsole console;
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
};

} // namespace

class TestNetMediaServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesUnusableMediaServers_data();
    void refusesUnusableMediaServers();
    void lessonMovesOffALostServer_data();
    void lessonMovesOffALostServer();

private:
    bool enter(MediaConsole &console, const std::string &userId, const std::string &roomId);
    QString serverOf(const std::string &roomId);

    ClassroomdProcess m_service;
};

void TestNetMediaServers::refusesUnusableMediaServers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refused");
    const QString good = QStringLiteral("http://127.0.0.1:8088/janus");
    QTest::newRow("another scheme") << QStringList{"--janus", "ftp://127.0.0.1:8088/janus"}
                                    << QStringLiteral("ftp://127.0.0.1:8088/janus");
    QTest::newRow("no host") << QStringList{"--janus", "http:///janus"} << QStringLiteral("http:///janus");
    QTest::newRow("not a URL in a list") << QStringList{"--janus", good + QStringLiteral(",not a url")}
                                         << QStringLiteral("not a url");
    QTest::newRow("bad second option") << QStringList{"--janus", good, "--janus", "janus:8088"}
                                       << QStringLiteral("janus:8088");
}

void TestNetMediaServers::refusesUnusableMediaServers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    ClassroomdProcess service;
    QVERIFY(!service.start(QStringLiteral("127.0.0.1"), 1883, arguments));
    QVERIFY2(service.errorString().contains(QStringLiteral("bad --janus URL: ") + refused),
             qPrintable(service.errorString()));
}

bool TestNetMediaServers::enter(MediaConsole &console, const std::string &userId, const std::string &roomId)
{
    return console.enter(userId, roomId) && QTest::qWaitFor([&console] { return console.joined == 1; }, Timeout);
}

// The media server the service chose for the room, from its log.
QString TestNetMediaServers::serverOf(const std::string &roomId)
{
    const QRegularExpression chosen(QStringLiteral("the media of %1 are on (\\S+)")
                                        .arg(QRegularExpression::escape(QString::fromStdString(roomId))));
    return chosen.match(QString::fromLocal8Bit(m_service.output())).captured(1);
}

void TestNetMediaServers::lessonMovesOffALostServer_data()
{
    QTest::addColumn<bool>("hangs");
    QTest::newRow("killed") << false;
    QTest::newRow("hung") << true;
}

void TestNetMediaServers::lessonMovesOffALostServer()
{
    QFETCH(bool, hangs);
    if (!MediaNamespace::inside())
        QSKIP("needs a network namespace of its own: root and unshare from util-linux");
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    if (!JanusProcess::available())
        QSKIP("janus is not installed");
    JanusProcess first{QLatin1String(MediaNamespace::Address)};
    JanusProcess second{QLatin1String(MediaNamespace::Address)};
    // A fresh stack for each row: no room of an earlier one counts.
    MosquittoBroker broker;
    m_service.kill();
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    QVERIFY2(m_service.start(broker.host(), broker.port(),
                             {QStringLiteral("--janus"), first.apiUrl() + QLatin1Char(',') + second.apiUrl()}),
             qPrintable(m_service.errorString()));
    const std::string url = "mqtt://" + broker.host().toStdString() + ":" + std::to_string(broker.port());

    struct Lesson {
        std::string room;
        std::unique_ptr<TimedConsole> teacher;
        std::unique_ptr<TimedConsole> student;
    };
    Lesson lessons[2];
    for (int i = 0; i < 2; ++i) {
        Lesson &lesson = lessons[i];
        const std::uint32_t teacherBase = std::uint32_t(2 * i + 1) << 28;
        const std::uint32_t studentBase = std::uint32_t(2 * i + 2) << 28;
        lesson.room = "lesson-" + std::to_string(i);
        lesson.teacher = std::make_unique<TimedConsole>(url, teacherBase, studentBase);
        lesson.student = std::make_unique<TimedConsole>(url, studentBase, teacherBase);
        QVERIFY(enter(lesson.teacher->console, "teacher-" + std::to_string(i), lesson.room));
        QVERIFY(enter(lesson.student->console, "student-" + std::to_string(i), lesson.room));
    }
    for (const Lesson &lesson : lessons) {
        for (TimedConsole *timed : {lesson.teacher.get(), lesson.student.get()}) {
            QTRY_VERIFY2_WITH_TIMEOUT(timed->console.codedFrames >= 5, logText(timed->console), Timeout);
        }
    }
    const QString lostUrl = serverOf(lessons[0].room);
    const QString otherUrl = serverOf(lessons[1].room);
    QVERIFY2(!lostUrl.isEmpty() && !otherUrl.isEmpty() && lostUrl != otherUrl, m_service.output().constData());
    JanusProcess &lost = lostUrl == first.apiUrl() ? first : second;

    const Lesson &moved = lessons[0];
    const Lesson &untouched = lessons[1];
    const int untouchedFrames = untouched.teacher->console.codedFrames;
    const Clock::time_point lostAt = Clock::now();
    if (hangs)
        lost.freeze(true);
    else
        lost.kill();
    const std::string failed = "publish " + moved.room + " 0 3 failed 3";
    const std::string published = "publish " + moved.room + " 0 3 ok";
    for (TimedConsole *timed : {moved.teacher.get(), moved.student.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(timed->console.count(failed) == 1, logText(timed->console), LossTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(timed->console.count(published) == 2, logText(timed->console), Timeout);
        const int frames = timed->console.codedFrames;
        QTRY_VERIFY2_WITH_TIMEOUT(timed->console.codedFrames >= frames + 10, logText(timed->console), Timeout);
    }
    QVERIFY2(m_service.output().contains(QStringLiteral("the media of %1 move from %2 to %3")
                                             .arg(QString::fromStdString(moved.room), lostUrl, otherUrl).toUtf8()),
             m_service.output().constData());
    for (TimedConsole *timed : {moved.teacher.get(), moved.student.get()}) {
        const Clock::time_point again = timed->firstFrameAfterOutage(lostAt);
        QVERIFY(again != Clock::time_point());
        qInfo("frames flow again %.0f ms after the media server %s",
              std::chrono::duration<double, std::milli>(again - lostAt).count(), hangs ? "hung" : "was killed");
    }

    // The other lesson never noticed.
    QTRY_VERIFY_WITH_TIMEOUT(untouched.teacher->console.codedFrames >= untouchedFrames + 10, Timeout);
    for (TimedConsole *timed : {untouched.teacher.get(), untouched.student.get()}) {
        const std::string room = untouched.room;
        QCOMPARE(timed->console.count("publish " + room + " 0 3 ok"), 1);
        QCOMPARE(timed->console.count("publish " + room + " 0 3 failed 3"), 0);
    }

    // Back again, the lost server has the fewest rooms and takes the
    // next lesson; the moved one stays where it went.
    if (hangs)
        lost.freeze(false);
    else
        QVERIFY2(lost.start(), qPrintable(lost.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_service.output().count(QByteArray("media server session open at ") + lostUrl.toUtf8())
                                 == 2,
                             Timeout);
    const std::string next = "lesson-next";
    MediaConsole late(url, 0x70000000u);
    QVERIFY(enter(late, "late", next));
    QTRY_VERIFY2_WITH_TIMEOUT(late.count("publish " + next + " 0 3 ok") == 1, logText(late), Timeout);
    QCOMPARE(serverOf(next), lostUrl);
    QCOMPARE(m_service.output().count("the media of " + QByteArray::fromStdString(moved.room) + " move"), 1);
    QCOMPARE(moved.teacher->console.count(published), 2);

    // Every server lost, then the one that is not the rooms' own back
    // first: every lesson moves to it (once, in the first row, is enough).
    if (hangs)
        return;
    JanusProcess &other = &lost == &first ? second : first;
    const int losses = m_service.output().count("lost the media server");
    other.kill();
    lost.kill();
    QTRY_VERIFY_WITH_TIMEOUT(m_service.output().count("lost the media server") == losses + 2, Timeout);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    for (TimedConsole *timed : {moved.teacher.get(), moved.student.get(), untouched.teacher.get(),
                                untouched.student.get()}) {
        const int frames = timed->console.codedFrames;
        QTRY_VERIFY2_WITH_TIMEOUT(timed->console.codedFrames >= frames + 10, logText(timed->console), Timeout);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(late.count("publish " + next + " 0 3 ok") == 2, logText(late), Timeout);
    QVERIFY2(m_service.output().contains(QStringLiteral("the media of %1 move from %2 to %3")
                                             .arg(QString::fromStdString(next), lostUrl, otherUrl).toUtf8()),
             m_service.output().constData());
}

int main(int argc, char *argv[])
{
    MediaNamespace::enter(argc, argv);
    QCoreApplication app(argc, argv);
    int result = 0;
    {
        TestNetMediaServers test;
        result = QTest::qExec(&test, argc, argv);
    }
    // LeakSanitizer's check at exit stops every thread, and with GStreamer's
    // threads still ending then its tracer crashed once after every case had
    // passed. The processes are stopped by now; the media's leaks are checked
    // by tst_net_media.
    if (SanitizedBuild) {
        std::fflush(nullptr);
        _exit(result);
    }
    return result;
}

#include "tst_net_media_servers.moc"
