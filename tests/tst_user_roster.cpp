// The roster on the engine path: engine callbacks delivered on the loopback
// engine's own threads, through the bridge, into UserSession on the owner
// thread.

#include "logcapture.h"
#include "loginsession.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"
#include "usersession_p.h"
#include "workerthread.h"

#include <loopback/loopbackcontrol.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <string>

namespace {

// The user id of the own account. Other logins may share it, which is why some events are told
// apart by login id.
const QString SelfId = QStringLiteral("teacher");
// Reaches LoginSession through the login callback in initTestCase(). Leave events and name
// notifications for the own account are compared with it.
const QString LocalLoginId = QStringLiteral("login-local");
// The name joinRoom("class1") leads to, as initTestCase() checks. Engine events count only under
// this full name.
const QString Room = QStringLiteral("class1_video");
const QString OtherRoom = QStringLiteral("class2_video");
// userNumChanged with this count marks that every earlier event was handled.
constexpr uint Barrier = 4242;

// Without a name the id serves as the name, so an entry that was not touched still has userName()
// equal to its id.
Sdk::User record(const QString &userId, const QString &name = QString())
{
    return Sdk::User(userId, 0, name.isEmpty() ? userId : name, true, false, false, false, false, false, false);
}

// The user record travels as JSON text in extInfo and the login id in a field of its own. A login
// id seen in a signal or in the roster therefore comes from the engine's field, not from the
// record.
rtc::GroupUserInfo member(const Sdk::User &user, const QString &loginId)
{
    rtc::GroupUserInfo info;
    info.userId = user.userId().toStdString();
    info.loginId = loginId.toStdString();
    info.extInfo = user.toJson().toStdString();
    // Looked for by userAbnormal(), which expects this value in the log line.
    info.field7 = "seat-7";
    return info;
}

// Derives the login id from the user id, so "a" gets "login-a"; the data rows rely on this. For
// SelfId it gives "login-teacher", which is not LocalLoginId.
rtc::GroupUserInfo member(const QString &userId, const QString &name = QString())
{
    return member(record(userId, name), QStringLiteral("login-") + userId);
}

// Keeps list order and duplicates, so a single QCOMPARE checks membership and order at once.
QStringList ids(const QList<Sdk::User> &users)
{
    QStringList result;
    for (const Sdk::User &user : users)
        result << user.userId();
    return result;
}

// The user carried by the emission at `index`, counted from 0.
Sdk::User userArg(const QSignalSpy &spy, int index = 0)
{
    return spy.at(index).at(0).value<Sdk::User>();
}

// Blocks until the task has run on the engine's thread, so a task may safely use the caller's
// locals by reference. UserSession handles the event later on the owner thread, once its event
// loop runs, so follow this with a spy's wait() or with settle() before comparing anything.
void onEngine(const rtc::loopback::Task &task)
{
    QVERIFY(rtc::loopback::postAndWait(task));
}

// The signatures of one kind of method that a class itself declares, in
// declaration order.
QStringList declared(const QMetaObject &meta, QMetaMethod::MethodType kind)
{
    QStringList signatures;
    // Starting at methodOffset() leaves out the methods inherited from QObject.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == kind)
            signatures << QString::fromLatin1(meta.method(i).methodSignature());
    }
    return signatures;
}

} // namespace

// Receives the member list on the thread it lives on.
class ListReceiver : public QObject
{
    Q_OBJECT

public:
    // Written last in onList() and read first by the test. Once it shows the call, `last` and
    // `thread` can be read from the other thread.
    QAtomicInt calls;
    QList<Sdk::User> last;
    QThread *thread = nullptr;

public Q_SLOTS:
    void onList(const QList<Sdk::User> &list)
    {
        last = list;
        thread = QThread::currentThread();
        // The release store publishes the two plain members written above it. A separate load and
        // store is enough here because the slot runs on one thread only.
        calls.storeRelease(calls.loadRelaxed() + 1);
    }
};

