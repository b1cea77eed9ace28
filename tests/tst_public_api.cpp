// An application's view of the SDK: linked against the shared library only,
// it goes through a short lesson with nothing but the public headers, on the
// loopback engine's classroom service or (LUMO_TEST_ENGINE=net, as
// tst_public_api_net) on the networked engine against a real mosquitto and
// lumo-classroomd. The other participant is the loopback's scripted one, or
// a networked engine of its own.
#include <lumosdk.h>

#include "tst_engine_classroom.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// Takes one teacher through a whole lesson on the SDK's session singletons: connect, log in, join,
// meet a student, chat, receive an RPC, see the student drop out, leave and log out.
// EngineClassroom stands for the other side, so a step is a call on one side and a signal or
// changed state awaited on the other. The steps share the singletons' state and run in one test
// method because the later ones need the login, room and roster that the earlier ones set up.
class Student : public QObject
{
    Q_OBJECT

public:
    QList<Sdk::Rpc> received;

    // subscribe() gets this method as a string, so it must stay invokable through the meta-object;
    // the compiler will not notice a rename that misses the string.
    Q_INVOKABLE void onHandRaised(const Sdk::Rpc &rpc) { received.append(rpc); }
};

class TestPublicApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lesson();

private:
    EngineClassroom m_classroom;
};

void TestPublicApi::initTestCase()
{
    QString error;
    // A classroom that cannot start skips the test, while one that starts but cannot be reset
    // fails it.
    if (!m_classroom.start(&error))
        QSKIP(qPrintable(error));
    QVERIFY2(m_classroom.reset(&error), qPrintable(error));
    // Queued connections and signal spies need the SDK's value types known.
    qRegisterMetaType<Sdk::User>();
    qRegisterMetaType<QList<Sdk::User>>();
    qRegisterMetaType<Sdk::Msg>();
    // Only the networked run sets an engine address, and it does so before initSdk().
    if (m_classroom.networked())
        QVERIFY(SdkSession::setEngine(m_classroom.engineAddress()));
    QCOMPARE(SdkSession::initSdk(QStringLiteral("public-api-test"), 0), 0);
    RpcDispatcher::init();
}

void TestPublicApi::cleanupTestCase()
{
    m_classroom.finish();
}

void TestPublicApi::lesson()
{
    LoginSession *login = LoginSession::getInstance();
    UserSession *users = UserSession::getInstance();
    MsgSession *messages = MsgSession::getInstance();

    // The spy must exist before the call. wait() counts only signals that arrive while it runs, so
    // this pattern relies on the result being delivered later, through the event loop.
    QSignalSpy connected(login, &LoginSession::connectResult);
    QCOMPARE(login->startConnect(), 0);
    QVERIFY(connected.wait());
    QVERIFY(connected.first().at(0).toBool());

    QSignalSpy loggedIn(login, &LoginSession::loginResult);
    QCOMPARE(login->login(QStringLiteral("t1"), QStringLiteral("Ada"), QStringLiteral("desk")), 0);
    QVERIFY(loggedIn.wait());
    QVERIFY(loggedIn.first().at(0).toBool());
    QCOMPARE(login->loginId(), loggedIn.first().at(2).toString());
    QVERIFY(login->loginId().startsWith(QLatin1String("login-")));

    Sdk::User teacher(QStringLiteral("t1"), 1, QStringLiteral("Ada"), true, true, false, false, false, false, false);
    users->setUser(teacher);
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    QSignalSpy roster(users, &UserSession::userList);
    QCOMPARE(login->joinRoom(QStringLiteral("maths"), teacher.toJson(), QString()), 0);
    QVERIFY(joined.wait());
    // The room joined as "maths" is reported as "maths_video"; the classroom calls below must use
    // that full id.
    QCOMPARE(joined.first().at(0).toString(), QStringLiteral("maths_video"));
    // The roster may already have come while joinRoomResult was awaited. QTRY_COMPARE accepts
    // that, where wait() would look for a further signal.
    QTRY_COMPARE(roster.size(), 1);
    QVERIFY(users->contains(QStringLiteral("t1")));

    QSignalSpy arrived(users, &UserSession::userIn);
    const Sdk::User student(QStringLiteral("s1"), 0, QStringLiteral("Bo"), false, true, false, false, false, false,
                            false);
    QVERIFY(!m_classroom.joinParticipant("maths_video", "s1", student.toJson().toStdString(), "Bo").empty());
    QTRY_VERIFY(users->contains(QStringLiteral("s1")));
    QCOMPARE(users->getUserById(QStringLiteral("s1")).userName(), QStringLiteral("Bo"));

    QSignalSpy roomChat(messages, &MsgSession::roomChatMsg);
    m_classroom.participantChat("maths_video", "s1", "hello, Ada");
    QVERIFY(roomChat.wait());
    QCOMPARE(roomChat.first().at(1).value<Sdk::Msg>().content(), QStringLiteral("hello, Ada"));

    QSignalSpy acks(messages, &MsgSession::groupMsgAck);
    Sdk::Msg reply(QStringLiteral("t1"), QString(), 0, QStringLiteral("hello, Bo"));
    QCOMPARE(messages->sendGroupChatMsg(login->roomId(), reply, false, 1), 0);
    // Sending writes the new id into reply, so the same object can be matched with the ack and the
    // stored message.
    QVERIFY(!reply.id().isEmpty());
    QVERIFY(acks.wait());
    QCOMPARE(acks.first().at(4).toString(), reply.id());
    // The reply is stored under the id the engine gave it.
    const auto stored = m_classroom.storedMessages();
    QVERIFY(std::any_of(stored.begin(), stored.end(), [&](const rtc::loopback::Message &message) {
        return message.msg.msgId == reply.id().toStdString() && message.msg.content == "hello, Bo";
    }));

    Student subscriber;
    // The 7 is the RPC type: the participant's message below carries the same number, which brings
    // it to this subscriber.
    RpcDispatcher::subscribe(7, &subscriber, "onHandRaised");
    m_classroom.participantGroupMsg("maths_video", "s1", 7, R"({"hand":true})");
    QTRY_COMPARE(subscriber.received.size(), 1);
    QCOMPARE(subscriber.received.first().value(QStringLiteral("hand")).toBool(), true);

    // The student's connection breaks: an abnormal departure.
    QSignalSpy gone(users, &UserSession::userAbnormal);
    QVERIFY(m_classroom.leaveParticipant("maths_video", "s1", rtc::OFF_REASON_NETWORK));
    // A network reason must surface as userAbnormal, and the user must also be gone from the
    // roster by then.
    QVERIFY(gone.wait());
    QCOMPARE(gone.first().at(0).value<Sdk::User>().userId(), QStringLiteral("s1"));
    QVERIFY(!users->contains(QStringLiteral("s1")));

    QSignalSpy left(login, &LoginSession::leaveRoomResult);
    QCOMPARE(login->leaveRoom(), 0);
    QVERIFY(left.wait());
    QVERIFY(login->roomId().isEmpty());

    QSignalSpy loggedOut(login, &LoginSession::logoutResult);
    login->logout();
    QVERIFY(loggedOut.wait());
    QVERIFY(loggedOut.first().at(0).toBool());
}

QTEST_GUILESS_MAIN(TestPublicApi)
#include "tst_public_api.moc"
