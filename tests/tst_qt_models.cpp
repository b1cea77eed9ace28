// RosterModel and ChatModel over the sessions on the engine path: the
// loopback engine runs in test mode and the tests deliver its callbacks by
// hand. QAbstractItemModelTester checks the model contract on every change.

#include "chatmodel.h"
#include "loginsession.h"
#include "msgsession.h"
#include "rostermodel.h"
#include "sdksession.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// QtTest keeps the values of data columns in QVariants, so the task type must be a known metatype
// before the column and the fetch below are instantiated with it.
Q_DECLARE_METATYPE(rtc::loopback::Task)

namespace lb = rtc::loopback;
using LumoSdk::ChatModel;
using LumoSdk::RosterModel;

namespace {

// The login, the local user's record and the receiver of the chat messages all use this id.
const QString SelfId = QStringLiteral("teacher");
// The tests join "class1", and the session then reports this longer id. Engine callbacks have to
// carry this form to count as events of the joined room.
const QString Room = QStringLiteral("class1_video");
// A user count far above the few users that the tests let in, so settle() can tell its own event
// from a real count.
constexpr uint Barrier = 4242;

// An empty name falls back to the user id, so record("d") shows up as "d" in the display column.
Sdk::User record(const QString &userId, const QString &name = QString())
{
    return Sdk::User(userId, 0, name.isEmpty() ? userId : name, true, false, false, false, false, false, false);
}

// Packs a user as the engine reports it: the ids in fields of their own, the complete record as
// JSON in extInfo. The login id is derived from the user id, so "m" gives "login-m", which the
// roles test expects to find in the model.
rtc::GroupUserInfo member(const Sdk::User &user)
{
    rtc::GroupUserInfo info;
    info.userId = user.userId().toStdString();
    info.loginId = "login-" + info.userId;
    info.extInfo = user.toJson().toStdString();
    return info;
}

// Waits until every engine event posted before has reached the sessions.
void settle()
{
    // The spy has to exist before the post, or the signal could pass unseen.
    QSignalSpy spy(UserSession::getInstance(), &UserSession::userNumChanged);
    QVERIFY(lb::postAndWait(
        [](rtc::RtcMediaCallback &callback) { callback.onGroupUserNumChanged(Room.toStdString(), Barrier); }));
    // The retry loop runs the event loop while it waits. Seeing Barrier as the last count means
    // that earlier posts are through as well, which holds as long as events arrive in the order
    // they were posted.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toUInt() == Barrier, 5000);
}

// Callers can compare sessions and models right after this returns. A failed check inside ends
// only this helper, so the calling test records the failure but runs on.
void deliver(const lb::Task &task)
{
    QVERIFY(lb::postAndWait(task));
    settle();
}

// Values are compared as text, so booleans come out as "true" and "false", and a role without data
// gives an empty string.
QStringList modelColumn(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row, 0).data(role).toString();
    return values;
}

// Reads the session's own list, which serves as the expected content and order of the model.
QStringList rosterNames()
{
    QStringList names;
    for (const Sdk::User &user : UserSession::getInstance()->getUserList())
        names << user.userName();
    return names;
}

} // namespace

// The sessions are singletons that outlive each test, so the roster one test leaves behind is
// still there in the next. The roster rows therefore rebuild their start state themselves.
class TestQtModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rosterModelChangesRowByRow_data();
    void rosterModelChangesRowByRow();
    void rosterModelRolesForViewsAndQml();
    void chatModelAppendsRoomAndPrivateChat();
};

void TestQtModels::initTestCase()
{
    SdkSession::initSdk(QStringLiteral("test"), 0);
    lb::setMode(lb::Mode::Test);
    QSignalSpy loggedIn(LoginSession::getInstance(), &LoginSession::loginResult);
    QVERIFY(lb::postAndWait([](rtc::RtcMediaCallback &callback) {
        rtc::LoginUserInfo info;
        info.userId = SelfId.toStdString();
        info.loginId = "login-" + info.userId;
        callback.onLoginCallBack(true, std::string(), info);
    }));
    // wait() counts only signals that arrive during the call, so the login result has to come
    // through the event loop and not from inside the post.
    QVERIFY(loggedIn.wait(5000));
    LoginSession::getInstance()->joinRoom(QStringLiteral("class1"), record(SelfId).toJson(), QString());
    QCOMPARE(LoginSession::getInstance()->roomId(), Room);
    UserSession::getInstance()->setUser(record(SelfId));
}