// Posts engine callbacks to the loopback engine and checks what UserSession makes of them on this
// thread. The sessions are shared by all tests in the process, so a test first brings the roster
// to a known state with restartRosterWith(). A test that expects a signal can wait for it, while
// one that expects silence calls settle() first. The last tests use no engine events: they check
// the roster container, the signatures, and delivery to another thread.
class TestUserRoster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void userInKeepsArrivalOrderAndOverwritesInPlace();
    void ownUserInStartsTheRosterAfresh();
    void userOut_data();
    void userOut();
    void userAbnormal_data();
    void userAbnormal();
    void userUpdateOverwritesButNeverAdds();
    void userListMergesWithoutClearing();
    void failedUserListReportsOnlyTheError();
    void eventsOfAnotherRoomAreDropped();
    void nameNotificationForTheLocalLoginOnly();
    void disconnectAndReconnectFailureAreRelayed();
    void unreadableRecordDoesNotWipeTheRosterOfAnUnsetSelf();
    void signalsAreEmittedOnTheOwnerThread();
    void rosterMatchesTheOrderedModel();
    void signalsAndSlotsKeepTheirSignatures();
    void listReachesAQueuedReceiverByText_data();
    void listReachesAQueuedReceiverByText();

private:
    // Delivers onUserIn(Room, info) on an engine thread and waits for userIn.
    void userIn(const rtc::GroupUserInfo &info);
    // Waits until every engine event posted so far has been handled.
    void settle();
    // Leaves the roster as the local user followed by `others` in the given order.
    void restartRosterWith(const QStringList &others);

    // The shared instance from UserSession::getInstance(); not deleted here.
    UserSession *m_session = nullptr;
};

// Logs in through the engine callback, not by a setter, so that LoginSession holds LocalLoginId
// before any test compares login ids. The room is joined after that, and the test mode of the
// engine is set before the first callback is posted.
void TestUserRoster::initTestCase()
{
    SdkSession::initSdk(QStringLiteral("test"), 0);
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    m_session = UserSession::getInstance();
    LoginSession *login = LoginSession::getInstance();

    QSignalSpy loggedIn(login, &LoginSession::loginResult);
    onEngine([](rtc::RtcMediaCallback &callback) {
        rtc::LoginUserInfo info;
        info.userId = SelfId.toStdString();
        info.loginId = LocalLoginId.toStdString();
        callback.onLoginCallBack(true, std::string(), info);
    });
    QVERIFY(loggedIn.wait(5000));
    QCOMPARE(login->loginId(), LocalLoginId);

    login->joinRoom(QStringLiteral("class1"), record(SelfId).toJson(), QString());
    QCOMPARE(login->roomId(), Room);
}

// Runs before each test function and each data row, and undoes changes to the own user, such as
// the rename or the unset user in two of the tests. The roster is left to restartRosterWith().
void TestUserRoster::init()
{
    m_session->setUser(record(SelfId));
}

// wait() reports only signals emitted after it is called. That holds here because the event is
// queued to this thread and handled only once wait() runs the event loop.
void TestUserRoster::userIn(const rtc::GroupUserInfo &info)
{
    QSignalSpy spy(m_session, &UserSession::userIn);
    onEngine([info](rtc::RtcMediaCallback &callback) { callback.onUserIn(Room.toStdString(), info); });
    QVERIFY(spy.wait(5000));
}

// The count is posted behind the earlier events and handled in the same order, so when it appears
// they are done. Tests need this where an event should be dropped, since there is then no signal
// to wait for. The current room must be Room, or the count would be dropped as well.
void TestUserRoster::settle()
{
    QSignalSpy spy(m_session, &UserSession::userNumChanged);
    onEngine([](rtc::RtcMediaCallback &callback) { callback.onGroupUserNumChanged(Room.toStdString(), Barrier); });
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toUInt() == Barrier, 5000);
}

