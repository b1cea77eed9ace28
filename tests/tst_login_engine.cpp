// LoginSession on the engine path: what reaches the loopback engine (in test
// mode, read back from its call log) and what the application receives when
// the engine answers from its own threads.

#include "logcapture.h"
#include "mosquittobroker.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace lb = rtc::loopback;

namespace {

// The role is a JSON string here, but the join tests expect the number 3 in the engine record, so
// the session has to convert it. The whole text must also arrive unchanged in userInfo, which
// makes it both input and expected value.
const char UserJson[] = R"({"userId":"u1","role":"3","name":"Ann"})";

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Fields that are not set here keep the record's defaults. The user name is derived from the id,
// so "u1" gives "u1-name", which differs from the names the tests pass to login().
rtc::LoginUserInfo loginRecord(const std::string &userId, const std::string &loginId, int clientType = 1,
                               const std::string &deviceId = {}, int logoutReason = 0)
{
    rtc::LoginUserInfo record;
    record.userId = userId;
    record.loginId = loginId;
    record.userName = userId + "-name";
    record.clientType = clientType;
    record.deviceId = deviceId;
    record.logoutReason = logoutReason;
    return record;
}

// Runs the callback on the engine's signalling thread, as the engine would.
bool deliver(const std::function<void(rtc::RtcMediaCallback &)> &callback)
{
    // Returns once the callback has been posted and run, with a result the tests check by QVERIFY.
    // The session's signals may still be on their way to the test thread at that point, which is
    // why the tests go on to wait with QTRY_COMPARE.
    return lb::postAndWait(callback);
}

// Returns the newest logged call of that name, or nullopt if there is none. init() resets the
// loopback before each test, so the call belongs to the running test.
std::optional<lb::Call> lastCall(const std::string &name)
{
    const std::vector<lb::Call> calls = lb::calls(name);
    if (calls.empty())
        return std::nullopt;
    return calls.back();
}

// Compares field by field so that a failure names the field that differs. QCOMPARE returns from
// the function it stands in, so a mismatch fails the test but ends this helper alone; the calling
// test runs on. Strings go through q() to be printed readably.
void compareRecords(const rtc::LoginUserInfo &actual, const rtc::LoginUserInfo &expected)
{
    QCOMPARE(q(actual.appName), q(expected.appName));
    QCOMPARE(q(actual.orgCode), q(expected.orgCode));
    QCOMPARE(q(actual.userId), q(expected.userId));
    QCOMPARE(q(actual.loginId), q(expected.loginId));
    QCOMPARE(q(actual.userName), q(expected.userName));
    QCOMPARE(q(actual.field6), q(expected.field6));
    QCOMPARE(q(actual.field7), q(expected.field7));
    QCOMPARE(q(actual.field8), q(expected.field8));
    QCOMPARE(q(actual.deviceId), q(expected.deviceId));
    QCOMPARE(q(actual.deviceType), q(expected.deviceType));
    QCOMPARE(actual.clientType, expected.clientType);
    QCOMPARE(actual.field12, expected.field12);
    QCOMPARE(actual.field13, expected.field13);
    QCOMPARE(actual.field14, expected.field14);
    QCOMPARE(actual.logoutReason, expected.logoutReason);
}

// userInfo is compared as raw text, so even a change of spacing in the JSON counts as a
// difference.
void compareRecords(const rtc::JoinRoomInfo &actual, const rtc::JoinRoomInfo &expected)
{
    QCOMPARE(q(actual.roomId), q(expected.roomId));
    QCOMPARE(q(actual.userInfo), q(expected.userInfo));
    QCOMPARE(q(actual.loginId), q(expected.loginId));
    QCOMPARE(actual.role, expected.role);
    QCOMPARE(actual.isGroup, expected.isGroup);
    QCOMPARE(q(actual.field6), q(expected.field6));
    QCOMPARE(actual.field7, expected.field7);
    QCOMPARE(actual.field8, expected.field8);
    QCOMPARE(q(actual.field9), q(expected.field9));
    QCOMPARE(q(actual.userName), q(expected.userName));
    QCOMPARE(q(actual.extra), q(expected.extra));
}

// Unnamed fields are compared as well, so a value the session starts to send in one of them fails
// the test instead of passing unnoticed.
void compareRecords(const rtc::GroupListRequest &actual, const rtc::GroupListRequest &expected)
{
    QCOMPARE(q(actual.field1), q(expected.field1));
    QCOMPARE(q(actual.field2), q(expected.field2));
    QCOMPARE(q(actual.userId), q(expected.userId));
    QCOMPARE(q(actual.field4), q(expected.field4));
    QCOMPARE(actual.field5, expected.field5);
    QCOMPARE(actual.field6, expected.field6);
    QCOMPARE(actual.field7, expected.field7);
    QCOMPARE(actual.field8, expected.field8);
    QCOMPARE(q(actual.deviceId), q(expected.deviceId));
    QCOMPARE(actual.field10, expected.field10);
}

// Without a logged join this gives a default record. Its empty roomId then fails the comparison,
// since every expected record in these tests names a room.
rtc::JoinRoomInfo lastJoin()
{
    const std::optional<lb::Call> call = lastCall("joinRoom");
    return call ? lb::arg<rtc::JoinRoomInfo>(*call, 0) : rtc::JoinRoomInfo();
}

// Lets a data row choose the session method to call. Several methods can share one engine
// operation, so the engine's name alone would not identify the method.
enum class Operation { StartConnect, DisConnect, Login, GetLoginUserList, JoinRoom, JoinChatGroup, LeaveChatGroup };

} // namespace

