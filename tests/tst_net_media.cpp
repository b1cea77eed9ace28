// Audio and video between two networked engines through a real Janus, a
// real lumo-classroomd and a real mosquitto: each engine publishes on
// joining and plays the other; a code stamped into the frames one engine
// publishes is read back from the frames the other receives. Janus killed
// mid-lesson: both engines report the loss and publish and play again once
// it is back. Janus hanging: the streams fall silent, the engines' watchdog
// reports them lost and plays them again once Janus goes on.
//
// It runs in a network namespace of its own (medianamespace.h).

#include "classroomdprocess.h"
#include "janusprocess.h"
#include "mediaconsole.h"
#include "medianamespace.h"
#include "mosquittobroker.h"
#include "timecode.h"

#include <netengine.h>
#include <rtc/rtcmediasdk.h>

#include <QtTest>


#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string Room = "media-lesson";
constexpr int Timeout = 20000;

QByteArray logText(const MediaConsole &console)
{
    QByteArray text = QByteArray("frames ") + QByteArray::number(console.remoteFrames.load()) + " coded "
        + QByteArray::number(console.codedFrames.load()) + " local " + QByteArray::number(console.localFrames.load())
        + " audio " + QByteArray::number(console.remoteAudio.load()) + " audible "
        + QByteArray::number(console.audibleAudio.load()) + ": ";
    for (const std::string &entry : console.log())
        text += QByteArray::fromStdString(entry) + "; ";
    return text;
}

} // namespace

class TestNetMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void consolesSeeAndHearEachOther();
    void janusKilledMidLessonRecovers();
    void silentStreamsAreCaughtByTheWatchdog();

private:
    bool enterLesson();

    MosquittoBroker m_broker;
    JanusProcess m_janus{QLatin1String(MediaNamespace::Address)};
    ClassroomdProcess m_service;
    std::unique_ptr<MediaConsole> m_teacher;
    std::unique_ptr<MediaConsole> m_student;
};

void TestNetMedia::initTestCase()
{
    if (!MediaNamespace::inside())
        QSKIP("needs a network namespace of its own: root and unshare from util-linux");
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    if (!JanusProcess::available())
        QSKIP("janus is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_janus.start(), qPrintable(m_janus.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port(), {QStringLiteral("--janus"), m_janus.apiUrl()}),
             qPrintable(m_service.errorString()));
}

void TestNetMedia::init()
{
    // A test that failed half-way may have left Janus killed or stopped.
    m_janus.freeze(false);
    if (!m_janus.isRunning())
        QVERIFY2(m_janus.start(), qPrintable(m_janus.errorString()));
    const std::string url = "mqtt://" + m_broker.host().toStdString() + ":" + std::to_string(m_broker.port());
    m_teacher = std::make_unique<MediaConsole>(url, 0x10000000u);
    m_student = std::make_unique<MediaConsole>(url, 0x20000000u);
    m_teacher->peerBase = 0x20000000u;
    m_student->peerBase = 0x10000000u;
}

void TestNetMedia::cleanup()
{
    m_student.reset();
    m_teacher.reset();
}

bool TestNetMedia::enterLesson()
{
    for (auto [console, userId] : {std::make_pair(m_teacher.get(), "teacher"), std::make_pair(m_student.get(), "student")}) {
        if (!console->enter(userId, Room))
            return false;
    }
    return QTest::qWaitFor([this] { return m_teacher->joined == 1 && m_student->joined == 1; }, Timeout);
}

void TestNetMedia::consolesSeeAndHearEachOther()
{
    QVERIFY(enterLesson());
    const std::string published = "publish " + Room + " 0 3 ok";
    for (MediaConsole *console : {m_teacher.get(), m_student.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(console->count(published) == 1, logText(*console), Timeout);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count("play student ok") == 1, logText(*m_teacher), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_student->count("play teacher ok") == 1, logText(*m_student), Timeout);
    QCOMPARE(m_teacher->count("create student"), 1);
    QCOMPARE(m_student->count("create teacher"), 1);

    // Real frames of the other console: its codes, in the order it sent them.
    for (MediaConsole *console : {m_teacher.get(), m_student.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(console->codedFrames >= 15, logText(*console), Timeout);
        const std::uint32_t code = console->lastCode;
        QTRY_VERIFY_WITH_TIMEOUT(console->lastCode > code, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(console->audibleAudio >= 20, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(console->received > 100000 && console->sent > 100000, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(console->remoteLevel > 0, Timeout);
    }

    // The student leaves: its stream ends for the teacher, who stops playing it.
    m_student->engine->leaveRoom(Room);
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count("destroy student") == 1, logText(*m_teacher), Timeout);
    QCOMPARE(m_teacher->count("stop student ok"), 1);
    const int frames = m_student->remoteFrames;
    QTest::qWait(500);
    QVERIFY(m_student->remoteFrames - frames <= 2);
}

void TestNetMedia::janusKilledMidLessonRecovers()
{
    QVERIFY(enterLesson());
    for (MediaConsole *console : {m_teacher.get(), m_student.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(console->codedFrames >= 5, logText(*console), Timeout);
    }

    const int playFailures = m_teacher->count("play student failed 3");
    m_janus.kill();
    const std::string lost = "publish " + Room + " 0 3 failed 3";
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count(lost) == 1, logText(*m_teacher), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_student->count(lost) == 1, logText(*m_student), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count("play student failed 3") == playFailures + 1, logText(*m_teacher),
                              Timeout);

    QVERIFY2(m_janus.start(), qPrintable(m_janus.errorString()));
    const std::string published = "publish " + Room + " 0 3 ok";
    for (MediaConsole *console : {m_teacher.get(), m_student.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(console->count(published) == 2, logText(*console), Timeout);
        const int frames = console->codedFrames;
        QTRY_VERIFY2_WITH_TIMEOUT(console->codedFrames >= frames + 10, logText(*console), Timeout);
    }
    QCOMPARE(m_teacher->count("create student"), 1);
}

void TestNetMedia::silentStreamsAreCaughtByTheWatchdog()
{
    QVERIFY(enterLesson());
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->codedFrames >= 5, logText(*m_teacher), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_student->codedFrames >= 5, logText(*m_student), Timeout);

    // Janus hangs with its sockets open: webrtcbin alone would notice nothing.
    m_janus.freeze(true);
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count("play student failed 1") == 1, logText(*m_teacher), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_student->count("play teacher failed 1") == 1, logText(*m_student), Timeout);
    m_janus.freeze(false);

    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->count("play student ok") == 2, logText(*m_teacher), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(m_student->count("play teacher ok") == 2, logText(*m_student), Timeout);
    const int frames = m_teacher->codedFrames;
    QTRY_VERIFY2_WITH_TIMEOUT(m_teacher->codedFrames >= frames + 10, logText(*m_teacher), Timeout);
    // The publications never failed.
    QCOMPARE(m_teacher->count("publish " + Room + " 0 3 ok"), 1);
    QCOMPARE(m_teacher->count("publish " + Room + " 0 3 failed 3"), 0);
}

int main(int argc, char *argv[])
{
    MediaNamespace::enter(argc, argv);
    QCoreApplication app(argc, argv);
    TestNetMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_net_media.moc"