// The userIn of the own id empties the roster down to that user, and each further one appends.
// With {"a", "b"} the result is teacher, a, b. The own user must be SelfId, and spies and log
// captures belong after this call.
void TestUserRoster::restartRosterWith(const QStringList &others)
{
    userIn(member(SelfId));
    for (const QString &id : others)
        userIn(member(id));
    QStringList expected{SelfId};
    expected << others;
    QCOMPARE(ids(m_session->getUserList()), expected);
}

void TestUserRoster::userInKeepsArrivalOrderAndOverwritesInPlace()
{
    restartRosterWith({"a", "b", "c"});

    QSignalSpy spy(m_session, &UserSession::userIn);
    LogCapture log;
    // The same user id with a new name and a new login id: the entry keeps its place between
    // teacher and "b", but takes over both values.
    userIn(member(record("a", "Alice renamed"), "login-a2"));

    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a", "b", "c"}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice renamed"));
    QCOMPARE(m_session->getUserById("a").loginId(), QStringLiteral("login-a2"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(userArg(spy).loginId(), QStringLiteral("login-a2"));
    const QStringList lines = log.linesStartingWith(QStringLiteral("uuuuuuuuuserin"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QStringLiteral("Alice renamed")));
    QVERIFY(m_session->contains(QStringLiteral("b")));
    QVERIFY(m_session->contains(record("c")));
    // An unknown id yields a user with an empty id, so this is how a caller can tell that nobody
    // was found.
    QVERIFY(m_session->getUserById("nobody").userId().isEmpty());
}

void TestUserRoster::ownUserInStartsTheRosterAfresh()
{
    restartRosterWith({"a", "b"});
    Sdk::User again = record(SelfId, "Teacher");
    again.setRole(1);

    // The second arrival of the own id drops "a" and "b" and leaves one entry with the new role
    // and login id.
    userIn(member(again, LocalLoginId));

    const QList<Sdk::User> roster = m_session->getUserList();
    QCOMPARE(ids(roster), QStringList{SelfId});
    QCOMPARE(roster.first().role(), 1);
    QCOMPARE(roster.first().loginId(), LocalLoginId);
    QCOMPARE(m_session->self().userName(), SelfId); // self is not written by events
}

void TestUserRoster::userOut_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<QStringList>("rosterAfter");

    QTest::newRow("present member leaves") << "b" << "login-b" << true << QStringList{SelfId, "a"};
    // For other members the login id is not compared when they leave: the roster holds "login-b",
    // and "login-other" still removes the entry.
    QTest::newRow("member of another login leaves") << "b" << "login-other" << true << QStringList{SelfId, "a"};
    QTest::newRow("absent member") << "z" << "login-z" << true << QStringList{SelfId, "a", "b"};
    // Only the own user id is treated differently. A leave under another login id is dropped
    // without a signal, since this login is still in the room.
    QTest::newRow("another login of the own account") << SelfId << "login-elsewhere" << false
                                                      << QStringList{SelfId, "a", "b"};
    // The roster entry was made with "login-teacher", yet "login-local" removes it. The comparison
    // is therefore with LoginSession's login id and not with the one in the roster.
    QTest::newRow("the local login") << SelfId << LocalLoginId << true << QStringList{"a", "b"};
}