// QTest::addColumn and QFETCH store the value in a QVariant, which needs the type declared. The
// macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Operation)

class TestLoginEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slots in the order they are declared here, with init() before each test
    // function and again before each data row. A slot ending in _data supplies the rows for the
    // test of the same name. Moving a declaration changes the run order, and the session keeps its
    // state between tests.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // These three must run before any login or join of this process.
    void freshSessionHoldsNoIds();
    void reJoinRoomBeforeAnyJoin();
    void firstLoginWithoutDeviceIdSendsEmptyDeviceId();

    void loginRecordKeepsDeviceId();
    void engineResultsPassThrough_data();
    void engineResultsPassThrough();
    void outcomesAreRelayed();
    void loginResultWithoutBrokerAddress();
    void loginResultWithBrokerAddressConnectsFirst();
    void failedLoginKeepsLoginId();
    void loginNotifyFiltersOwnClientTypes_data();
    void loginNotifyFiltersOwnClientTypes();
    void loginConflictOnlyForThisLogin_data();
    void loginConflictOnlyForThisLogin();
    void loginUserListKeepsOneOwnDeviceEntry_data();
    void loginUserListKeepsOneOwnDeviceEntry();
    void logoutKeepsLoginId();

    void joinRoomSendsSuffixedRoom();
    void joinRoomWithInvalidUserInfo();
    void joinResultsTellRoomFromGroup();
    void chatGroupJoinAndReJoin();
    void leaveResultsEmptyRoomId_data();
    void leaveResultsEmptyRoomId();
    void leaveRoomAlwaysReturnsZero_data();
    void leaveRoomAlwaysReturnsZero();
    void leaveChatGroupChangesNoState();
    void getGroupListRecord();

private:
    // Brings the session to a logged-in state by delivering an engine result; it does not call
    // LoginSession::login().
    void logIn(const std::string &userId, const std::string &loginId);

    // Shared by the tests that need a broker. The first of them starts it, a later one reuses it
    // if it is still running, and cleanupTestCase() stops it.
    MosquittoBroker m_broker;
};

// Initialising the SDK has to come first: the check that follows requires the engine to hold a
// callback, and without one no delivered event could reach the session.
void TestLoginEngine::initTestCase()
{
    SdkSession::initSdk(QString(), 0);
    QVERIFY(lb::registeredCallback());
    LoginSession::getInstance();
}

// Restores the loopback and the SDK settings, but not the LoginSession singleton: its login id,
// device id and room carry over from test to test. A test that depends on one of these must set it
// itself.
void TestLoginEngine::init()
{
    lb::reset();
    // Set after the reset, so the chosen mode holds whatever the reset puts back.
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setUseArm(false);
    // With no broker address a successful login does not open an MQTT connection. Clearing it here
    // keeps an address set by one test from affecting the next.
    SdkSession::getInstance()->setMqttIp(QString());
}

// The client disconnects before its broker is stopped, so it does not see the connection break
// under it.
void TestLoginEngine::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_broker.stop();
}

