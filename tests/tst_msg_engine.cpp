// MsgSession on the engine path: what each operation asks of the engine and
// what it writes back, and how the engine's answers become MsgSession
// signals. The loopback engine runs in test mode, so nothing answers by
// itself: the tests read its call log and deliver the callbacks by hand.

#include "allsignals.h"
#include "loginsession.h"
#include "logcapture.h"
#include "msgsession.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QtTest>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lb = rtc::loopback;

namespace {

// The id LoginSession reports once initTestCase has joined "class1": the joined name with "_video"
// added. groupChatMsgByRoom depends on the full form, since a message for plain "class1" counts as
// another group.
const QString CurrentRoom = QStringLiteral("class1_video");
// Differs from every id the operations go in with ("old", "rpc-old", "cursor-in" or empty), so
// finding it afterwards proves that the id was written back.
const std::string EngineId = "engine-id-7";

QString textArg(const lb::Call &call, std::size_t index)
{
    return QString::fromStdString(lb::arg<std::string>(call, index));
}

// Copies by length instead of decoding text, so zero bytes and the exact UTF-8 bytes of the
// content stay comparable.
QByteArray bytesArg(const lb::Call &call, std::size_t index)
{
    const std::string bytes = lb::arg<std::string>(call, index);
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The five history queries pass the same arguments in the same order: the
// user or room, the type, the time window, then the maximum count, the
// option and the message id cursor.
template<typename Type>
void checkHistoryQuery(const lb::Call &c, const QString &target, Type type, uint64_t startTime, uint64_t endTime,
                       int maxNum, int option)
{
    // Type is deduced from the caller's value: rtc::ChatType for the two chat histories, int for
    // the board and rpc ones. A failing QCOMPARE returns from this helper only; the calling test
    // still runs on, already marked as failed.
    QCOMPARE(textArg(c, 0), target);
    QCOMPARE(lb::arg<Type>(c, 1), type);
    QCOMPARE(lb::arg<uint64_t>(c, 2), startTime);
    QCOMPARE(lb::arg<uint64_t>(c, 3), endTime);
    QCOMPARE(lb::arg<int>(c, 4), maxNum);
    QCOMPARE(lb::arg<int>(c, 5), option);
    // The log holds the cursor as it was passed in. By the time this check runs, the caller's own
    // variable already holds EngineId.
    QCOMPARE(textArg(c, 6), QStringLiteral("cursor-in"));
}

// A deletion request as the engine received it; field10 is always 0.
void checkDeletion(const lb::Call &c, const MsgDeleteRQ &expected)
{
    const auto rq = lb::arg<rtc::MsgDeleteRequest>(c, 0);
    QCOMPARE(QString::fromStdString(rq.field1), expected.field1);
    QCOMPARE(QString::fromStdString(rq.roomId), expected.roomId);
    QCOMPARE(QString::fromStdString(rq.field3), expected.field3);
    QCOMPARE(rq.targetType, expected.targetType);
    QCOMPARE(rq.type, expected.type);
    QCOMPARE(rq.deleteWay, expected.deleteWay);
    QCOMPARE(rq.deleteType, expected.deleteType);
    // QCOMPARE needs one type on both sides, hence the conversion of the expected times to the
    // engine's int64_t.
    QCOMPARE(rq.startTime, int64_t(expected.startTime));
    QCOMPARE(rq.endTime, int64_t(expected.endTime));
    QCOMPARE(rq.field10, 0);
}

// Leaves field1, field3, startTime and endTime at the defaults of MsgDeleteRQ. The rpc deletions
// are checked against such a request, so those defaults are part of what they must send.
MsgDeleteRQ deletion(const QString &roomId, int targetType, int type, int deleteWay, int deleteType)
{
    MsgDeleteRQ rq;
    rq.roomId = roomId;
    rq.targetType = targetType;
    rq.type = type;
    rq.deleteWay = deleteWay;
    rq.deleteType = deleteType;
    return rq;
}

// Runs the task on the engine's signalling thread and blocks until it is done. A signal queued to
// the test thread is still pending at that point, which is why callers follow up with
// QTRY_COMPARE. If the QVERIFY fails, only this helper returns and the calling test continues.
void deliver(const lb::Task &task)
{
    QVERIFY(lb::postAndWait(task, lb::signallingThread()));
}

// Gives each text member its own value, so that a mix-up of sender, receiver and name shows in the
// comparisons. The two times differ from each other and do not fit in 32 bits, so a swap or a
// truncation shows as well.
rtc::MsgInfo engineMsg(const std::string &id, const std::string &content)
{
    rtc::MsgInfo msg;
    msg.sender = "alice";
    msg.receiver = "bob";
    msg.senderName = "Alice";
    msg.msgId = id;
    msg.content = content;
    msg.type = 3;
    msg.binary = true;
    msg.createTime = 1700000000123;
    msg.removeTime = 1700000000999;
    return msg;
}

// Carries a non-zero code together with entries: the history tests expect both to arrive, so a
// code of 4 must not make MsgSession drop the list.
rtc::SaveMsgRespond engineHistory(const std::list<rtc::MsgInfo> &msgs)
{
    rtc::SaveMsgRespond respond;
    respond.code = 4;
    respond.error = "partial";
    respond.msgId = "cursor-2";
    respond.roomId = "room-h";
    respond.userId = "user-h";
    respond.count = 10; // reported, not the list's size
    respond.msgs = msgs;
    return respond;
}

// The outcome of one engine-path operation as the caller sees it.
struct Outcome
{
    int result = 0;
    // Stays empty for operations without such an id; writesId tells the test not to look at it
    // then.
    QString idAfter; // the in-out id after the call, where there is one
};

// One row of the table that drives the operation tests. run performs the MsgSession call, and
// checkArgs then examines what the engine logged for it. The tests set the engine's result between
// choosing the row and calling run.
struct EngineOperation
{
    // Becomes the data row's label. engineOnlyOperationsIgnoreDeviceMode_data also selects rows by
    // this text, so a rename has to be made there too.
    const char *name;
    // The engine's own name for the request, used both to set its result and to find it in the
    // call log. It need not be unique: both rpc deletions end in deleteSaveMsg.
    std::string call;
    bool writesId;
    // Builds its message, rpc or cursor afresh on each run, so the same row can be used for the
    // accepted, refused and device mode cases without an id left over from the last one.
    std::function<Outcome()> run;
    std::function<void(const lb::Call &)> checkArgs;
};

MsgSession *session()
{
    return MsgSession::getInstance();
}

// Every member set, none to the value the engine-side default would give.
MsgDeleteRQ deleteRequest()
{
    MsgDeleteRQ rq = deletion(QStringLiteral("grp-3"), 2, 9, 1, 3);
    rq.field1 = QStringLiteral("f1");
    rq.field3 = QStringLiteral("f3");
    rq.startTime = 11;
    rq.endTime = 12;
    return rq;
}

// Builds the table with one entry per MsgSession operation. The argument indexes in each checkArgs
// follow the engine's parameter order, which is not always that of the MsgSession method. The
// values within an entry are mostly distinct, so that swapped arguments are noticed.
std::vector<EngineOperation> engineOperations()
{
    std::vector<EngineOperation> ops;
    ops.push_back({"sendChatMsg", "sendChatMsg", true,
                   [] {
                       Sdk::Msg msg(QStringLiteral("me"), QStringLiteral("u2"), rtc::CHAT_TYPE_IMAGE,
                                    QStringLiteral("h\u00e9llo"));
                       // A stale id that must not reach the engine: argument 4 is expected to be
                       // empty, and the message ends up with the id the engine made. The rpc
                       // operations differ, as they pass their current id on.
                       msg.setId(QStringLiteral("old"));
                       const int result = session()->sendChatMsg(msg, true, rtc::MSG_USER_SAVE_ALWAYS);
                       return Outcome{result, msg.id()};
                   },
                   [](const lb::Call &c) {
                       QCOMPARE(textArg(c, 0), QStringLiteral("u2"));
                       QCOMPARE(lb::arg<rtc::ChatType>(c, 1), rtc::CHAT_TYPE_IMAGE);
                       // The five characters become six bytes, because the accented letter takes
                       // two in UTF-8. Comparing bytes pins the encoding, not just the text.
                       QCOMPARE(bytesArg(c, 2), QStringLiteral("h\u00e9llo").toUtf8());
                       QCOMPARE(lb::arg<rtc::MsgUserSaveType>(c, 3), rtc::MSG_USER_SAVE_ALWAYS);
                       QCOMPARE(textArg(c, 4), QString()); // the engine makes the id
                       QCOMPARE(lb::arg<bool>(c, 5), true);
                   }});
    ops.push_back({"sendGroupChatMsg", "sendGroupChatMsg", true,
                   [] {
                       // The receiver is left empty because the group id travels as a separate
                       // argument. No id is set either, so here the write-back fills an empty id
                       // instead of replacing one.
                       Sdk::Msg msg(QStringLiteral("me"), QString(), rtc::CHAT_TYPE_FILE, QStringLiteral("file"));
                       const int result =
                           session()->sendGroupChatMsg(QStringLiteral("grp-1"), msg, false, rtc::MSG_GROUP_SAVE_ALWAYS);
                       return Outcome{result, msg.id()};
                   },
                   [](const lb::Call &c) {
                       QCOMPARE(textArg(c, 0), QStringLiteral("grp-1"));
                       QCOMPARE(lb::arg<rtc::ChatType>(c, 1), rtc::CHAT_TYPE_FILE);
                       QCOMPARE(textArg(c, 2), QStringLiteral("file"));
                       QCOMPARE(lb::arg<rtc::MsgGroupSaveType>(c, 3), rtc::MSG_GROUP_SAVE_ALWAYS);
                       QCOMPARE(textArg(c, 4), QString());
                       QCOMPARE(lb::arg<bool>(c, 5), false);
                   }});
    ops.push_back({"getChatMsgHistory", "getSaveUserChatMsg", true,
                   [] {
                       // The cursor is an in-out argument: it goes in as the position to query
                       // from and comes back as whatever the engine wrote.
                       QString msgId = QStringLiteral("cursor-in");
                       const int result = session()->getChatMsgHistory(QStringLiteral("u3"), rtc::CHAT_TYPE_CUSTOM,
                                                                       100, 1700000000000, 25, msgId, 1);
                       return Outcome{result, msgId};
                   },
                   [](const lb::Call &c) {
                       checkHistoryQuery(c, QStringLiteral("u3"), rtc::CHAT_TYPE_CUSTOM, 100, 1700000000000, 25, 1);
                   }});
    ops.push_back({"getGroupMsgHistory", "getSaveGroupChatMsg", true,
                   [] {
                       QString msgId = QStringLiteral("cursor-in");
                       const int result = session()->getGroupMsgHistory(QStringLiteral("grp-2"), rtc::CHAT_TYPE_TEXT,
                                                                        5, 6, 7, msgId, 0);
                       return Outcome{result, msgId};
                   },
                   [](const lb::Call &c) {
                       checkHistoryQuery(c, QStringLiteral("grp-2"), rtc::CHAT_TYPE_TEXT, 5, 6, 7, 0);
                   }});
    // The request has no in-out id, so writesId is false. Running and checking each build their
    // own deleteRequest, which gives equal values without shared state.
    ops.push_back({"deleteMsgHistory", "deleteSaveChatMsg", false,
                   [] { return Outcome{session()->deleteMsgHistory(deleteRequest()), QString()}; },
                   [](const lb::Call &c) { checkDeletion(c, deleteRequest()); }});
    ops.push_back({"sendUserRpc", "sendUserMsg", true,
                   [] {
                       Sdk::Rpc rpc(42, QStringLiteral("me"), QStringLiteral("u4"), QStringLiteral("{\"k\":1}"));
                       rpc.setId(QStringLiteral("rpc-old"));
                       // With a non-empty payload, the payload is what goes out: argument 2 is
                       // expected to be the JSON text, and these bytes appear nowhere in the call.
                       rpc.setBinary(QByteArray("never sent"));
                       const int result = session()->sendUserRpc(rpc, true, false, rtc::MSG_USER_SAVE_OFFLINE);
                       return Outcome{result, rpc.id()};
                   },
                   [](const lb::Call &c) {
                       QCOMPARE(textArg(c, 0), QStringLiteral("u4"));
                       QCOMPARE(lb::arg<int>(c, 1), 42);
                       QCOMPARE(textArg(c, 2), QStringLiteral("{\"k\":1}"));
                       QCOMPARE(lb::arg<bool>(c, 3), true);
                       QCOMPARE(textArg(c, 4), QStringLiteral("rpc-old")); // the current id goes in
                       QCOMPARE(lb::arg<bool>(c, 5), false);
                       QCOMPARE(lb::arg<rtc::MsgUserSaveType>(c, 6), rtc::MSG_USER_SAVE_OFFLINE);
                   }});
    ops.push_back({"sendGroupRpc", "sendGroupMsg", true,
                   [] {
                       // Binary bytes with an empty payload: the payload is sent, empty.
                       Sdk::Rpc rpc(43, QStringLiteral("me"), QStringLiteral("ignored"));
                       rpc.setBinary(QByteArray("bytes"));
                       rpc.setId(QStringLiteral("rpc-old"));
                       const int result = session()->sendGroupRpc(QStringLiteral("grp-4"), rpc, false, true,
                                                                  rtc::MSG_GROUP_SAVE_ALWAYS, true);
                       return Outcome{result, rpc.id()};
                   },
                   [](const lb::Call &c) {
                       QCOMPARE(textArg(c, 0), QStringLiteral("grp-4"));
                       QCOMPARE(lb::arg<int>(c, 1), 43);
                       // The bytes set above must not stand in for the missing payload, so the
                       // engine sees an empty string here and not "bytes".
                       QCOMPARE(bytesArg(c, 2), QByteArray());
                       QCOMPARE(lb::arg<bool>(c, 3), false);
                       QCOMPARE(textArg(c, 4), QStringLiteral("rpc-old"));
                       QCOMPARE(lb::arg<bool>(c, 5), true);
                       QCOMPARE(lb::arg<rtc::MsgGroupSaveType>(c, 6), rtc::MSG_GROUP_SAVE_ALWAYS);
                       QCOMPARE(lb::arg<bool>(c, 7), true);
                   }});
    ops.push_back({"sendBoardData", "sendGroupPaintMsg", false,
                   [] {
                       // The explicit length is needed: without it QByteArray would stop at the
                       // zero byte and hold only "ab", and the check below would prove nothing
                       // about embedded zeros.
                       const QByteArray data("ab\0cd", 5);
                       return Outcome{session()->sendBoardData(QStringLiteral("grp-5"), 8, data, true, false,
                                                               rtc::MSG_GROUP_SAVE_NONE, true),
                                      QString()};
                   },
                   [](const lb::Call &c) {
                       QCOMPARE(textArg(c, 0), QStringLiteral("grp-5"));
                       QCOMPARE(lb::arg<int>(c, 1), 8);
                       QCOMPARE(bytesArg(c, 2), QByteArray("ab\0cd", 5)); // zero byte included
                       QCOMPARE(lb::arg<bool>(c, 3), true);
                       // sendBoardData offers no id to the caller, and the engine receives an
                       // empty one.
                       QCOMPARE(textArg(c, 4), QString());
                       QCOMPARE(lb::arg<bool>(c, 5), false);
                       QCOMPARE(lb::arg<rtc::MsgGroupSaveType>(c, 6), rtc::MSG_GROUP_SAVE_NONE);
                       QCOMPARE(lb::arg<bool>(c, 7), true);
                   }});
    ops.push_back({"getBoardData", "getSaveGroupPaintMsg", true,
                   [] {
                       QString msgId = QStringLiteral("cursor-in");
                       // Board queries take msgId, option, maxNum; the engine takes maxNum, option, msgId.
                       const int result =
                           session()->getBoardData(QStringLiteral("grp-6"), 2, 30, 40, msgId, 1, 15);
                       return Outcome{result, msgId};
                   },
                   [](const lb::Call &c) { checkHistoryQuery(c, QStringLiteral("grp-6"), 2, 30, 40, 15, 1); }});
    ops.push_back({"getUserRpcHistory", "getSaveUserMsg", true,
                   [] {
                       // The rpc queries use the same order as the board query: the cursor, then
                       // option 0 and maximum 20. The engine must see 20 as argument 4 and 0 as
                       // argument 5. The chat histories already take the maximum before the
                       // cursor.
                       QString msgId = QStringLiteral("cursor-in");
                       const int result =
                           session()->getUserRpcHistory(QStringLiteral("u5"), 4, 1, 2, msgId, 0, 20);
                       return Outcome{result, msgId};
                   },
                   [](const lb::Call &c) { checkHistoryQuery(c, QStringLiteral("u5"), 4, 1, 2, 20, 0); }});
    ops.push_back({"getGroupRpcHistory", "getSaveGroupMsg", true,
                   [] {
                       QString msgId = QStringLiteral("cursor-in");
                       const int result =
                           session()->getGroupRpcHistory(QStringLiteral("grp-7"), 5, 3, 4, msgId, 1, 21);
                       return Outcome{result, msgId};
                   },
                   [](const lb::Call &c) { checkHistoryQuery(c, QStringLiteral("grp-7"), 5, 3, 4, 21, 1); }});
    // The caller supplies only the type, 6. MsgSession adds the rest: no room, target type 1,
    // delete way 1 and delete type 2.
    ops.push_back({"deleteUserRpc", "deleteSaveMsg", false,
                   [] { return Outcome{session()->deleteUserRpc(6), QString()}; },
                   [](const lb::Call &c) { checkDeletion(c, deletion(QString(), 1, 6, 1, 2)); }});
    // Differs from the user variant in three members: the group goes into roomId, the target type
    // is 2 and the delete type is 0.
    ops.push_back({"deleteGroupRpc", "deleteSaveMsg", false,
                   [] { return Outcome{session()->deleteGroupRpc(QStringLiteral("grp-8"), 7), QString()}; },
                   [](const lb::Call &c) { checkDeletion(c, deletion(QStringLiteral("grp-8"), 2, 7, 1, 0)); }});
    return ops;
}

const std::vector<EngineOperation> &operations()
{
    // Built once on first use. The data functions hand out indexes into this table and the tests
    // look them up later, so its order must not change during a run.
    static const std::vector<EngineOperation> ops = engineOperations();
    return ops;
}

} // namespace

// All tests work on the one MsgSession and LoginSession instance set up in initTestCase, so state
// carries over between them unless init resets it. QtTest runs init before each data row, not just
// before each test function.
class TestMsgEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void operationCallsEngine_data();
    void operationCallsEngine();
    void engineOnlyOperationsIgnoreDeviceMode_data();
    void engineOnlyOperationsIgnoreDeviceMode();

