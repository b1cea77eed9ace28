// Calls that cannot do what the caller means are named in one warning each
// (category lumo.sdk), and the loopback service refuses what a real service
// refuses: sends outside the local login's rooms, empty ids and, in strict
// mode, calls before the connection.
#include "messagerecorder.h"

#include <loginsession.h>
#include <msgsession.h>
#include <rpcdispatcher.h>
#include <sdksession.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>

#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace lb = rtc::loopback;
using Call = std::function<void()>;
// Makes mistaken calls on the SDK's sessions and RPC dispatcher and checks the single warning each
// should give, then checks how the loopback service refuses bad requests. initTestCase connects,
// logs in and joins a room, and everything later builds on that state. misuse_data silences the
// service and packs each call into a row as a function object, which misuse runs under a fresh
// MessageRecorder. The refusal tests come afterwards, with the service answering again, and read
// its answers through signal spies.
Q_DECLARE_METATYPE(Call)

namespace {

// The local user throughout. UserSession holds this record and the login uses the same id; one
// device room row breaks that match on purpose.
const Sdk::User Teacher(QStringLiteral("teacher-1"), 1, QStringLiteral("Ada"), true, true, false, false, false,
                        false, false);

Sdk::Msg chat(const QString &receiver)
{
    return Sdk::Msg(Teacher.userId(), receiver, 0, QStringLiteral("hello"));
}

} // namespace

// Target for the RpcDispatcher rows. Q_INVOKABLE makes onRpc findable by name at run time, and the
// body is empty because only subscribing is tested. One expected warning contains the class name,
// so renaming the class breaks that row.
class Receiver : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &) {}
};

class TestSdkWarnings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // First: some warnings come once per process.
    void misuse_data();
    void misuse();
    void loopbackRefusesGroupSendsOutsideTheRoom();
    void loopbackRefusesEmptyIds();
    void strictLoopbackRefusesCallsBeforeTheConnection();

private:
    // Both point to process-wide singletons set in initTestCase; the test does not own or delete
    // them.
    LoginSession *m_login = nullptr;
    MsgSession *m_msgs = nullptr;
};

void TestSdkWarnings::initTestCase()
{
    lb::reset();
    SdkSession::initSdk(QStringLiteral("test"), 0);
    RpcDispatcher::init();
    m_login = LoginSession::getInstance();
    m_msgs = MsgSession::getInstance();
    UserSession::getInstance()->setUser(Teacher);

    // The spies are attached before the first call, so no answer can slip by. Each step then waits
    // for the one before it: connection, login, room.
    QSignalSpy connected(m_login, &LoginSession::connectResult);
    QSignalSpy loggedIn(m_login, &LoginSession::loginResult);
    QSignalSpy joined(m_login, &LoginSession::joinRoomResult);
    m_login->startConnect();
    QVERIFY(connected.wait(5000));
    m_login->login(Teacher.userId(), Teacher.userName(), QStringLiteral("desk-1"));
    QVERIFY(loggedIn.wait(5000));
    QVERIFY(loggedIn.first().at(0).toBool());
    m_login->joinRoom(QStringLiteral("room-1"), Teacher.toJson(), QString());
    QVERIFY(joined.wait(5000));
    QVERIFY(joined.first().at(1).toBool());
    // The room's id is not the one passed to joinRoom. Later tests use this difference: "room-1"
    // is a stray target, "room-1_video" the right one.
    QCOMPARE(m_login->roomId(), QStringLiteral("room-1_video"));
}