// Each step starts from the roster {teacher, a, b, c} and expects the model
// to follow with exactly these row operations.
void TestQtModels::rosterModelChangesRowByRow_data()
{
    QTest::addColumn<lb::Task>("event");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QVector<int>>("changedRoles");

    // The tasks run after this function has returned, so each lambda holds its own copy of the
    // room id.
    const std::string room = Room.toStdString();
    QTest::newRow("user in") << lb::Task([room](rtc::RtcMediaCallback &cb) { cb.onUserIn(room, member(record("d"))); })
                             << 1 << 0 << 0 << QVector<int>();
    QTest::newRow("user out") << lb::Task([room](rtc::RtcMediaCallback &cb) {
        cb.onUserOut(room, member(record("b")), rtc::OFF_REASON_LEAVE);
    }) << 0 << 1 << 0 << QVector<int>();
    // "z" never entered, so its leaving must not touch a row.
    QTest::newRow("user of the room not in the roster leaves") << lb::Task([room](rtc::RtcMediaCallback &cb) {
        cb.onUserOut(room, member(record("z")), rtc::OFF_REASON_LEAVE);
    }) << 0 << 0 << 0 << QVector<int>();
    Sdk::User handUp = record("a");
    handUp.setHand(true);
    QTest::newRow("hand raised") << lb::Task([room, handUp](rtc::RtcMediaCallback &cb) {
        cb.onUserUpdate(room, member(handUp));
    }) << 0 << 0 << 1 << QVector<int>{RosterModel::HandRole, RosterModel::UserRecordRole};
    // The record equals the one already in the roster, so no dataChanged may be emitted.
    QTest::newRow("unchanged update") << lb::Task([room](rtc::RtcMediaCallback &cb) {
        cb.onUserUpdate(room, member(record("c")));
    }) << 0 << 0 << 0 << QVector<int>();
    // The list is merged into the roster and does not replace it: "b" is known and only gets its
    // new name, "e" and "f" are added, and "a" and "c" stay although the list lacks them.
    QTest::newRow("member list renames one, adds two")
        << lb::Task([room](rtc::RtcMediaCallback &cb) {
               rtc::GroupUserListRespond respond;
               respond.roomId = room;
               respond.users = {member(record("e")), member(record("b", "Bea")), member(record("f"))};
               cb.onGetGroupUserListCallBack(respond);
           })
        << 2 << 0 << 1
        << QVector<int>{RosterModel::UserNameRole, Qt::DisplayRole, RosterModel::UserRecordRole};
    // When the local user enters again, the others are dropped: of {teacher, a, b, c} three rows
    // go and "teacher" stays unchanged.
    QTest::newRow("local user enters again") << lb::Task([room](rtc::RtcMediaCallback &cb) {
        cb.onUserIn(room, member(record(SelfId)));
    }) << 0 << 3 << 0 << QVector<int>();
}