    void chatMsg();
    void groupChatMsgByRoom_data();
    void groupChatMsgByRoom();
    void chatAcks_data();
    void chatAcks();
    void chatHistories_data();
    void chatHistories();
    void deleteResult();
    void rpcHistories_data();
    void rpcHistories();
    void rpcAcksAreOnlyLogged_data();
    void rpcAcksAreOnlyLogged();
    void paintMessageOnEngineThreadKeepsZeroByte();
};

void TestMsgEngine::initTestCase()
{
    // These types travel in queued signals and are read back from QSignalSpy as QVariant. Both
    // need the types registered before the first signal is emitted.
    qRegisterMetaType<Sdk::Msg>();
    qRegisterMetaType<Sdk::Rpc>();
    qRegisterMetaType<ChatMsgHistory>();
    qRegisterMetaType<RpcMsgHistory>();
    qRegisterMetaType<MsgDeleteRS>();

    lb::reset();
    // Comes after the reset, so the mode holds whatever the reset does to it, and before initSdk,
    // so the engine does not answer by itself from the start.
    lb::setMode(lb::Mode::Test);
    SdkSession::initSdk(QString(), 0);
    // Every callback test relies on this: deliver needs a registered callback object to pass to
    // its tasks.
    QVERIFY(lb::registeredCallback());
    MsgSession::getInstance();
    // Guards the tests that use AllSignals to show that nothing else was emitted, which only means
    // something if all signals are watched. The number has to change when MsgSession gains or
    // loses a signal.
    QCOMPARE(AllSignals(MsgSession::getInstance()).size(), std::size_t(13));

    // Sets the current room at once; the engine's answer is not needed.
    LoginSession::getInstance()->joinRoom(QStringLiteral("class1"), QStringLiteral("{}"), QString());
    // init does not join again, so this room has to stay current for the whole run;
    // groupChatMsgByRoom compares against it.
    QCOMPARE(LoginSession::getInstance()->roomId(), CurrentRoom);
}