void TestSdkWarnings::loopbackRefusesGroupSendsOutsideTheRoom()
{
    // The misuse rows left the loopback in test mode, where no acknowledgement would ever arrive.
    lb::setMode(lb::Mode::Service);
    QSignalSpy acks(m_msgs, &MsgSession::groupMsgAck);
    QSignalSpy others(m_msgs, &MsgSession::groupChatMsg);
    Sdk::Msg stray = chat(QStringLiteral("room-1"));
    // The send still returns 0. The refusal shows only in the acknowledgement, which is why both
    // sends are told apart by their acks, in sending order.
    QCOMPARE(m_msgs->sendGroupChatMsg(QStringLiteral("room-1"), stray, true, 0), 0);
    Sdk::Msg meant = chat(m_login->roomId());
    QCOMPARE(m_msgs->sendGroupChatMsg(m_login->roomId(), meant, false, 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 2, 5000);

    QCOMPARE(acks.at(0).at(0).toBool(), false);
    QCOMPARE(acks.at(0).at(1).toString(), QStringLiteral("not in room"));
    QCOMPARE(acks.at(1).at(0).toBool(), true);
    QCOMPARE(others.count(), 0); // the stray message does not come back
}

void TestSdkWarnings::loopbackRefusesEmptyIds()
{
    QSignalSpy loggedIn(m_login, &LoginSession::loginResult);
    QSignalSpy chatAcks(m_msgs, &MsgSession::chatMsgAck);
    m_login->login(QString(), QStringLiteral("nobody"), QString());
    Sdk::Msg toNobody = chat(QString());
    m_msgs->sendChatMsg(toNobody, false, 0);
    QVERIFY(loggedIn.wait(5000));
    // Counts instead of calling wait, because the acknowledgement may already have arrived while
    // the login answer was awaited, and wait would then look for another one.
    QTRY_COMPARE_WITH_TIMEOUT(chatAcks.count(), 1, 5000);

    QCOMPARE(loggedIn.first().at(0).toBool(), false);
    QCOMPARE(loggedIn.first().at(1).toString(), QStringLiteral("empty id"));
    QCOMPARE(chatAcks.first().at(0).toBool(), false);
    QCOMPARE(chatAcks.first().at(1).toString(), QStringLiteral("empty id"));
    // The refused login must not replace the id obtained by the successful one in initTestCase.
    QCOMPARE(m_login->loginId(), QStringLiteral("login-1"));
}

void TestSdkWarnings::strictLoopbackRefusesCallsBeforeTheConnection()
{
    QSignalSpy connected(m_login, &LoginSession::connectResult);
    QSignalSpy loggedIn(m_login, &LoginSession::loginResult);
    QSignalSpy joined(m_login, &LoginSession::joinRoomResult);
    lb::setStrict(true);
    QVERIFY(lb::strict());
    // Drops the connection made in initTestCase, so that the next two calls come too early.
    m_login->disConnect();
    m_login->login(Teacher.userId(), Teacher.userName(), QStringLiteral("desk-1"));
    m_login->joinRoom(QStringLiteral("room-1"), Teacher.toJson(), QString());
    // Waiting for the join answer is enough: the login went out first, and the count below checks
    // that its answer is in by then.
    QVERIFY(joined.wait(5000));
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(loggedIn.first().at(1).toString(), QStringLiteral("not connected"));
    // joinRoomResult carries the room id first, then success, then the error text, so the text is
    // at index 2 here but at index 1 for loginResult.
    QCOMPARE(joined.first().at(2).toString(), QStringLiteral("not connected"));

    m_login->startConnect();
    // Sent without waiting for the connection result and without a new login; the join is still
    // expected to succeed.
    m_login->joinRoom(QStringLiteral("room-1"), Teacher.toJson(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 2, 5000);
    QVERIFY(joined.last().at(1).toBool());
    QCOMPARE(connected.last().at(0).toBool(), true);
    lb::setStrict(false);
}

// Run in the loopback's test mode, where nothing answers: each row's calls
// act on the sessions' own state only, and rows that move the current room
// restore it.
void TestSdkWarnings::misuse_data()
{
    // A column of this type needs the metatype declaration at the top of the file.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("warning"); // empty: none expected

    // The lambdas copy these pointers. They run in misuse, after this function has returned, so
    // references to its locals would dangle.
    LoginSession *login = LoginSession::getInstance();
    MsgSession *msgs = MsgSession::getInstance();
    // Runs while the row's recorder is still open, so this join must itself be free of warnings.
    const auto backToRoom = [login] { login->joinRoom(QStringLiteral("room-1"), Teacher.toJson(), QString()); };
    // Qt Test calls this function before the first misuse row, and after initTestCase, which
    // needed a service that answers.
    lb::setMode(lb::Mode::Test);

    QTest::newRow("group chat to a joined chat group") << Call([login, msgs] {
        QSignalSpy joined(login, &LoginSession::joinChatGroupResult);
        // Nothing answers in test mode, so the engine's join callback is raised by hand. Once the
        // session has reported the join, group-7 is a valid target although it is not the current
        // room.
        QVERIFY(lb::postAndWait(
            [](rtc::RtcMediaCallback &callback) { callback.onJoinRoomCallBack("group-7", true, std::string()); }));
        QVERIFY(joined.wait(5000));
        Sdk::Msg msg = chat(QStringLiteral("group-7"));
        msgs->sendGroupChatMsg(QStringLiteral("group-7"), msg, false, 0);
    }) << QString();
    QTest::newRow("group chat to the id given to joinRoom") << Call([msgs] {
        Sdk::Msg msg = chat(QStringLiteral("room-1"));
        msgs->sendGroupChatMsg(QStringLiteral("room-1"), msg, false, 0);
    }) << R"(MsgSession::sendGroupChatMsg: "room-1" is neither the current room "room-1_video")";
    // Silent only because the row before has used up the once-per-process warning for stray group
    // sends; the two rows must keep this order.
    QTest::newRow("a second stray group send: warned once") << Call([msgs] {
        Sdk::Rpc rpc(7, Teacher.userId(), QStringLiteral("room-1"));
        msgs->sendGroupRpc(QStringLiteral("room-1"), rpc, false, false, 0, false);
    }) << QString();
    QTest::newRow("group RPC to the current room") << Call([msgs, login] {
        Sdk::Rpc rpc(7, Teacher.userId(), login->roomId());
        msgs->sendGroupRpc(login->roomId(), rpc, false, false, 0, false);
    }) << QString();
    QTest::newRow("board data to no room") << Call([msgs] {
        msgs->sendBoardData(QString(), 1, QByteArray("stroke"), false, false, 0, false);
    }) << "MsgSession::sendBoardData: the room or group id is empty";
    QTest::newRow("private chat without receiver") << Call([msgs] {
        Sdk::Msg msg = chat(QString());
        msgs->sendChatMsg(msg, false, 0);
    }) << "MsgSession::sendChatMsg: the receiver is empty";
    // The two-argument Rpc names a sender and no receiver.
    QTest::newRow("user RPC without receiver") << Call([msgs] {
        Sdk::Rpc rpc(7, Teacher.userId());
        msgs->sendUserRpc(rpc, false, false, 0);
    }) << "MsgSession::sendUserRpc: the receiver is empty";
    QTest::newRow("login without user id") << Call([login] { login->login(QString(), QString(), QString()); })
                                           << "LoginSession::login: the user id is empty";
    QTest::newRow("join without room id") << Call([login, backToRoom] {
        login->joinRoom(QString(), Teacher.toJson(), QString());
        backToRoom();
    }) << "LoginSession::joinRoom: the room id is empty";
    QTest::newRow("chat group without id") << Call([login, backToRoom] {
        login->joinChatGroup(QString(), Teacher.toJson());
        backToRoom();
    }) << "LoginSession::joinChatGroup: the group id is empty";
    QTest::newRow("device room with a plain id as user") << Call([login, backToRoom] {
        login->joinMqttRoom(QStringLiteral("room-1"), Teacher.userId(), {});
        backToRoom();
    }) << R"(LoginSession::joinMqttRoom: the user "teacher-1" is not a user record's JSON text)";
    // The JSON names the right user, but self() has been emptied, so only that mismatch is
    // reported. Teacher is put back before the room is rejoined, or later rows would start without
    // a local user.
    QTest::newRow("device room before setUser") << Call([login, backToRoom] {
        UserSession::getInstance()->setUser(Sdk::User());
        login->joinMqttRoom(QStringLiteral("room-1"), Teacher.toJson(), {});
        UserSession::getInstance()->setUser(Teacher);
        backToRoom();
    }) << R"(LoginSession::joinMqttRoom: UserSession::self() holds "", not the logged-in user "teacher-1")";
    QTest::newRow("device room as meant") << Call([login, backToRoom] {
        login->joinMqttRoom(QStringLiteral("room-1"), Teacher.toJson(), {});
        backToRoom();
    }) << QString();
    QTest::newRow("broker port -1") << Call([] { SdkSession::getInstance()->setMqttPort(-1); })
                                    << "SdkSession::setMqttPort: refused -1";
    // Ports end at 65535, so 65536 and the -1 above are the nearest values outside the range on
    // either side.
    QTest::newRow("broker port 65536") << Call([] { SdkSession::getInstance()->setMqttPort(65536); })
                                       << "SdkSession::setMqttPort: refused 65536";
    QTest::newRow("broker port 1884") << Call([] { SdkSession::getInstance()->setMqttPort(1884); }) << QString();
    // The name has two letters swapped, so the lookup by name finds no method.
    QTest::newRow("subscribe a method the object lacks") << Call([] {
        Receiver receiver;
        RpcDispatcher::subscribe(7, &receiver, "onRcp");
    }) << "Receiver has no invokable method (slot or Q_INVOKABLE) \"onRcp\" taking one Sdk::Rpc";
    // The method exists, but the dispatcher wants its name alone; the expected text is the hint
    // about that.
    QTest::newRow("subscribe with a parameter list") << Call([] {
        Receiver receiver;
        RpcDispatcher::subscribe(7, &receiver, "onRpc(Sdk::Rpc)");
    }) << "give the bare method name, without its parameter list";
    QTest::newRow("subscribe no object") << Call([] { RpcDispatcher::subscribe(7, nullptr, "onRpc"); })
                                         << R"(RpcDispatcher::subscribe(7, "onRpc"): no object)";
    QTest::newRow("subscribe as meant") << Call([] {
        Receiver receiver;
        RpcDispatcher::subscribe(7, &receiver, "onRpc");
        // Ends the subscription while the receiver, a local of this row, is still alive.
        RpcDispatcher::unsubscribe(7, &receiver, nullptr);
    }) << QString();
}

void TestSdkWarnings::misuse()
{
    QFETCH(Call, call);
    QFETCH(QString, warning);
    // Opened after the row's data is fetched and just before the call, so it holds this row's
    // messages only.
    MessageRecorder recorder;

    call();

    const QStringList warnings = recorder.texts(QStringLiteral("lumo.sdk"), QtWarningMsg);
    // An empty text demands that there be no SDK warning whatever; the joined list shows in the
    // failure message what came instead.
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    // The rows give only a distinctive part of the message, hence contains and not equality. The
    // size check above makes first() valid.
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
}

// Provides a QCoreApplication without a display; its event loop is what delivers the signals the
// spies wait for.
QTEST_GUILESS_MAIN(TestSdkWarnings)
#include "tst_sdk_warnings.moc"