void TestUserRoster::userOut()
{
    QFETCH(QString, userId);
    QFETCH(QString, loginId);
    QFETCH(bool, signalled);
    QFETCH(QStringList, rosterAfter);
    restartRosterWith({"a", "b"});
    LogCapture log;

    QSignalSpy spy(m_session, &UserSession::userOut);
    const rtc::GroupUserInfo info = member(record(userId), loginId);
    onEngine([info](rtc::RtcMediaCallback &callback) {
        callback.onUserOut(Room.toStdString(), info, rtc::OFF_REASON_LEAVE);
    });
    // One row expects no signal at all, so the test waits for the barrier and not for userOut.
    settle();

    QCOMPARE(spy.count(), signalled ? 1 : 0);
    if (signalled) {
        QCOMPARE(userArg(spy).userId(), userId);
        // Unlike userIn and userAbnormal, this signal carries a user without the login id.
        QVERIFY(userArg(spy).loginId().isEmpty());
    }
    QCOMPARE(ids(m_session->getUserList()), rosterAfter);
    // Logged with both login ids, also when the event is then dropped.
    const QStringList lines = log.linesStartingWith(QStringLiteral("uuuuuuuuuuuout"));
    QCOMPARE(lines.size(), 1);
    // The surrounding quotes make the match exact, so that an id which merely contains this one
    // would not pass.
    QVERIFY(lines.first().contains(QLatin1Char('"') + LocalLoginId + QLatin1Char('"')));
    QVERIFY(lines.first().contains(QLatin1Char('"') + loginId + QLatin1Char('"')));
}

// Here the login id is compared with the one in the roster, for any member, which is not the case
// for a normal leave.
void TestUserRoster::userAbnormal_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<QStringList>("rosterAfter");

    QTest::newRow("the login the roster holds") << "a" << "login-a" << true << QStringList{SelfId, "b"};
    // The roster holds "login-a". The loss of "login-a2" does not concern that entry, so it stays
    // and nothing is signalled.
    QTest::newRow("another login of that user") << "a" << "login-a2" << false << QStringList{SelfId, "a", "b"};
    // With no entry there is no login id to differ from, so the event is signalled and the roster
    // stays as it is.
    QTest::newRow("absent member") << "z" << "login-z" << true << QStringList{SelfId, "a", "b"};
}

void TestUserRoster::userAbnormal()
{
    QFETCH(QString, userId);
    QFETCH(QString, loginId);
    QFETCH(bool, signalled);
    QFETCH(QStringList, rosterAfter);
    restartRosterWith({"a", "b"});
    LogCapture log;

    QSignalSpy spy(m_session, &UserSession::userAbnormal);
    const rtc::GroupUserInfo info = member(record(userId), loginId);
    onEngine([info](rtc::RtcMediaCallback &callback) {
        // The reason decides the path: a network loss ends in userAbnormal, whereas
        // OFF_REASON_LEAVE in the test above ends in userOut.
        callback.onUserOut(Room.toStdString(), info, rtc::OFF_REASON_NETWORK);
    });
    settle();

    QCOMPARE(spy.count(), signalled ? 1 : 0);
    if (signalled)
        QCOMPARE(userArg(spy).loginId(), loginId);
    QCOMPARE(ids(m_session->getUserList()), rosterAfter);
    // One line is expected in every row, also in the one where the event is then dropped.
    const QStringList lines = log.linesStartingWith(QStringLiteral("uuuuuuuuuuuAbnormal"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(loginId));
    QVERIFY(lines.first().contains(QStringLiteral("seat-7")));
}

void TestUserRoster::userUpdateOverwritesButNeverAdds()
{
    restartRosterWith({"a", "b"});
    QSignalSpy spy(m_session, &UserSession::userUpdate);

    const rtc::GroupUserInfo renamed = member(record("a", "Alice Updated"), "login-a");
    const rtc::GroupUserInfo stranger = member(QStringLiteral("z"));
    // Both updates go out from one task, so they arrive in this order and the spy's indexes 0 and
    // 1 belong to "a" and "z".
    onEngine([renamed, stranger](rtc::RtcMediaCallback &callback) {
        callback.onUserUpdate(Room.toStdString(), renamed);
        callback.onUserUpdate(Room.toStdString(), stranger);
    });
    settle();

    QCOMPARE(spy.count(), 2);
    QCOMPARE(userArg(spy, 0).loginId(), QStringLiteral("login-a"));
    QCOMPARE(userArg(spy, 1).userId(), QStringLiteral("z"));
    // "z" was signalled but not added; an update changes only entries that exist.
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a", "b"}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice Updated"));
}