// Delivers a successful login result as if the engine had answered. No "login" call is logged and
// the device id is left as it was, so a test that needs a certain device id must also call
// login().
void TestLoginEngine::logIn(const std::string &userId, const std::string &loginId)
{
    // The spy has to exist before the delivery, or the signal could be missed.
    QSignalSpy results(LoginSession::getInstance(), &LoginSession::loginResult);
    QVERIFY(deliver([=](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", loginRecord(userId, loginId)); }));
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(LoginSession::getInstance()->loginId(), q(loginId));
}

// A null QString also counts as empty and compares equal to "", so the room id needs the separate
// isNull() check to show that it is empty but not null.
void TestLoginEngine::freshSessionHoldsNoIds()
{
    LoginSession *session = LoginSession::getInstance();
    QVERIFY(session->roomId().isEmpty());
    QVERIFY(!session->roomId().isNull());
    QVERIFY(session->loginId().isEmpty());
}

// No room has been requested yet, so the suffix is added to an empty name and the result is
// "_video". The login id and extra text are expected empty because no login result or earlier join
// has supplied them. The session then records "_video" as its room.
void TestLoginEngine::reJoinRoomBeforeAnyJoin()
{
    LoginSession::getInstance()->reJoinRoom(QString::fromUtf8(UserJson));
    rtc::JoinRoomInfo expected;
    expected.roomId = "_video";
    expected.userInfo = UserJson;
    expected.role = 3;
    expected.userName = "Ann";
    compareRecords(lastJoin(), expected);
    QCOMPARE(LoginSession::getInstance()->roomId(), QStringLiteral("_video"));
}

// Works only while the session has no device id: once a non-empty one has been given, a later
// login without one reuses it, as loginRecordKeepsDeviceId() shows.
void TestLoginEngine::firstLoginWithoutDeviceIdSendsEmptyDeviceId()
{
    QCOMPARE(LoginSession::getInstance()->login("u1", "Ann", QString()), 0);
    const std::optional<lb::Call> call = lastCall("login");
    QVERIFY(call);
    QCOMPARE(q(lb::arg<rtc::LoginUserInfo>(*call, 0).deviceId), QString());
}

// The test passes just user id, name and device id; the session itself must fill in the
// application name, organisation code, device type and client type. The non-ASCII name checks that
// text reaches the engine as UTF-8.
void TestLoginEngine::loginRecordKeepsDeviceId()
{
    LoginSession *session = LoginSession::getInstance();
    rtc::LoginUserInfo expected;
    expected.appName = "Orvanta";
    expected.orgCode = "KTVN";
    expected.userId = "u1";
    expected.userName = "Änne";
    expected.deviceId = "dev-1";
    expected.deviceType = "DeviceWin";
    expected.clientType = 1;

    QCOMPARE(session->login("u1", QStringLiteral("Änne"), "dev-1"), 0);
    compareRecords(lb::arg<rtc::LoginUserInfo>(*lastCall("login"), 0), expected);

    // An empty device id keeps the one given before.
    QCOMPARE(session->login("u1", QStringLiteral("Änne"), QString()), 0);
    compareRecords(lb::arg<rtc::LoginUserInfo>(*lastCall("login"), 0), expected);
    // Two logins in this test give exactly two logged calls, so the login from the previous test
    // is gone from the log.
    QCOMPARE(lb::callCount("login"), std::size_t(2));
}

// Each row has its own code, one of them negative, so a result taken from the wrong operation or
// reduced to success and failure would show. The two chat group rows map to the engine's joinRoom
// and leaveRoom. LoginSession::leaveRoom() is absent because it does not pass the engine's result
// on.
void TestLoginEngine::engineResultsPassThrough_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("engineOperation");
    QTest::addColumn<int>("code");

    QTest::newRow("startConnect") << Operation::StartConnect << "startConnect" << 11;
    QTest::newRow("disConnect") << Operation::DisConnect << "disConnect" << -12;
    QTest::newRow("login") << Operation::Login << "login" << 13;
    QTest::newRow("getLoginUserList") << Operation::GetLoginUserList << "getLoginUserList" << 14;
    QTest::newRow("joinRoom") << Operation::JoinRoom << "joinRoom" << 15;
    QTest::newRow("joinChatGroup") << Operation::JoinChatGroup << "joinRoom" << 16;
    QTest::newRow("leaveChatGroup") << Operation::LeaveChatGroup << "leaveRoom" << 17;
}

void TestLoginEngine::engineResultsPassThrough()
{
    QFETCH(Operation, operation);
    QFETCH(QString, engineOperation);
    QFETCH(int, code);

    LoginSession *session = LoginSession::getInstance();
    // The same call runs twice, before and after the engine's result is changed, so the lambda
    // keeps both runs identical.
    const auto run = [&]() {
        switch (operation) {
        case Operation::StartConnect:
            return session->startConnect();
        case Operation::DisConnect:
            return session->disConnect();
        case Operation::Login:
            return session->login("u1", "Ann", "dev-1");
        case Operation::GetLoginUserList:
            return session->getLoginUserList("u1");
        case Operation::JoinRoom:
            return session->joinRoom("R", QString::fromUtf8(UserJson), QString());
        case Operation::JoinChatGroup:
            return session->joinChatGroup("G", QString::fromUtf8(UserJson));
        case Operation::LeaveChatGroup:
            return session->leaveChatGroup("G");
        }
        // Reached only for a value outside the enumerators. No row expects -1, so it would fail
        // the comparison.
        return -1;
    };

    // The first run uses the loopback's default result, which shows that the code seen in the
    // second run comes from setResult() and is not fixed in the session.
    QCOMPARE(run(), 0);
    lb::setResult(engineOperation.toStdString(), code);
    QCOMPARE(run(), code);
    QCOMPARE(lb::callCount(engineOperation.toStdString()), std::size_t(2));
}

// Sends four different events in one delivery and waits for the last, the group list. The others
// were sent before it, so their counts can be checked at once.
void TestLoginEngine::outcomesAreRelayed()
{
    LoginSession *session = LoginSession::getInstance();
    QSignalSpy connects(session, &LoginSession::connectResult);
    QSignalSpy logouts(session, &LoginSession::logoutResult);
    QSignalSpy networks(session, &LoginSession::networkChanged);
    QSignalSpy groups(session, &LoginSession::userGroupList);
    // Engine threads deliver; the application hears on the owner thread.
    QThread *emittedOn = nullptr;
    // The lambda writes to a local variable by reference. The connection is kept so that it can be
    // removed before the function ends; the session outlives this test, and a later connectResult
    // would otherwise write to a variable that no longer exists.
    const QMetaObject::Connection probe =
        connect(session, &LoginSession::connectResult, this, [&] { emittedOn = QThread::currentThread(); });

    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) {
        cb.onConnectResult(false, "no route");
        cb.onLogoutCallBack(true, "bye");
        cb.networkChanged(false);
        rtc::GroupListRespond respond;
        respond.userId = "u1";
        respond.groups = {rtc::GroupInfo(), rtc::GroupInfo(), rtc::GroupInfo()};
        cb.onGetGroupList(respond);
    }));

    QTRY_COMPARE(groups.count(), 1);
    disconnect(probe);
    QCOMPARE(connects.count(), 1);
    QCOMPARE(connects.at(0), (QVariantList{false, QStringLiteral("no route")}));
    QCOMPARE(emittedOn, QThread::currentThread());
    QCOMPARE(logouts.count(), 1);
    QCOMPARE(logouts.at(0), (QVariantList{true, QStringLiteral("bye")}));
    QCOMPARE(networks.count(), 1);
    QCOMPARE(networks.at(0).at(0).toBool(), false);
    // The signal carries the number of groups and not the groups themselves: three default entries
    // arrive as 3.
    QCOMPARE(groups.at(0), (QVariantList{QStringLiteral("u1"), 3}));
}

