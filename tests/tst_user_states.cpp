// Display states derived from a user record, the master test, and the
// profile updates that go to the engine.

#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

// The brace lists in the tests fill these members by position, so {1, true, false, false, false}
// means role 1 with video on. Each switch is followed by its own mute flag; reordering them would
// silently alter the existing lists, since the four flags are all bool.
struct Flags {
    int role;
    bool video;
    bool videoMute;
    bool audio;
    bool audioMute;
};

// Sdk::User takes both switches before both mute flags, so the middle arguments are reordered
// here. Swapping two of them would still compile.
Sdk::User user(const Flags &flags)
{
    return Sdk::User(QStringLiteral("u1"), flags.role, QStringLiteral("U"), flags.video, flags.audio, flags.videoMute,
                     flags.audioMute, false, false, false);
}

} // namespace

// The tests share one session object, and a user set by one test stays set for the next. A test
// that depends on the session's own user therefore sets it first.
class TestUserStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void cameraState_data();
    void cameraState();
    void micState_data();
    void micState();
    void isMaster();
    void updateSelfNameRenamesAtOnce_data();
    void updateSelfNameRenamesAtOnce();
    void updateUserinfoThroughTheEngine();

private:
    UserSession *m_session = nullptr;
};

void TestUserStates::initTestCase()
{
    SdkSession::initSdk(QStringLiteral("test"), 0);
    m_session = UserSession::getInstance();
}

// Qt Test calls this before each test function and again before each data row. The checks for
// exactly one recorded engine call rely on the reset, because updateSelfNameRenamesAtOnce runs
// three times in one process.
void TestUserStates::init()
{
    rtc::loopback::reset();
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    // One row below switches device mode on, and without this line it would carry over to the next
    // test.
    SdkSession::getInstance()->setUseArm(false);
}

void TestUserStates::cleanupTestCase()
{
    rtc::loopback::reset();
    SdkSession::getInstance()->setUseArm(false);
}

void TestUserStates::cameraState_data()
{
    QTest::addColumn<bool>("hasCamera");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("videoMute");
    QTest::addColumn<int>("expected");

    // A missing camera outranks the rest: video on, mute and the master role all still give
    // CameraNone.
    QTest::newRow("no camera, video on") << false << 0 << true << false << int(UserSession::CameraNone);
    QTest::newRow("no camera, muted") << false << 0 << true << true << int(UserSession::CameraNone);
    QTest::newRow("no camera, master") << false << 1 << true << false << int(UserSession::CameraNone);
    QTest::newRow("on") << true << 0 << true << false << int(UserSession::CameraOn);
    QTest::newRow("off") << true << 0 << false << false << int(UserSession::CameraOff);
    // For role 0, mute hides whether the camera is on, so both video values give CameraMuted.
    QTest::newRow("on and muted") << true << 0 << true << true << int(UserSession::CameraMuted);
    QTest::newRow("off and muted") << true << 0 << false << true << int(UserSession::CameraMuted);
    QTest::newRow("other role, muted") << true << 2 << true << true << int(UserSession::CameraMuted);
    // Role 1 is exempt from mute: with videoMute set, the state still follows the video flag
    // alone.
    QTest::newRow("master on, mute ignored") << true << 1 << true << true << int(UserSession::CameraOn);
    QTest::newRow("master off, mute ignored") << true << 1 << false << true << int(UserSession::CameraOff);
}

void TestUserStates::cameraState()
{
    QFETCH(bool, hasCamera);
    QFETCH(int, role);
    QFETCH(bool, video);
    QFETCH(bool, videoMute);
    QFETCH(int, expected);
    if (!hasCamera)
        rtc::loopback::setCameraList({});
    else
        rtc::loopback::setCameraList({{"cam-0", "Front"}, {"cam-1", "Document"}});

    QCOMPARE(int(m_session->cameraState(user({role, video, videoMute, false, false}))), expected);
}

void TestUserStates::micState_data()
{
    QTest::addColumn<bool>("hasCamera");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("audioMute");
    QTest::addColumn<int>("expected");

    QTest::newRow("on") << true << 0 << true << false << int(UserSession::MicOn);
    QTest::newRow("off") << true << 0 << false << false << int(UserSession::MicOff);
    QTest::newRow("on and muted") << true << 0 << true << true << int(UserSession::MicMuted);
    QTest::newRow("off and muted") << true << 0 << false << true << int(UserSession::MicMuted);
    QTest::newRow("master, mute ignored") << true << 1 << true << true << int(UserSession::MicOn);
    QTest::newRow("master off, mute ignored") << true << 1 << false << true << int(UserSession::MicOff);
    // The same missing camera that forces CameraNone above must leave the microphone state
    // untouched.
    QTest::newRow("no camera does not matter") << false << 0 << true << false << int(UserSession::MicOn);
}