void TestUserRoster::userListMergesWithoutClearing()
{
    restartRosterWith({"c", "a"});
    QSignalSpy spy(m_session, &UserSession::userList);
    LogCapture log;

    const std::list<rtc::GroupUserInfo> list{member("a", "Alice listed"), member("b")};
    onEngine([list](rtc::RtcMediaCallback &callback) {
        rtc::GroupUserListRespond respond;
        respond.roomId = Room.toStdString();
        respond.users = list;
        callback.onGetGroupUserListCallBack(respond);
    });
    QVERIFY(spy.wait(5000));

    const QList<Sdk::User> signalled = spy.first().at(0).value<QList<Sdk::User>>();
    // The signal carries the engine's list as it came, not the merged roster.
    QCOMPARE(ids(signalled), QStringList({"a", "b"}));
    QCOMPARE(signalled.at(1).loginId(), QStringLiteral("login-b"));
    // Merged into teacher, c, a: "a" is overwritten in place and "b" is appended. "c" stays
    // although the list does not name it.
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "c", "a", "b"}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice listed"));
    QCOMPARE(log.count(QStringLiteral("userlist===")), 1);
}

void TestUserRoster::failedUserListReportsOnlyTheError()
{
    restartRosterWith({"a"});
    QSignalSpy lists(m_session, &UserSession::userList);
    QSignalSpy errors(m_session, &UserSession::userError);

    onEngine([](rtc::RtcMediaCallback &callback) {
        rtc::GroupUserListRespond respond;
        respond.code = -1;
        respond.error = "room closed";
        respond.roomId = Room.toStdString();
        // The response carries a user despite its error code, to show that the users of a failed
        // response are not merged.
        respond.users = {member(QStringLiteral("b"))};
        callback.onGetGroupUserListCallBack(respond);
    });
    QVERIFY(errors.wait(5000));

    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("room closed"));
    QCOMPARE(lists.count(), 0);
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a"}));
}

void TestUserRoster::eventsOfAnotherRoomAreDropped()
{
    restartRosterWith({"a"});
    // The spies and the log capture are created after the roster is set up, so the zero counts
    // below cover only the events posted from here on.
    QSignalSpy any(m_session, &UserSession::userIn);
    QSignalSpy outs(m_session, &UserSession::userOut);
    QSignalSpy abnormals(m_session, &UserSession::userAbnormal);
    QSignalSpy updates(m_session, &UserSession::userUpdate);
    QSignalSpy lists(m_session, &UserSession::userList);
    QSignalSpy numbers(m_session, &UserSession::userNumChanged);
    LogCapture log;

    onEngine([](rtc::RtcMediaCallback &callback) {
        const std::string other = OtherRoom.toStdString();
        // The own id is the critical case: if the room were not compared first, this event would
        // empty the roster.
        callback.onUserIn(other, member(SelfId));
        callback.onUserIn(other, member(QStringLiteral("x")));
        callback.onUserOut(other, member(QStringLiteral("a")), rtc::OFF_REASON_LEAVE);
        // A second leave with another reason, so that both the userOut and the userAbnormal paths
        // are tried with the wrong room.
        callback.onUserOut(other, member(QStringLiteral("a")), rtc::OFF_REASON_TIMEOUT);
        callback.onUserUpdate(other, member(QStringLiteral("a"), QStringLiteral("Elsewhere")));
        rtc::GroupUserListRespond respond;
        respond.roomId = other;
        respond.users = {member(QStringLiteral("y"))};
        callback.onGetGroupUserListCallBack(respond);
        callback.onGroupUserNumChanged(other, 17);
    });
    settle();

    QCOMPARE(any.count() + outs.count() + abnormals.count() + updates.count() + lists.count(), 0);
    QCOMPARE(numbers.count(), 1); // the barrier only
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a"}));
    // The ids alone would not show an update that got through, because it would only have renamed
    // "a" to "Elsewhere".
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("a"));
    // Only the user count is logged before the room is compared.
    for (const char *marker : {"uuuuuuuuuserin", "uuuuuuuuuuuout", "uuuuuuuuuuuAbnormal", "userlist==="})
        QVERIFY2(log.count(QLatin1String(marker)) == 0, marker);
    // The first line belongs to the count of 17 for the other room; the barrier's count is logged
    // after it.
    const QStringList lines = log.linesStartingWith(QStringLiteral("usernumber"));
    QVERIFY(lines.size() >= 1);
    QVERIFY(lines.first().contains(OtherRoom));
    QVERIFY(lines.first().contains(QStringLiteral("17")));
}