// The login id travels in the signal and is also stored in the session. init() cleared the broker
// address, so the login succeeds without an MQTT connection.
void TestLoginEngine::loginResultWithoutBrokerAddress()
{
    QSignalSpy results(LoginSession::getInstance(), &LoginSession::loginResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", loginRecord("u1", "L1")); }));
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.at(0), (QVariantList{true, QString(), QStringLiteral("L1")}));
    QCOMPARE(LoginSession::getInstance()->loginId(), QStringLiteral("L1"));
    QVERIFY(!MqttSession::getInstance()->isConnected());
}

void TestLoginEngine::loginResultWithBrokerAddressConnectsFirst()
{
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    // Address and port must be in place before the login result is delivered, because the session
    // connects while handling that result.
    SdkSession::getInstance()->setMqttIp(m_broker.host());
    SdkSession::getInstance()->setMqttPort(m_broker.port());
    MqttSession *mqtt = MqttSession::getInstance();
    QSignalSpy states(mqtt, &MqttSession::stateChanged);
    // Created before the delivery so that it catches the connectMqtt line written during it.
    LogCapture log;

    // The connection is started before the application hears of the login.
    bool connectedAtSignal = false;
    // Reads the connection state inside the signal handler. Checking after the wait would also
    // pass if the connection were started after the signal.
    const QMetaObject::Connection probe = connect(LoginSession::getInstance(), &LoginSession::loginResult, this,
                                                  [&] { connectedAtSignal = mqtt->isConnected(); });
    QSignalSpy results(LoginSession::getInstance(), &LoginSession::loginResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", loginRecord("u1", "L2")); }));
    QTRY_COMPARE(results.count(), 1);
    disconnect(probe);
    QVERIFY(connectedAtSignal);
    // The configured address and port, no client id and no will.
    QCOMPARE(log.linesStartingWith(QStringLiteral("connectMqtt")),
             QStringList(QStringLiteral(R"(connectMqtt "%1" %2 "" "" "")").arg(m_broker.host()).arg(m_broker.port())));

    // isConnected() was already true when the signal came, but state 2 and the broker's own log
    // entry follow later, so both are waited for.
    QTRY_VERIFY(states.contains(QVariantList{2}));
    QTRY_VERIFY(m_broker.log().contains("New client connected"));

    // The MQTT session is shared by the whole process. Without this disconnect,
    // failedLoginKeepsLoginId() would find it still connected.
    mqtt->disconnectMqtt();
    QTRY_VERIFY(states.contains(QVariantList{0}));
}

// The first login runs before the broker address is set, so it opens no connection. With the
// address then available, the final check shows that it is the failure that prevents the
// connection. The signal carries the engine's L9 while the stored id stays L3.
void TestLoginEngine::failedLoginKeepsLoginId()
{
    logIn("u1", "L3");
    // The broker is usually still running from the previous test; starting it here lets this test
    // run on its own.
    QVERIFY(m_broker.isRunning() || m_broker.start());
    SdkSession::getInstance()->setMqttIp(m_broker.host());
    SdkSession::getInstance()->setMqttPort(m_broker.port());

    QSignalSpy results(LoginSession::getInstance(), &LoginSession::loginResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(false, "denied", loginRecord("u2", "L9")); }));
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.at(0), (QVariantList{false, QStringLiteral("denied"), QStringLiteral("L9")}));
    QCOMPARE(LoginSession::getInstance()->loginId(), QStringLiteral("L3"));
    QVERIFY(!MqttSession::getInstance()->isConnected());
}