void TestMsgEngine::init()
{
    // operationCallsEngine expects exactly one logged call, so calls from earlier rows, and the
    // joinRoom from the setup, must be gone before each row starts.
    lb::reset();
    lb::setMode(lb::Mode::Test);
    // engineOnlyOperationsIgnoreDeviceMode switches this on and does not switch it back, so the
    // next row depends on this line.
    SdkSession::getInstance()->setUseArm(false);
}

void TestMsgEngine::cleanupTestCase()
{
    lb::reset();
}

// Two rows per operation, 26 for the 13 entries. The rows carry an index because the entry itself,
// with its std::function members, is not a registered type that a data column could hold.
void TestMsgEngine::operationCallsEngine_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("engineResult");
    for (std::size_t i = 0; i < operations().size(); ++i) {
        const QByteArray name = operations()[i].name;
        QTest::newRow((name + "/accepted").constData()) << int(i) << 0;
        // A refused call still writes the id back.
        QTest::newRow((name + "/refused").constData()) << int(i) << 17;
    }
}

void TestMsgEngine::operationCallsEngine()
{
    QFETCH(int, index);
    QFETCH(int, engineResult);
    const EngineOperation &op = operations()[std::size_t(index)];
    // The result and the out id must be set before run, because the engine call returns both while
    // the operation is still executing.
    lb::setResult(op.call, engineResult);
    lb::setOutMsgId(EngineId);

    const Outcome outcome = op.run();

    // The engine's code is passed through unchanged: 0 comes back as 0 and 17 as 17, with no
    // mapping to a general failure value.
    QCOMPARE(outcome.result, engineResult);
    if (op.writesId)
        QCOMPARE(outcome.idAfter, QString::fromStdString(EngineId));
    const std::vector<lb::Call> calls = lb::calls();
    // Exactly one call: an operation that repeated its request or sent a second one would fail
    // here even with correct arguments.
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(QString::fromStdString(calls.front().name), QString::fromStdString(op.call));
    op.checkArgs(calls.front());
}