void TestUserRoster::nameNotificationForTheLocalLoginOnly()
{
    restartRosterWith({"a"});
    QSignalSpy spy(m_session, &UserSession::userNameChanged);

    onEngine([](rtc::RtcMediaCallback &callback) {
        rtc::UserNameSetNotify elsewhere;
        elsewhere.loginId = "login-elsewhere";
        elsewhere.userName = "Not me";
        // Sent first, so it has already been handled when the notification for the local login is
        // signalled.
        callback.OnUserNameSetNotify(elsewhere);
        rtc::UserNameSetNotify mine;
        mine.loginId = LocalLoginId.toStdString();
        mine.userName = "Frau Müller";
        callback.OnUserNameSetNotify(mine);
    });
    QVERIFY(spy.wait(5000));
    // wait() returns at the first signal; the barrier makes sure that no second one follows.
    settle();

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), QStringLiteral("Frau Müller"));
    QCOMPARE(spy.first().at(1).toString(), LocalLoginId);
    // The notification changes the own user, while the roster entry below keeps its old name.
    QCOMPARE(m_session->self().userName(), QStringLiteral("Frau Müller"));
    QCOMPARE(m_session->getUserById(SelfId).userName(), SelfId); // the roster is not touched
}

void TestUserRoster::disconnectAndReconnectFailureAreRelayed()
{
    restartRosterWith({"a"});
    QSignalSpy disconnects(m_session, &UserSession::signalDisconnect);
    QSignalSpy failures(m_session, &UserSession::reconectFailed);

    rtc::loopback::dropConnection(7, "link down");
    rtc::loopback::reconnectFailed(9, "gave up");
    // The failure is triggered second, so once it has arrived the disconnect is expected to have
    // been recorded already.
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 5000);

    QCOMPARE(disconnects.count(), 1);
    QCOMPARE(disconnects.first(), QVariantList({7, QStringLiteral("link down")}));
    QCOMPARE(failures.first(), QVariantList({9, QStringLiteral("gave up")}));
    // Losing the connection does not empty the roster.
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a"}));
}

void TestUserRoster::unreadableRecordDoesNotWipeTheRosterOfAnUnsetSelf()
{
    restartRosterWith({"a"});
    // An unset own user has an empty id, and so does a record that cannot be read. If two empty
    // ids counted as a match, the event would look like the own arrival and clear the roster.
    // init() puts the own user back for the next test.
    m_session->setUser(Sdk::User());
    rtc::GroupUserInfo garbage;
    garbage.userId = "g";
    garbage.loginId = "login-g";
    garbage.extInfo = "not json";

    QSignalSpy spy(m_session, &UserSession::userIn);
    userIn(garbage);

    QVERIFY(userArg(spy).userId().isEmpty());
    // The unreadable record is appended under an empty id, and the entries before it stay.
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a", QString()}));
    // The login id has its own field in the engine's structure, so it survives although extInfo
    // cannot be parsed.
    QCOMPARE(m_session->getUserById(QString()).loginId(), QStringLiteral("login-g"));
}