// Client types 1, 2 and 4 are held back, 3 and 5 are passed on. The user list test expects the
// same split for the types it contains: its entry of type 3 is left out.
void TestLoginEngine::loginNotifyFiltersOwnClientTypes_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<bool>("notified");

    QTest::newRow("type 1") << 1 << false;
    QTest::newRow("type 2") << 2 << false;
    QTest::newRow("type 3") << 3 << true;
    QTest::newRow("type 4") << 4 << false;
    QTest::newRow("type 5") << 5 << true;
}

// The record names user u7 and login L7, which are not the session's own, and types 1, 2 and 4 are
// still held back. The rows differ in client type alone.
void TestLoginEngine::loginNotifyFiltersOwnClientTypes()
{
    QFETCH(int, clientType);
    QFETCH(bool, notified);

    LoginSession *session = LoginSession::getInstance();
    QSignalSpy notifies(session, &LoginSession::loginNotify);
    QSignalSpy fence(session, &LoginSession::networkChanged);
    QVERIFY(deliver([=](rtc::RtcMediaCallback &cb) {
        cb.onLoginNotify(loginRecord("u7", "L7", clientType));
        cb.networkChanged(true);
    }));
    // The later event arriving proves the earlier one was handled.
    QTRY_COMPARE(fence.count(), 1);
    QCOMPARE(notifies.count(), notified ? 1 : 0);
    if (notified)
        QCOMPARE(notifies.at(0), (QVariantList{QStringLiteral("u7"), QStringLiteral("L7")}));
}

// The first row meets all three conditions: login id, device id and reason 5. Each further row
// breaks exactly one, so a dropped condition fails its own row.
void TestLoginEngine::loginConflictOnlyForThisLogin_data()
{
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("conflict");

    QTest::newRow("this login, this device, reason 5") << "LC" << "dev-1" << 5 << true;
    QTest::newRow("other login") << "LX" << "dev-1" << 5 << false;
    QTest::newRow("other device") << "LC" << "dev-2" << 5 << false;
    QTest::newRow("reason 4") << "LC" << "dev-1" << 4 << false;
}

