// The SDK, unchanged, on the networked engine with media: through a real
// mosquitto, lumo-classroomd and Janus, its MediaSession reports its own
// publication, the other member's stream and its playing, and relays that
// member's real frames (its stamped codes read back) and audio; the local
// frames the bridge hands back to the engine are what the other member
// receives; the camera list is this machine's. Runs in a network namespace
// of its own (medianamespace.h).

#include "classroomdprocess.h"
#include "janusprocess.h"
#include "mediaconsole.h"
#include "medianamespace.h"
#include "mosquittobroker.h"

#include <loginsession.h>
#include <mediasession.h>
#include <sdksession.h>
#include <sdkuser.h>
#include <usersession.h>

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using LumoSdk::MediaSession;

namespace {
constexpr int Timeout = 20000;
constexpr std::uint32_t StudentBase = 0x20000000u;
}

class TestSdkNetMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sdkSeesAndHearsTheOtherMember();

private:
    MosquittoBroker m_broker;
    JanusProcess m_janus{QLatin1String(MediaNamespace::Address)};
    ClassroomdProcess m_service;
    std::string m_url;
    // Members, not locals: the capture thread may hand over one more frame
    // after the test function has returned.
    std::atomic<int> m_codedFrames{0};
    std::atomic<int> m_audioFrames{0};
    std::atomic<int> m_localFrames{0};
};

void TestSdkNetMedia::initTestCase()
{
    if (!MediaNamespace::inside())
        QSKIP("needs a network namespace of its own: root and unshare from util-linux");
    if (MosquittoBroker::executable().isEmpty() || !JanusProcess::available())
        QSKIP("mosquitto or janus is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_janus.start(), qPrintable(m_janus.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port(), {QStringLiteral("--janus"), m_janus.apiUrl()}),
             qPrintable(m_service.errorString()));
    m_url = "mqtt://127.0.0.1:" + std::to_string(m_broker.port());
    qRegisterMetaType<Sdk::User>();
    qRegisterMetaType<QList<Sdk::User>>();
}

void TestSdkNetMedia::sdkSeesAndHearsTheOtherMember()
{
    QVERIFY(SdkSession::setEngine(QString::fromStdString(m_url)));
    QCOMPARE(SdkSession::initSdk(QStringLiteral("sdk-media-test"), 0), 0);
    MediaSession *media = MediaSession::getInstance();
    QSignalSpy published(media, &MediaSession::publishResult);
    QSignalSpy created(media, &MediaSession::streamCreate);
    QSignalSpy played(media, &MediaSession::startPlayResult);
    QSignalSpy bandwidth(media, &MediaSession::bandwidth);
    connect(media, &MediaSession::remoteYuv, this,
            [this](const QString &, const QString &userId, int, int, const QByteArray &frame, int, int width,
                   int height) {
                const auto *luma = reinterpret_cast<const unsigned char *>(frame.constData());
                const std::optional<std::uint32_t> code = TimeCode::read(luma, width, height);
                if (userId == QLatin1String("s1") && code && (*code & 0xf0000000u) == StudentBase)
                    ++m_codedFrames;
            }, Qt::DirectConnection);
    connect(media, &MediaSession::audioRemoteFrame, this,
            [this](const QByteArray &, int, int, int, int64_t) { ++m_audioFrames; }, Qt::DirectConnection);
    connect(media, &MediaSession::localYuv, this,
            [this](const QString &, int, const QByteArray &, int, int, int) { ++m_localFrames; },
            Qt::DirectConnection);

    LoginSession *login = LoginSession::getInstance();
    QSignalSpy connected(login, &LoginSession::connectResult);
    QCOMPARE(login->startConnect(), 0);
    QVERIFY(connected.wait());
    QSignalSpy loggedIn(login, &LoginSession::loginResult);
    QCOMPARE(login->login(QStringLiteral("t1"), QStringLiteral("Ada"), QStringLiteral("desk")), 0);
    QVERIFY(loggedIn.wait());
    const Sdk::User teacher(QStringLiteral("t1"), 1, QStringLiteral("Ada"), true, true, false, false, false, false,
                            false);
    UserSession::getInstance()->setUser(teacher);
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    QCOMPARE(login->joinRoom(QStringLiteral("maths"), teacher.toJson(), QString()), 0);
    QVERIFY(joined.wait());
    const QString roomId = joined.first().at(0).toString();

    // The cameras are this machine's, not the loopback engine's (which
    // lists some of its own by default).
    QVERIFY(!rtc::RtcDeviceInfo::getCameraList().empty());
    QCOMPARE(UserSession::getInstance()->cameraState(teacher) == UserSession::CameraNone,
             rtc::net::cameraList().empty());

    // The other member, on an engine of its own as on another machine.
    MediaConsole student(m_url, StudentBase);
    QVERIFY(student.enter("s1", roomId.toStdString(), "Bo"));

    QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty(), Timeout);
    QVERIFY(published.first().at(0).toBool());
    QCOMPARE(published.first().at(2).toString(), roomId);
    QCOMPARE(published.first().at(4).value<MediaSession::MediaType>(), MediaSession::MediaType(rtc::MEDIA_TYPE_AUDIO_VIDEO));
    QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), Timeout);
    QCOMPARE(created.first().at(1).toString(), QStringLiteral("s1"));
    QTRY_VERIFY_WITH_TIMEOUT(!played.isEmpty(), Timeout);
    QVERIFY(played.first().at(0).toBool());
    QCOMPARE(played.first().at(3).toString(), QStringLiteral("s1"));

    QTRY_VERIFY_WITH_TIMEOUT(m_codedFrames >= 10, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_audioFrames >= 10, Timeout);
    QVERIFY(m_localFrames > 0);
    // What the bridge handed back to the engine reached the other member.
    QTRY_VERIFY_WITH_TIMEOUT(student.remoteFrames >= 10, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!bandwidth.isEmpty() && bandwidth.last().at(1).toLongLong() > 0, Timeout);

    student.stop();
    QSignalSpy left(login, &LoginSession::leaveRoomResult);
    QCOMPARE(login->leaveRoom(), 0);
    QVERIFY(left.wait());
}

int main(int argc, char *argv[])
{
    MediaNamespace::enter(argc, argv);
    QCoreApplication app(argc, argv);
    TestSdkNetMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sdk_net_media.moc"