void TestUserRoster::signalsAreEmittedOnTheOwnerThread()
{
    restartRosterWith({});
    QThread *emitter = nullptr;
    // A direct connection runs the lambda on whichever thread emits the signal, so currentThread()
    // inside it names the emitter. A queued connection would report the receiver's thread and
    // prove nothing.
    const QMetaObject::Connection connection = connect(
        m_session, &UserSession::userIn, this, [&emitter] { emitter = QThread::currentThread(); },
        Qt::DirectConnection);

    QThread *engineThread = nullptr;
    QSignalSpy spy(m_session, &UserSession::userIn);
    // Writing to a local by reference is fine here, because onEngine() returns only after the task
    // has run.
    onEngine([&engineThread](rtc::RtcMediaCallback &callback) {
        engineThread = QThread::currentThread();
        callback.onUserIn(Room.toStdString(), member(QStringLiteral("t")));
    });
    QVERIFY(spy.wait(5000));
    // The lambda refers to the local `emitter`, and the session outlives this function, so the
    // connection must not remain.
    disconnect(connection);

    // Without this check the next one would prove little: it shows that the callback really came
    // from another thread.
    QVERIFY(engineThread != thread());
    QCOMPARE(emitter, thread());
}

// The indexed roster against the plain ordered list it stands for, over a long
// random mix of merges, overwrites and removals.
void TestUserRoster::rosterMatchesTheOrderedModel()
{
    LumoSdk::Roster roster;
    QList<Sdk::User> model;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);

    // Position of the id in the model, or -1. A plain search is enough, since the model is there
    // to be obviously right and not fast.
    auto modelIndex = [&model](const QString &id) {
        for (int i = 0; i < model.size(); ++i) {
            if (model.at(i).userId() == id)
                return i;
        }
        return -1;
    };

    for (int step = 0; step < 20000; ++step) {
        // With 300 ids over 20,000 steps each id comes up many times, so overwrites and removals
        // of present users occur as well as additions.
        const QString id = QStringLiteral("u%1").arg(random.bounded(300));
        // The step number in the name shows at the end which write an entry was left with.
        const Sdk::User user = record(id, QStringLiteral("n%1").arg(step));
        // Looked up before the change. A value of -1 means that merge has to append, and that
        // replace and remove have to do nothing.
        const int i = modelIndex(id);
        // Two of the four values merge, one replaces and one removes, so the roster tends to grow
        // between two clearings.
        switch (random.bounded(4)) {
        case 0:
        case 1:
            roster.merge(user);
            if (i < 0)
                model.append(user);
            else
                model[i] = user;
            break;
        case 2:
            roster.replace(user);
            if (i >= 0)
                model[i] = user;
            break;
        default:
            // Removing from the middle shifts the later entries of the model, so an index kept
            // inside the roster has to follow.
            roster.remove(id);
            if (i >= 0)
                model.removeAt(i);
            break;
        }
        // Clears after steps 0, 997, 1994 and so on up to 19,940, which checks that the roster
        // works on after being emptied. The final comparison thus covers what the last 59 steps
        // have built.
        if (step % 997 == 0) {
            roster.clear();
            model.clear();
        }
        // Compared after each step, so that a membership error shows up at the step that caused it
        // and not only at the end.
        QCOMPARE(roster.contains(id), modelIndex(id) >= 0);
    }

    const QList<Sdk::User> listed = roster.toList();
    QCOMPARE(roster.size(), model.size());
    // Checks order as well as membership; the loop after it checks that the latest record was kept
    // for each id.
    QCOMPARE(ids(listed), ids(model));
    for (int i = 0; i < model.size(); ++i)
        QCOMPARE(listed.at(i).userName(), model.at(i).userName());
}