void TestLoginEngine::loginConflictOnlyForThisLogin()
{
    QFETCH(QString, loginId);
    QFETCH(QString, deviceId);
    QFETCH(int, reason);
    QFETCH(bool, conflict);

    LoginSession *session = LoginSession::getInstance();
    // Both steps are needed: login() gives the session its device id "dev-1", and the delivered
    // result gives it the login id "LC". The notification is matched against these two values.
    session->login("u1", "Ann", "dev-1");
    logIn("u1", "LC");

    QSignalSpy conflicts(session, &LoginSession::loginConflict);
    QSignalSpy fence(session, &LoginSession::networkChanged);
    QVERIFY(deliver([=](rtc::RtcMediaCallback &cb) {
        cb.onLogoutNotify(loginRecord("u1", loginId.toStdString(), 1, deviceId.toStdString(), reason));
        cb.networkChanged(true);
    }));
    QTRY_COMPARE(fence.count(), 1);
    QCOMPARE(conflicts.count(), conflict ? 1 : 0);
    if (conflict)
        QCOMPARE(conflicts.at(0), (QVariantList{QStringLiteral("u1"), QStringLiteral("LC")}));
}

// The failure row shows that the filtered list is passed on even when the engine reports an error,
// together with the error text.
void TestLoginEngine::loginUserListKeepsOneOwnDeviceEntry_data()
{
    QTest::addColumn<bool>("result");
    QTest::newRow("success") << true;
    QTest::newRow("failure") << false;
}

// Of four entries, A and C remain. A is the first entry for this device, dev-1, and B is a second
// one for it, so B is dropped. C has type 4 on another device and stays, while D has type 3 and is
// left out. The signal carries login ids in list order.
void TestLoginEngine::loginUserListKeepsOneOwnDeviceEntry()
{
    QFETCH(bool, result);

    LoginSession *session = LoginSession::getInstance();
    session->login("u1", "Ann", "dev-1");
    QSignalSpy lists(session, &LoginSession::loginUserList);
    QVERIFY(deliver([=](rtc::RtcMediaCallback &cb) {
        const std::list<rtc::LoginUserInfo> list = {
            loginRecord("u1", "A", 1, "dev-1"),
            loginRecord("u1", "B", 2, "dev-1"),
            loginRecord("u1", "C", 4, "dev-9"),
            loginRecord("u1", "D", 3, "dev-8"),
        };
        cb.onGetLoginUserList(result, result ? "" : "failed", list);
    }));
    QTRY_COMPARE(lists.count(), 1);
    QCOMPARE(lists.at(0).at(0).toBool(), result);
    QCOMPARE(lists.at(0).at(1).toString(), result ? QString() : QStringLiteral("failed"));
    QCOMPARE(lists.at(0).at(2).toStringList(), (QStringList{"A", "C"}));
}

// Neither the request nor the engine's confirmation clears the login id, so code that reads
// loginId() after a logout still gets the old value.
void TestLoginEngine::logoutKeepsLoginId()
{
    logIn("u1", "L4");
    LoginSession *session = LoginSession::getInstance();
    LogCapture log;
    lb::setResult("logout", 3);
    session->logout();
    // The odd spelling is the text the session logs, and it has to match letter for letter.
    QCOMPARE(log.count(QStringLiteral("llllllllllllogout")), 1);
    QCOMPARE(lb::callCount("logout"), std::size_t(1));

    QSignalSpy logouts(session, &LoginSession::logoutResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) { cb.onLogoutCallBack(true, ""); }));
    QTRY_COMPARE(logouts.count(), 1);
    QCOMPARE(session->loginId(), QStringLiteral("L4"));
}