void TestUserStates::micState()
{
    QFETCH(bool, hasCamera);
    QFETCH(int, role);
    QFETCH(bool, audio);
    QFETCH(bool, audioMute);
    QFETCH(int, expected);
    if (!hasCamera)
        rtc::loopback::setCameraList({});

    QCOMPARE(int(m_session->micState(user({role, false, false, audio, audioMute}))), expected);
}

void TestUserStates::isMaster()
{
    QVERIFY(m_session->isMaster(user({1, false, false, false, false})));
    QVERIFY(!m_session->isMaster(user({0, false, false, false, false})));
    QVERIFY(!m_session->isMaster(user({2, false, false, false, false})));

    m_session->setUser(user({1, false, false, false, false}));
    QVERIFY(m_session->isMaster());
    // The role is changed through self() without another setUser, so the next check passes only if
    // self() gives access to the session's own record and isMaster() reads the role afresh.
    m_session->self().setRole(0);
    QVERIFY(!m_session->isMaster());
}

void TestUserStates::updateSelfNameRenamesAtOnce_data()
{
    QTest::addColumn<bool>("deviceMode");
    QTest::addColumn<int>("engineResult");

    QTest::newRow("engine accepts") << false << 0;
    // A refusal changes only the return value: the local name is still replaced.
    QTest::newRow("engine refuses") << false << -5;
    QTest::newRow("device mode still asks the engine") << true << 0;
}

void TestUserStates::updateSelfNameRenamesAtOnce()
{
    QFETCH(bool, deviceMode);
    QFETCH(int, engineResult);
    SdkSession::getInstance()->setUseArm(deviceMode);
    rtc::loopback::setResult("updateLoginUserName", engineResult);
    m_session->setUser(user({0, false, false, false, false}));
    // Created after setUser, so a signal raised by that call cannot disturb the count of zero
    // checked below.
    QSignalSpy names(m_session, &UserSession::userNameChanged);

    QCOMPARE(m_session->updateSelfName(QStringLiteral("Lehrerin Jäger"), QStringLiteral("login-9")), engineResult);

    QCOMPARE(m_session->self().userName(), QStringLiteral("Lehrerin Jäger"));
    const std::vector<rtc::loopback::Call> calls = rtc::loopback::calls("updateLoginUserName");
    QCOMPARE(calls.size(), std::size_t(1));
    // The engine gets UTF-8: ä becomes the two bytes c3 a4. The hex escape ends at the g, which is
    // not a hex digit.
    QCOMPARE(rtc::loopback::arg<std::string>(calls.front(), 0), std::string("Lehrerin J\xc3\xa4ger"));
    QCOMPARE(rtc::loopback::arg<std::string>(calls.front(), 1), std::string("login-9"));
    QCOMPARE(rtc::loopback::arg<bool>(calls.front(), 2), true);
    QCOMPARE(names.count(), 0); // only the engine's notification announces the name
}

void TestUserStates::updateUserinfoThroughTheEngine()
{
    // A positive, non-zero result shows that the engine's value is handed back unchanged rather
    // than turned into plain success or failure.
    rtc::loopback::setResult("updateGroupUserInfo", 3);
    Sdk::User changed = user({0, true, false, true, true});
    changed.setUserName(QStringLiteral("Zoë"));
    changed.setLoginId(QStringLiteral("login-z"));

    QCOMPARE(m_session->updateUserinfo(QStringLiteral("r1_video"), changed), 3);

    const std::vector<rtc::loopback::Call> calls = rtc::loopback::calls("updateGroupUserInfo");
    QCOMPARE(calls.size(), std::size_t(1));
    QCOMPARE(rtc::loopback::arg<std::string>(calls.front(), 0), std::string("r1_video"));
    const std::string json = rtc::loopback::arg<std::string>(calls.front(), 1);
    QCOMPARE(QString::fromStdString(json), changed.toJson());
    // Parsing the sent text again shows that the non-ASCII name survives the trip through JSON and
    // std::string.
    QCOMPARE(Sdk::User::fromJson(json).userName(), QStringLiteral("Zoë"));
    QCOMPARE(rtc::loopback::arg<std::string>(calls.front(), 2), std::string());
    QCOMPARE(rtc::loopback::arg<bool>(calls.front(), 3), true);
}

// Runs under QCoreApplication without a GUI. The moc file is included next because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestUserStates)
#include "tst_user_states.moc"