// Applications and the private half connect by these texts, which the
// compiler does not check.
void TestUserRoster::signalsAndSlotsKeepTheirSignatures()
{
    // The lists are compared in full and in declaration order, so adding, moving or retyping a
    // signal fails here too. The userNameChanged with one argument is an entry of its own, which
    // means that connections written with that text work as well.
    QCOMPARE(declared(UserSession::staticMetaObject, QMetaMethod::Signal),
             QStringList({"userNameChanged(QString,QString)", "userNameChanged(QString)",
                          "userList(QList<Sdk::User>)", "userIn(Sdk::User)", "userOut(Sdk::User)",
                          "userAbnormal(Sdk::User)", "userUpdate(Sdk::User)", "userNumChanged(uint)",
                          "userError(QString)", "selfChanged()", "signalDisconnect(int,QString)",
                          "reconectFailed(int,QString)"}));
    // These slots belong to the private class and are checked in the same way, including the
    // engine types as they are spelled in the parameters.
    QCOMPARE(declared(LumoSdk::UserSessionPrivate::staticMetaObject, QMetaMethod::Slot),
             QStringList({"onDealUserNameNotify(rtc::UserNameSetNotify)",
                          "onDealUserIn(QString,rtc::GroupUserInfo)", "onDealUserOut(QString,rtc::GroupUserInfo)",
                          "onDealUserAbnormal(QString,rtc::GroupUserInfo)",
                          "onDealUserUpdate(QString,rtc::GroupUserInfo)",
                          "onDealUserList(bool,QString,QString,std::list<rtc::GroupUserInfo>)",
                          "onDealUserNumChange(QString,uint)", "onDealDisconnect(int,QString)",
                          "onDealReconectFailed(int,QString)", "onDealMqttMsg(QString,QByteArray)"}));
}

// Each row is one spelling of the argument type that an application may write in its connect call.
void TestUserRoster::listReachesAQueuedReceiverByText_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("QList") << QByteArray("QList<Sdk::User>");
    QTest::newRow("const reference") << QByteArray("const QList<Sdk::User>&");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // One type under Qt 6, and one normalised name.
    QTest::newRow("QVector") << QByteArray("QVector<Sdk::User>");
#endif
}

// An application on another thread connects to userList by text: the list
// type is known to the meta-type system by the name it is written with.
void TestUserRoster::listReachesAQueuedReceiverByText()
{
    QFETCH(QByteArray, type);
    // Declared before the worker and therefore destroyed after it, so the receiver outlives the
    // thread object it was moved to.
    ListReceiver receiver;
    WorkerThread worker;
    receiver.moveToThread(&worker);
    UserSession *session = UserSession::getInstance();
    // Builds by hand the text that the SIGNAL() and SLOT() macros produce, a code digit followed
    // by the signature, because the type's spelling comes from the data row.
    const QByteArray signal = QByteArray::number(QSIGNAL_CODE) + "userList(" + type + ")";
    const QByteArray slot = QByteArray::number(QSLOT_CODE) + "onList(" + type + ")";
    // A queued connection has to copy the argument, and with a connection by text Qt finds the
    // type by its name. If the name were not known to the meta-type system, the connection would
    // fail here.
    QVERIFY(QObject::connect(session, signal.constData(), &receiver, slot.constData(), Qt::QueuedConnection));

    const QList<Sdk::User> list{record(QStringLiteral("s1")), record(QStringLiteral("s2"))};
    Q_EMIT session->userList(list);
    // The acquiring load pairs with the release in onList(), so `thread` and `last` may be read
    // below without a lock.
    QTRY_COMPARE(receiver.calls.loadAcquire(), 1);
    // Shows that the slot ran on the worker's thread and not on the one that emitted the signal.
    QCOMPARE(receiver.thread, static_cast<QThread *>(&worker));
    QCOMPARE(ids(receiver.last), ids(list));
    QVERIFY(QObject::disconnect(session, signal.constData(), &receiver, slot.constData()));
}

QTEST_GUILESS_MAIN(TestUserRoster)
#include "tst_user_roster.moc"