// Shows where each part of the record comes from: "R" becomes "R_video", role and name are read
// from the JSON, the login id comes from the last successful login and the extra text is passed on
// as given.
void TestLoginEngine::joinRoomSendsSuffixedRoom()
{
    logIn("u1", "L5");
    LoginSession *session = LoginSession::getInstance();
    LogCapture log;
    QCOMPARE(session->joinRoom("R", QString::fromUtf8(UserJson), "extra-1"), 0);
    QCOMPARE(session->roomId(), QStringLiteral("R_video"));

    rtc::JoinRoomInfo expected;
    expected.roomId = "R_video";
    expected.userInfo = UserJson;
    expected.role = 3;
    expected.loginId = "L5";
    expected.userName = "Ann";
    expected.extra = "extra-1";
    compareRecords(lastJoin(), expected);

    const QStringList lines = log.linesStartingWith(QStringLiteral("jjjjjjjjjjjoinRoom"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains("L5") && lines.at(0).contains("R_video"), qPrintable(lines.at(0)));

    // A refused join still records the room the application asked for.
    lb::setResult("joinRoom", 21);
    QCOMPARE(session->joinRoom("S", QString::fromUtf8(UserJson), QString()), 21);
    QCOMPARE(session->roomId(), QStringLiteral("S_video"));
}

// User info that cannot be parsed does not stop the join. The raw text is still sent, the role
// falls back to 0 and the user name stays empty.
void TestLoginEngine::joinRoomWithInvalidUserInfo()
{
    logIn("u1", "L5");
    QCOMPARE(LoginSession::getInstance()->joinRoom("R", "not json", QString()), 0);
    rtc::JoinRoomInfo expected;
    expected.roomId = "R_video";
    expected.userInfo = "not json";
    expected.role = 0;
    expected.loginId = "L5";
    compareRecords(lastJoin(), expected);
}

// The session tells the two apart by comparing the reported id with its current room id. "R_video"
// matches and becomes a room result; "R" lacks the suffix, does not match and becomes a group
// result. The failed group join leaves the room id alone.
void TestLoginEngine::joinResultsTellRoomFromGroup()
{
    LoginSession *session = LoginSession::getInstance();
    session->joinRoom("R", QString::fromUtf8(UserJson), QString());
    QSignalSpy rooms(session, &LoginSession::joinRoomResult);
    QSignalSpy groups(session, &LoginSession::joinChatGroupResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) {
        cb.onJoinRoomCallBack("R_video", true, "");
        cb.onJoinRoomCallBack("R", false, "no such group");
    }));
    QTRY_COMPARE(groups.count(), 1);
    QCOMPARE(rooms.count(), 1);
    QCOMPARE(rooms.at(0), (QVariantList{QStringLiteral("R_video"), true, QString()}));
    QCOMPARE(groups.at(0), (QVariantList{QStringLiteral("R"), false, QStringLiteral("no such group")}));
    QCOMPARE(session->roomId(), QStringLiteral("R_video"));
}

// A group join sends the id without a suffix and sets isGroup. It also leaves the user name and
// extra text empty, although the JSON has a name and the room join before it had an extra text.
void TestLoginEngine::chatGroupJoinAndReJoin()
{
    logIn("u1", "L6");
    LoginSession *session = LoginSession::getInstance();
    session->joinRoom("R1", QString::fromUtf8(UserJson), "extra-1");

    QCOMPARE(session->joinChatGroup("G", QString::fromUtf8(UserJson)), 0);
    QCOMPARE(session->roomId(), QStringLiteral("G"));
    rtc::JoinRoomInfo group;
    group.roomId = "G";
    group.userInfo = UserJson;
    group.role = 3;
    group.loginId = "L6";
    group.isGroup = true;
    compareRecords(lastJoin(), group);

    // joinChatGroup() has made "G" the current room id, so the answer for "G" arrives as a room
    // result and the one for "R1_video" as a group result. The choice follows the current id, not
    // the kind of join that was requested.
    QSignalSpy rooms(session, &LoginSession::joinRoomResult);
    QSignalSpy groups(session, &LoginSession::joinChatGroupResult);
    QVERIFY(deliver([](rtc::RtcMediaCallback &cb) {
        cb.onJoinRoomCallBack("G", true, "");
        cb.onJoinRoomCallBack("R1_video", true, "");
    }));
    QTRY_COMPARE(groups.count(), 1);
    QCOMPARE(rooms.count(), 1);
    QCOMPARE(rooms.at(0).at(0).toString(), QStringLiteral("G"));
    QCOMPARE(groups.at(0).at(0).toString(), QStringLiteral("R1_video"));

    // The group join leaves the requested room and its extra text in place.
    const QString newUser = QStringLiteral(R"({"userId":"u1","role":"1","name":"Ann B"})");
    // The session keeps the requested room "R1" apart from roomId(), which is "G" by now.
    // Rejoining builds "R1_video" from it again, reuses "extra-1", and takes role 1 and the name
    // from the new JSON.
    session->reJoinRoom(newUser);
    rtc::JoinRoomInfo again;
    again.roomId = "R1_video";
    again.userInfo = newUser.toStdString();
    again.role = 1;
    again.loginId = "L6";
    again.userName = "Ann B";
    again.extra = "extra-1";
    compareRecords(lastJoin(), again);
    QCOMPARE(session->roomId(), QStringLiteral("R1_video"));
}

