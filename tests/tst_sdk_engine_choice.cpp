// The engine chosen at run time: the SDK, unchanged, holds a short lesson on
// the networked engine chosen with SdkSession::setEngine, against a real
// classroom service, with a networked participant on the other side.

#include "tst_engine_classroom.h"

#include <loginsession.h>
#include <msgsession.h>
#include <rpcdispatcher.h>
#include <sdkmsg.h>
#include <sdksession.h>
#include <sdkuser.h>
#include <usersession.h>

#include <QSignalSpy>
#include <QtTest>

class TestSdkEngineChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choiceIsMadeOnceBeforeInit();
    void lessonOnTheNetworkedEngine();

private:
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
    QString m_url;
};

void TestSdkEngineChoice::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
    m_url = QStringLiteral("mqtt://127.0.0.1:%1").arg(m_broker.port());
    qRegisterMetaType<Sdk::User>();
    qRegisterMetaType<QList<Sdk::User>>();
    qRegisterMetaType<Sdk::Msg>();
}

void TestSdkEngineChoice::choiceIsMadeOnceBeforeInit()
{
    QVERIFY(!SdkSession::setEngine(QStringLiteral("carrier-pigeon://somewhere")));
    QVERIFY(SdkSession::setEngine(QStringLiteral("loopback")));
    QVERIFY(SdkSession::setEngine(m_url));
    QCOMPARE(SdkSession::initSdk(QStringLiteral("engine-choice-test"), 0), 0);
    QVERIFY(!SdkSession::setEngine(QStringLiteral("loopback")));
}

void TestSdkEngineChoice::lessonOnTheNetworkedEngine()
{
    LoginSession *login = LoginSession::getInstance();
    UserSession *users = UserSession::getInstance();
    MsgSession *messages = MsgSession::getInstance();

    QSignalSpy connected(login, &LoginSession::connectResult);
    QCOMPARE(login->startConnect(), 0);
    QVERIFY(connected.wait());
    QVERIFY(connected.first().at(0).toBool());

    QSignalSpy loggedIn(login, &LoginSession::loginResult);
    QCOMPARE(login->login(QStringLiteral("t1"), QStringLiteral("Ada"), QStringLiteral("desk")), 0);
    QVERIFY(loggedIn.wait());
    QVERIFY(loggedIn.first().at(0).toBool());
    QVERIFY(login->loginId().startsWith(QLatin1String("login-")));

    Sdk::User teacher(QStringLiteral("t1"), 1, QStringLiteral("Ada"), true, true, false, false, false, false, false);
    users->setUser(teacher);
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    QCOMPARE(login->joinRoom(QStringLiteral("maths"), teacher.toJson(), QString()), 0);
    QVERIFY(joined.wait());
    QCOMPARE(joined.first().at(0).toString(), QStringLiteral("maths_video"));
    QTRY_VERIFY(users->contains(QStringLiteral("t1")));

    // The cameras are this machine's, not the loopback engine's (which
    // lists some of its own by default).
    QVERIFY(!rtc::RtcDeviceInfo::getCameraList().empty());
    QCOMPARE(users->cameraState(teacher) == UserSession::CameraNone, rtc::net::cameraList().empty());

    // A student on another engine, as on another machine.
    NetConsole student(m_url.toStdString());
    rtc::LoginUserInfo info;
    info.userId = "s1";
    info.userName = "Bo";
    QVERIFY(student.logIn(info));
    const Sdk::User record(QStringLiteral("s1"), 0, QStringLiteral("Bo"), false, true, false, false, false, false,
                           false);
    QVERIFY(student.join("maths_video", record.toJson().toStdString()));
    QTRY_VERIFY(users->contains(QStringLiteral("s1")));

    QSignalSpy roomChat(messages, &MsgSession::roomChatMsg);
    std::string msgId;
    student.engine->sendGroupChatMsg("maths_video", rtc::CHAT_TYPE_TEXT, "hello, Ada", rtc::MSG_GROUP_SAVE_ALWAYS,
                                     msgId, false);
    QVERIFY(roomChat.wait());
    QCOMPARE(roomChat.first().at(1).value<Sdk::Msg>().content(), QStringLiteral("hello, Ada"));

    Sdk::Msg reply(QStringLiteral("t1"), QString(), 0, QStringLiteral("hello, Bo"));
    QCOMPARE(messages->sendGroupChatMsg(login->roomId(), reply, false, 1), 0);
    QVERIFY(!reply.id().isEmpty());
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(student.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).msgId, reply.id().toStdString());

    QSignalSpy gone(users, &UserSession::userAbnormal);
    student.drop();
    QVERIFY(gone.wait());

    QSignalSpy left(login, &LoginSession::leaveRoomResult);
    QCOMPARE(login->leaveRoom(), 0);
    QVERIFY(left.wait());
    QSignalSpy loggedOut(login, &LoginSession::logoutResult);
    login->logout();
    QVERIFY(loggedOut.wait());
    QVERIFY(loggedOut.first().at(0).toBool());
}

QTEST_GUILESS_MAIN(TestSdkEngineChoice)
#include "tst_sdk_engine_choice.moc"