// Picks the operations that are expected to reach the engine even while device mode is on; the
// others are not tested for that here.
void TestMsgEngine::engineOnlyOperationsIgnoreDeviceMode_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < operations().size(); ++i) {
        const QByteArray name = operations()[i].name;
        if (name == "deleteMsgHistory" || name == "getBoardData")
            QTest::newRow(name.constData()) << int(i);
    }
}

void TestMsgEngine::engineOnlyOperationsIgnoreDeviceMode()
{
    QFETCH(int, index);
    const EngineOperation &op = operations()[std::size_t(index)];
    // Must come before run, as the operation is expected to reach the engine in spite of this
    // setting.
    SdkSession::getInstance()->setUseArm(true);
    lb::setResult(op.call, 3);

    // A 3 can be traced to setResult above, so it shows that the engine's answer was returned and
    // not one from a device path.
    QCOMPARE(op.run().result, 3);
    QCOMPARE(lb::callCount(op.call), std::size_t(1));
    op.checkArgs(lb::calls().front());
}

void TestMsgEngine::chatMsg()
{
    QSignalSpy spy(MsgSession::getInstance(), &MsgSession::chatMsg);
    // Written by the lambda below and declared before context, so context is destroyed first and
    // the connection ends while this variable still exists.
    QThread *emittedOn = nullptr;
    QObject context;
    // A direct connection runs the lambda on whichever thread emits, which is what the test wants
    // to know. With an automatic connection the call would be moved to the thread of context and
    // would hide the emitting thread.
    connect(
        MsgSession::getInstance(), &MsgSession::chatMsg, &context, [&] { emittedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    const rtc::MsgInfo info = engineMsg("m-1", "h\xc3\xa9llo");
    deliver([info](rtc::RtcMediaCallback &cb) { cb.onChatMsg(info); });

    // Runs the event loop until the signal arrives; a plain QCOMPARE could run before the queued
    // emission was processed.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(emittedOn, QThread::currentThread()); // queued to the owner thread
    const auto msg = spy.at(0).at(0).value<Sdk::Msg>();
    QCOMPARE(msg.sender(), QStringLiteral("alice"));
    QCOMPARE(msg.receiver(), QStringLiteral("bob"));
    QCOMPARE(msg.senderName(), QStringLiteral("Alice"));
    QCOMPARE(msg.id(), QStringLiteral("m-1"));
    QCOMPARE(msg.content(), QStringLiteral("h\u00e9llo"));
    QCOMPARE(msg.type(), 3);
    QCOMPARE(msg.isBinary(), true);
    QCOMPARE(msg.createTime(), qint64(1700000000123));
    QCOMPARE(msg.removeTime(), qint64(1700000000999));
}

void TestMsgEngine::groupChatMsgByRoom_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("isRoom");
    QTest::newRow("current room") << CurrentRoom << true;
    QTest::newRow("other group") << QStringLiteral("grp-x") << false;
    // The comparison is on the full id: the name used for joining is not the current room, so the
    // message goes to groupChatMsg.
    QTest::newRow("room without suffix") << QStringLiteral("class1") << false;
}

void TestMsgEngine::groupChatMsgByRoom()
{
    QFETCH(QString, roomId);
    QFETCH(bool, isRoom);
    QSignalSpy roomSpy(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    QSignalSpy groupSpy(MsgSession::getInstance(), &MsgSession::groupChatMsg);
    const rtc::MsgInfo info = engineMsg("m-2", "hi");
    const std::string room = roomId.toStdString();
    deliver([info, room](rtc::RtcMediaCallback &cb) { cb.onGroupChatMsg(room, info); });

    QSignalSpy &expected = isRoom ? roomSpy : groupSpy;
    QTRY_COMPARE(expected.count(), 1);
    // Each message takes one of the two routes, so a room message must not show up as a group
    // message as well, nor the reverse.
    QCOMPARE((isRoom ? groupSpy : roomSpy).count(), 0);
    QCOMPARE(expected.at(0).at(0).toString(), roomId);
    QCOMPARE(expected.at(0).at(1).value<Sdk::Msg>().id(), QStringLiteral("m-2"));
}

void TestMsgEngine::chatAcks_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("result");
    QTest::newRow("user ok") << false << true;
    QTest::newRow("user failed") << false << false;
    QTest::newRow("group ok") << true << true;
    QTest::newRow("group failed") << true << false;
}

void TestMsgEngine::chatAcks()
{
    QFETCH(bool, group);
    QFETCH(bool, result);
    QSignalSpy userSpy(MsgSession::getInstance(), &MsgSession::chatMsgAck);
    QSignalSpy groupSpy(MsgSession::getInstance(), &MsgSession::groupMsgAck);
    deliver([group, result](rtc::RtcMediaCallback &cb) {
        if (group)
            cb.onGroupChatMsgAck(result, "e\xc3\xa9", rtc::CHAT_TYPE_FILE, "grp-a", "m-3");
        else
            cb.onChatMsgAck(result, "e\xc3\xa9", rtc::CHAT_TYPE_FILE, "user-a", "m-3");
    });

    QSignalSpy &spy = group ? groupSpy : userSpy;
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE((group ? userSpy : groupSpy).count(), 0);
    const QList<QVariant> args = spy.at(0);
    QCOMPARE(args.at(0).toBool(), result);
    QCOMPARE(args.at(1).toString(), QStringLiteral("e\u00e9"));
    // The chat type leaves the engine as an enum and is carried by the signal as a plain int.
    QCOMPARE(args.at(2).toInt(), int(rtc::CHAT_TYPE_FILE));
    QCOMPARE(args.at(3).toString(), group ? QStringLiteral("grp-a") : QStringLiteral("user-a"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("m-3"));
}

void TestMsgEngine::chatHistories_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("size");
    QTest::newRow("user, three") << false << 3;
    QTest::newRow("group, three") << true << 3;
    // An empty history must still be announced, with its code, cursor and count, so that a caller
    // can tell that the query has finished.
    QTest::newRow("group, empty") << true << 0;
}

void TestMsgEngine::chatHistories()
{
    QFETCH(bool, group);
    QFETCH(int, size);
    QSignalSpy userSpy(MsgSession::getInstance(), &MsgSession::chatMsgHistory);
    QSignalSpy groupSpy(MsgSession::getInstance(), &MsgSession::groupChatMsgHistory);
    std::list<rtc::MsgInfo> msgs;
    for (int i = 0; i < size; ++i)
        msgs.push_back(engineMsg("h-" + std::to_string(i), "text " + std::to_string(i)));
    const rtc::SaveMsgRespond respond = engineHistory(msgs);
    deliver([group, respond](rtc::RtcMediaCallback &cb) {
        if (group)
            cb.onGroupChatSaveCallback(respond);
        else
            cb.onUserChatSaveCallback(respond);
    });

    QSignalSpy &spy = group ? groupSpy : userSpy;
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE((group ? userSpy : groupSpy).count(), 0);
    const auto history = spy.at(0).at(0).value<ChatMsgHistory>();
    QCOMPARE(history.code, 4);
    QCOMPARE(history.error, QStringLiteral("partial"));
    QCOMPARE(history.msgId, QStringLiteral("cursor-2"));
    QCOMPARE(history.roomId, QStringLiteral("room-h"));
    QCOMPARE(history.userId, QStringLiteral("user-h"));
    // Taken from the engine's respond and not computed from the list: it stays 10 with three
    // entries and with none.
    QCOMPARE(history.count, 10);
    QCOMPARE(history.msgs.size(), size);
    // Also fixes the order: entries must come out in the order of the engine's list.
    for (int i = 0; i < size; ++i) {
        QCOMPARE(history.msgs.at(i).id(), QStringLiteral("h-%1").arg(i));
        QCOMPARE(history.msgs.at(i).content(), QStringLiteral("text %1").arg(i));
    }
}

void TestMsgEngine::deleteResult()
{
    // qOverload is needed because deleteMsgHistory is also the name of the method that sends the
    // request, so the plain member pointer would be ambiguous.
    QSignalSpy spy(MsgSession::getInstance(), qOverload<const MsgDeleteRS &>(&MsgSession::deleteMsgHistory));
    rtc::MsgDeleteRespond respond;
    respond.code = 2;
    respond.field2 = "grp-d";
    respond.field3 = "5";
    deliver([respond](rtc::RtcMediaCallback &cb) { cb.onDeleteSaveChatCallback(respond); });

    QTRY_COMPARE(spy.count(), 1);
    const auto rs = spy.at(0).at(0).value<MsgDeleteRS>();
    QCOMPARE(rs.code, 2);
    QCOMPARE(rs.field2, QStringLiteral("grp-d"));
    QCOMPARE(rs.field3, QStringLiteral("5"));
}

void TestMsgEngine::rpcHistories_data()
{
    // Holds the text form of the signal so that each row can choose what to spy on. SIGNAL puts a
    // code character in front of the name, so the test searches it with contains instead of
    // comparing it.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("size");
    QTest::newRow("user rpc") << QByteArray(SIGNAL(userRpcHistory(RpcMsgHistory))) << 2;
    QTest::newRow("group rpc") << QByteArray(SIGNAL(groupRpcHistory(RpcMsgHistory))) << 2;
    QTest::newRow("group rpc, empty") << QByteArray(SIGNAL(groupRpcHistory(RpcMsgHistory))) << 0;
    QTest::newRow("paint") << QByteArray(SIGNAL(groupPaintHistory(RpcMsgHistory))) << 2;
}

void TestMsgEngine::rpcHistories()
{
    QFETCH(QByteArray, signal);
    QFETCH(int, size);
    QSignalSpy spy(MsgSession::getInstance(), signal.constData());
    // Counts every signal of the session next to the spy on the expected one. A total of 1 then
    // shows that the respond was not announced under another signal too.
    AllSignals all(MsgSession::getInstance());
    std::list<rtc::MsgInfo> msgs;
    // History entries are cut at the first zero byte of their content.
    for (int i = 0; i < size; ++i)
        msgs.push_back(engineMsg("r-" + std::to_string(i), std::string("ab\0cd", 5)));
    const rtc::SaveMsgRespond respond = engineHistory(msgs);
    deliver([signal, respond](rtc::RtcMediaCallback &cb) {
        if (signal.contains("userRpcHistory"))
            cb.onUserMsgSaveCallback(respond);
        else if (signal.contains("groupRpcHistory"))
            cb.onGroupMsgSaveCallback(respond);
        else
            cb.onGroupPaintMsgSaveCallback(respond);
    });

    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(all.total(), 1);
    const auto history = spy.at(0).at(0).value<RpcMsgHistory>();
    QCOMPARE(history.code, 4);
    QCOMPARE(history.error, QStringLiteral("partial"));
    QCOMPARE(history.msgId, QStringLiteral("cursor-2"));
    QCOMPARE(history.roomId, QStringLiteral("room-h"));
    QCOMPARE(history.userId, QStringLiteral("user-h"));
    QCOMPARE(history.count, 10);
    QCOMPARE(history.rpcs.size(), size);
    for (int i = 0; i < size; ++i) {
        const Sdk::Rpc &rpc = history.rpcs.at(i);
        QCOMPARE(rpc.id(), QStringLiteral("r-%1").arg(i));
        QCOMPARE(rpc.sender(), QStringLiteral("alice"));
        QCOMPARE(rpc.receiver(), QStringLiteral("bob"));
        QCOMPARE(rpc.type(), 3);
        QCOMPARE(rpc.timestamp(), quint64(1700000000123));
        // Only the two bytes before the zero are left of the five sent. Live paint messages behave
        // differently and keep all five, as the last test checks.
        QCOMPARE(rpc.binary(), QByteArray("ab"));
    }
}

void TestMsgEngine::rpcAcksAreOnlyLogged_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("marker");
    QTest::newRow("user") << false << QStringLiteral("UserMsgAck");
    QTest::newRow("group") << true << QStringLiteral("GroupMsgAck");
}