void TestQtModels::rosterModelChangesRowByRow()
{
    QFETCH(lb::Task, event);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, changed);
    QFETCH(QVector<int>, changedRoles);
    const std::string room = Room.toStdString();
    // The local user has to come first, because that entry clears what the previous row left, such
    // as "d" after "user in". The others then enter in the order the column check expects.
    for (const QString &id : {SelfId, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        QVERIFY(lb::postAndWait([room, id](rtc::RtcMediaCallback &cb) { cb.onUserIn(room, member(record(id))); }));
    settle();

    // Created after the roster is filled, so the model has to pick up the existing users by
    // itself. The spies follow later and record only what the event causes.
    RosterModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(modelColumn(model, RosterModel::UserIdRole), QStringList({SelfId, "a", "b", "c"}));
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    deliver(event);

    QCOMPARE(modelColumn(model, Qt::DisplayRole), rosterNames());
    int insertedRows = 0;
    // The signal carries parent, first and last row. Counting rows instead of signals accepts both
    // ways of adding two users: one signal for rows 4 to 5 gives 5 - 4 + 1 = 2, two signals give 1
    // + 1.
    for (const QList<QVariant> &args : qAsConst(inserts))
        insertedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    int removedRows = 0;
    for (const QList<QVariant> &args : qAsConst(removals))
        removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    QCOMPARE(insertedRows, inserted);
    QCOMPARE(removedRows, removed);
    QCOMPARE(changes.count(), changed);
    if (changed) {
        // Equal corners mean that the change covers a single cell and not a range of rows.
        QCOMPARE(changes.first().at(0).toModelIndex(), changes.first().at(1).toModelIndex());
        QCOMPARE(changes.first().at(2).value<QVector<int>>(), changedRoles);
    }
    // A reset would make views drop their selection and scroll position, so row operations have to
    // do.
    QCOMPARE(resets.count(), 0);
}

void TestQtModels::rosterModelRolesForViewsAndQml()
{
    const std::string room = Room.toStdString();
    // The flags alternate, so two neighbours swapped on the way through JSON and the model would
    // show.
    Sdk::User master("m", 1, "Mia", true, false, true, false, true, false, true);
    master.setHeadImg(QStringLiteral("m.png"));
    deliver([room, master](rtc::RtcMediaCallback &cb) { cb.onUserIn(room, member(master)); });
    RosterModel model;
    const QModelIndex index = model.index(model.rowOf(QStringLiteral("m")));
    QVERIFY(index.isValid());
    QCOMPARE(model.rowOf(QStringLiteral("nobody")), -1);

    const QHash<int, QByteArray> names = model.roleNames();
    const QList<QPair<QByteArray, QVariant>> expected = {
        {"display", "Mia"},   {"userId", "m"},          {"userName", "Mia"},   {"role", 1},
        {"master", true},     {"camera", true},         {"microphone", false}, {"cameraMuted", true},
        {"microphoneMuted", false}, {"hand", false},    {"stage", true},       {"privilege", true},
        {"headImg", "m.png"}, {"loginId", "login-m"},
    };
    for (const auto &pair : expected) {
        // Looks the role up by its name, as QML does. A name missing from the model gives -1 and
        // fails with that name in the message.
        const int role = names.key(pair.first, -1);
        QVERIFY2(role >= 0, pair.first);
        QCOMPARE(index.data(role), pair.second);
    }
    QCOMPARE(index.data(names.key("user")).value<Sdk::User>().userName(), QStringLiteral("Mia"));
    QVERIFY(!index.data(Qt::UserRole + 500).isValid());
    // The list is flat, so a valid row has no children.
    QCOMPARE(model.rowCount(index), 0);
}

void TestQtModels::chatModelAppendsRoomAndPrivateChat()
{
    ChatModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    MsgSession *session = MsgSession::getInstance();
    QSignalSpy roomChat(session, &MsgSession::roomChatMsg);
    QSignalSpy privateChat(session, &MsgSession::chatMsg);
    QSignalSpy otherGroup(session, &MsgSession::groupChatMsg);

    auto message = [](const std::string &sender, const std::string &text, int64_t time) {
        rtc::MsgInfo info;
        info.sender = sender;
        info.senderName = sender + " name";
        info.receiver = SelfId.toStdString();
        info.msgId = "id-" + text;
        info.content = text;
        info.createTime = time;
        return info;
    };
    const std::string room = Room.toStdString();
    QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &cb) {
        cb.onGroupChatMsg(room, message("a", "hello room", 1700000000000));
        // A message of a group other than the joined room: the session reports it, but the model
        // must leave it out.
        cb.onGroupChatMsg("other_video", message("b", "elsewhere", 1700000001000));
        cb.onChatMsg(message("c", "psst", 1700000002000));
    }));
    // Waits for the sum over all three signals, so the message from elsewhere has also been
    // handled before the model is expected to hold just two rows.
    QTRY_COMPARE_WITH_TIMEOUT(roomChat.count() + privateChat.count() + otherGroup.count(), 3, 5000);

    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(modelColumn(model, names.key("text")), QStringList({"hello room", "psst"}));
    QCOMPARE(modelColumn(model, names.key("sender")), QStringList({"a", "c"}));
    QCOMPARE(modelColumn(model, names.key("senderName")), QStringList({"a name", "c name"}));
    QCOMPARE(modelColumn(model, names.key("isPrivate")), QStringList({"false", "true"}));
    // A private message belongs to no room, so its room id is empty.
    QCOMPARE(modelColumn(model, names.key("roomId")), QStringList({Room, QString()}));
    QCOMPARE(modelColumn(model, names.key("messageId")), QStringList({"id-hello room", "id-psst"}));
    QCOMPARE(model.index(1).data(names.key("time")).toDateTime(), QDateTime::fromMSecsSinceEpoch(1700000002000));
    QCOMPARE(model.index(0).data(names.key("message")).value<Sdk::Msg>().content(), QStringLiteral("hello room"));
    QCOMPARE(inserts.count(), 2);

    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // Both rows go in one removal, not in one per row and not as a reset.
    QCOMPARE(removals.count(), 1);
    QCOMPARE(resets.count(), 0);
}

QTEST_GUILESS_MAIN(TestQtModels)
#include "tst_qt_models.moc"