void TestLoginEngine::leaveResultsEmptyRoomId_data()
{
    QTest::addColumn<QString>("leftId");
    QTest::addColumn<bool>("isRoom");
    QTest::newRow("current room") << "R_video" << true;
    QTest::newRow("other id") << "G" << false;
}

// A leave result clears the room id even if it reports failure or names another id. The choice of
// signal still depends on the id held before, so the session must compare first and clear
// afterwards.
void TestLoginEngine::leaveResultsEmptyRoomId()
{
    QFETCH(QString, leftId);
    QFETCH(bool, isRoom);

    LoginSession *session = LoginSession::getInstance();
    session->joinRoom("R", QString::fromUtf8(UserJson), QString());
    QSignalSpy rooms(session, &LoginSession::leaveRoomResult);
    QSignalSpy groups(session, &LoginSession::leaveChatGroupResult);
    QVERIFY(deliver([=](rtc::RtcMediaCallback &cb) { cb.onLeaveRoomCallBack(leftId.toStdString(), false, "err"); }));
    QSignalSpy &expected = isRoom ? rooms : groups;
    QTRY_COMPARE(expected.count(), 1);
    // The sum also covers the other spy: exactly one of the two signals may be sent for one
    // result.
    QCOMPARE(rooms.count() + groups.count(), 1);
    QCOMPARE(expected.at(0), (QVariantList{leftId, false, QStringLiteral("err")}));
    QVERIFY(session->roomId().isEmpty());
    QVERIFY(!session->roomId().isNull());
}

void TestLoginEngine::leaveRoomAlwaysReturnsZero_data()
{
    QTest::addColumn<int>("engineResult");
    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << -3;
}

// The caller gets 0 even when the engine answers -3, so the return value does not tell whether the
// request was accepted. The engine receives the suffixed id that the session holds.
void TestLoginEngine::leaveRoomAlwaysReturnsZero()
{
    QFETCH(int, engineResult);

    LoginSession *session = LoginSession::getInstance();
    session->joinRoom("R", QString::fromUtf8(UserJson), QString());
    lb::setResult("leaveRoom", engineResult);
    LogCapture log;
    QCOMPARE(session->leaveRoom(), 0);

    const std::optional<lb::Call> call = lastCall("leaveRoom");
    QVERIFY(call);
    QCOMPARE(q(lb::arg<std::string>(*call, 0)), QStringLiteral("R_video"));
    QCOMPARE(log.count(QStringLiteral("llllllllllllleaveRoom")), 1);
    // The room is left only when the engine says so.
    QCOMPARE(session->roomId(), QStringLiteral("R_video"));
}

// Uses the same engine operation as leaveRoom(), but with the id given by the caller and without a
// suffix. The log line of leaveRoom() must not appear, which shows that the two take separate
// paths.
void TestLoginEngine::leaveChatGroupChangesNoState()
{
    LoginSession *session = LoginSession::getInstance();
    session->joinRoom("R", QString::fromUtf8(UserJson), QString());
    LogCapture log;
    QCOMPARE(session->leaveChatGroup("G"), 0);
    QCOMPARE(q(lb::arg<std::string>(*lastCall("leaveRoom"), 0)), QStringLiteral("G"));
    QCOMPARE(session->roomId(), QStringLiteral("R_video"));
    QCOMPARE(log.count(QStringLiteral("llllllllllllleaveRoom")), 0);
}

// The user id comes from the call and the device id from the preceding login(). The session sets
// field10 to 1 and leaves the remaining fields at their defaults.
void TestLoginEngine::getGroupListRecord()
{
    LoginSession *session = LoginSession::getInstance();
    session->login("u1", "Ann", "dev-g");
    rtc::GroupListRequest expected;
    expected.userId = "u5";
    expected.deviceId = "dev-g";
    expected.field10 = 1;

    session->getGroupList("u5");
    compareRecords(lb::arg<rtc::GroupListRequest>(*lastCall("getGroupList"), 0), expected);

    // An engine error on a request does not change what is sent: the second record must equal the
    // first.
    lb::setResult("getGroupList", 4);
    session->getGroupList("u5");
    QCOMPARE(lb::callCount("getGroupList"), std::size_t(2));
    compareRecords(lb::arg<rtc::GroupListRequest>(*lastCall("getGroupList"), 0), expected);
}

// Provides main() with a QCoreApplication, so queued signals have an event loop but no display is
// needed. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestLoginEngine)
#include "tst_login_engine.moc"