void TestMsgEngine::rpcAcksAreOnlyLogged()
{
    QFETCH(bool, group);
    QFETCH(QString, marker);
    // Has to exist before deliver, since the log line is written while the callback is handled.
    LogCapture log;
    AllSignals all(MsgSession::getInstance());
    deliver([group](rtc::RtcMediaCallback &cb) {
        if (group)
            cb.onGroupMsgAck(false, "busy", 12, "grp-k", "m-k");
        else
            cb.onUserMsgAck(false, "busy", 12, "user-k", "m-k");
    });

    QTRY_COMPARE(log.count(marker), 1);
    const QString line = log.linesStartingWith(marker).first();
    for (const char *value : {"false", "\"busy\"", "12", "\"m-k\""})
        QVERIFY2(line.contains(QLatin1String(value)), qPrintable(line));
    QVERIFY(line.contains(group ? QLatin1String("grp-k") : QLatin1String("user-k")));
    // Lets a signal that is still queued arrive before the zero check, which would otherwise pass
    // simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    QCOMPARE(all.total(), 0);
}

void TestMsgEngine::paintMessageOnEngineThreadKeepsZeroByte()
{
    // The lambda writes on the engine's thread while the test reads on its own, so both sides take
    // this lock.
    std::mutex mutex;
    // A default id matches no running thread, so the comparison at the end also fails if the
    // signal was never emitted.
    std::thread::id emittedOn;
    Sdk::Rpc received;
    QObject context;
    connect(
        MsgSession::getInstance(), &MsgSession::groupPaintRpc, &context,
        [&](const Sdk::Rpc &rpc) {
            const std::lock_guard<std::mutex> lock(mutex);
            emittedOn = std::this_thread::get_id();
            received = rpc;
        },
        Qt::DirectConnection);
    rtc::MsgInfo info = engineMsg("p-1", std::string("ab\0cd", 5));
    // Replaces the "bob" from engineMsg, so the receiver expected below is the group and agrees
    // with the group id passed to the callback.
    info.receiver = "grp-p";

    // postAndWait returns once the callback has run: the signal was emitted
    // inside it, with no hop through this thread's event loop.
    deliver([info](rtc::RtcMediaCallback &cb) { cb.onGroupPaintMsg("grp-p", info); });

    const std::lock_guard<std::mutex> lock(mutex);
    // Contrasts with chatMsg, which arrives on the owner's thread: handlers of groupPaintRpc
    // connected directly run on the signalling thread and must protect what they share.
    QCOMPARE(emittedOn, lb::engineThreadId(lb::signallingThread()));
    QCOMPARE(received.binary(), QByteArray("ab\0cd", 5));
    // The text form keeps its full length too: all five characters, with the zero in the middle.
    QCOMPARE(received.data().size(), 5);
    QCOMPARE(received.receiver(), QStringLiteral("grp-p"));
    QCOMPARE(received.sender(), QStringLiteral("alice"));
    QCOMPARE(received.id(), QStringLiteral("p-1"));
    QCOMPARE(received.type(), 3);
    QCOMPARE(received.timestamp(), quint64(1700000000123));
}

// The guiless main still creates a QCoreApplication, whose event loop the QTRY_COMPARE checks need
// for queued signals.
QTEST_GUILESS_MAIN(TestMsgEngine)
#include "tst_msg_engine.moc"
