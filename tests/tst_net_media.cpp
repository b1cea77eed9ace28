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

// One console's engine with a callback object that stamps its published
// frames, as the SDK hands them back, and reads the codes of the frames it
// plays.
class MediaConsole : public rtc::RtcMediaCallback
{
public:
    MediaConsole(const std::string &url, std::uint32_t codeBase)
        : m_codeBase(codeBase)
    {
        std::string error;
        engine = rtc::net::createEngine(url, &error);
        if (engine)
            engine->setCallback(this);
    }

    ~MediaConsole() override { stop(); }

    void stop()
    {
        if (!engine)
            return;
        engine->setCallback(nullptr);
        engine.reset();
    }

    std::unique_ptr<rtc::RtcMediaSdk> engine;
    std::atomic<int> connected{0};
    std::atomic<int> loggedIn{0};
    std::atomic<int> joined{0};
    std::atomic<int> left{0};
    std::atomic<int> localFrames{0};
    std::atomic<int> remoteFrames{0};
    std::atomic<int> codedFrames{0};    // frames with a code of the other console
    std::atomic<std::uint32_t> lastCode{0};
    std::atomic<int> remoteAudio{0};
    std::atomic<int> audibleAudio{0};   // remote audio frames that are not silence
    std::atomic<long> received{0};      // the highest receiving bandwidth reported
    std::atomic<long> sent{0};
    std::atomic<unsigned> remoteLevel{0};
    std::uint32_t peerBase = 0;

    int count(const std::string &entry) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_log.begin(), m_log.end(), entry));
    }

    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    void onConnectResult(bool result, const std::string &) override { connected += result; }
    void onLoginCallBack(bool result, const std::string &, const rtc::LoginUserInfo &) override { loggedIn += result; }
    void onJoinRoomCallBack(const std::string &, bool result, const std::string &) override { joined += result; }
    void onLeaveRoomCallBack(const std::string &, bool result, const std::string &) override { left += result; }

    void onPublishResult(bool result, const std::string &error, const std::string &roomId, int index, rtc::MediaType type,
                         MEDIAERRORCODE code) override
    {
        record("publish " + roomId + " " + std::to_string(index) + " " + std::to_string(type) + " "
               + (result ? "ok" : "failed " + std::to_string(code)));
        if (!result)
            qInfo("publish failed: %s", error.c_str());
    }
    void onStreamCreate(const std::string &, const std::string &userId, int, rtc::MediaType) override
    {
        record("create " + userId);
    }
    void onStreamDestory(const std::string &, const std::string &userId, int, rtc::MediaType) override
    {
        record("destroy " + userId);
    }
    void onPlayResult(bool result, const std::string &error, const std::string &, const std::string &userId, int,
                      rtc::MediaType, MEDIAERRORCODE code) override
    {
        if (!result)
            qInfo("play failed: %s", error.c_str());
        record("play " + userId + " " + (result ? "ok" : "failed " + std::to_string(code)));
    }
    void onStopPlayResult(bool result, const std::string &, const std::string &, const std::string &userId, int,
                          rtc::MediaType) override
    {
        record("stop " + userId + (result ? " ok" : " failed"));
    }

    // As the SDK does: the local frame goes back to the engine to be published.
    void onLocalYuv(const std::string &roomId, int index, unsigned char *data, int len, int width,
                    int height) override
    {
        TimeCode::stamp(data, width, height, m_codeBase + std::uint32_t(++localFrames));
        engine->pushPublishVideoData(data, len, width, height, roomId, index, 16);
    }

    void onRemoteYuv(const std::string &, const std::string &, int, int type, unsigned char *data, int len,
                     int width, int height) override
    {
        if (type != rtc::MEDIA_TYPE_VIDEO || std::size_t(len) < std::size_t(width) * std::size_t(height))
            return;
        ++remoteFrames;
        const std::optional<std::uint32_t> code = TimeCode::read(data, width, height);
        if (code && (*code & 0xf0000000u) == peerBase) {
            ++codedFrames;
            lastCode = *code;
        }
    }

    void remoteAudioFrame(unsigned char *data, int len, int channels, int rate, long long) override
    {
        if (channels != 1 || rate != 48000)
            return;
        ++remoteAudio;
        for (int i = 0; i + 1 < len; i += 2) {
            if (std::abs(int(std::int16_t(data[i] | data[i + 1] << 8))) > 1000) {
                ++audibleAudio;
                break;
            }
        }
    }

    void onBandwidth(long sendBandwidth, long recvBandwidth) override
    {
        sent = std::max(sent.load(), sendBandwidth);
        received = std::max(received.load(), recvBandwidth);
    }
    void onRemoteVolumeLevel(const std::string &, const std::string &, int, unsigned level) override
    {
        remoteLevel = std::max(remoteLevel.load(), level);
    }

private:
    void record(const std::string &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(entry);
    }

    const std::uint32_t m_codeBase;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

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
        if (!console->engine)
            return false;
        console->engine->startConnect();
        rtc::LoginUserInfo login;
        login.userId = userId;
        login.userName = userId;
        console->engine->login(login);
        rtc::JoinRoomInfo join;
        join.roomId = Room;
        join.userInfo = "{}";
        console->engine->joinRoom(join);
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
