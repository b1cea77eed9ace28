/*
 * Checks the conversions between the engine's std::string records and the Qt records, in both
 * directions. Small builders fill engine records with fixed, distinct values, a conversion runs on
 * them, and the result is compared field by field. Texts must survive as UTF-8, numbers and
 * reported counts pass through unchanged, and RPC content is either kept whole or cut at its first
 * zero byte, depending on the path. The last tests cover copying, moving and storing the Qt
 * records in variants. Each test builds its own records, so they do not depend on their order.
 */
#include "recordconvert.h"

#include <QtTest>

#include <string>

namespace {

using namespace std::string_literals;
using LumoSdk::chatHistoryFromEngine;
using LumoSdk::deleteRequestToEngine;
using LumoSdk::deleteResultFromEngine;
using LumoSdk::msgFromEngine;
using LumoSdk::rpcFromEngine;
using LumoSdk::RpcBytes;
using LumoSdk::rpcHistoryFromEngine;
using LumoSdk::userFromEngine;

// Only id and content vary. The other fields hold fixed values, with different create and remove
// times, so a conversion that mixes the two up is noticed.
rtc::MsgInfo engineMsg(const std::string &id, const std::string &content)
{
    rtc::MsgInfo msg;
    msg.sender = "alice";
    msg.receiver = "room_video";
    // A u8 literal has the type char8_t from C++20 on and could then no longer be assigned to a
    // std::string.
    msg.senderName = u8"Алиса";
    msg.msgId = id;
    msg.content = content;
    msg.type = 7;
    msg.binary = true;
    msg.createTime = 1700000000123;
    msg.removeTime = 1700000009999;
    return msg;
}

// The count is a parameter of its own, so that a test can report a number that differs from the
// length of the list.
rtc::SaveMsgRespond engineHistory(const std::list<rtc::MsgInfo> &msgs, int count)
{
    rtc::SaveMsgRespond respond;
    respond.code = 3;
    respond.error = u8"délai";
    respond.msgId = "last";
    respond.roomId = "room_video";
    respond.userId = "alice";
    respond.count = count;
    respond.msgs = msgs;
    return respond;
}

// Works for both history types, which only need the same names for their header fields. A mismatch
// ends this helper but not the calling test.
template <typename History>
void compareHeader(const History &history, const rtc::SaveMsgRespond &respond)
{
    QCOMPARE(history.code, respond.code);
    QCOMPARE(history.error, QString::fromStdString(respond.error));
    QCOMPARE(history.msgId, QString::fromStdString(respond.msgId));
    QCOMPARE(history.roomId, QString::fromStdString(respond.roomId));
    QCOMPARE(history.userId, QString::fromStdString(respond.userId));
    QCOMPARE(history.count, respond.count);
}

// The s suffix keeps all five characters. Built from a plain literal, the string would end at the
// zero as "ab".
const std::string kContentWithZero = "ab\0cd"s;

} // namespace

class TestRecordConvert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void msgFromEngineCopiesEveryField();
    void rpcFromEngineTakesContentBytes_data();
    void rpcFromEngineTakesContentBytes();
    void chatHistoryKeepsOrderAndReportedCount();
    void rpcHistoryCutsContentAtZero();
    void emptyHistory();
    void deleteResult();
    void deleteRequest();
    void deleteRequestDefaults();
    void userFromExtInfo_data();
    void userFromExtInfo();
    void nonAsciiSurvivesEngineTexts();
    void historiesCopyAndMove();
    void recordsTravelInVariants();
};

void TestRecordConvert::msgFromEngineCopiesEveryField()
{
    const Sdk::Msg msg = msgFromEngine(engineMsg("m1", u8"héllo 你好"));
    QCOMPARE(msg.sender(), QStringLiteral("alice"));
    QCOMPARE(msg.receiver(), QStringLiteral("room_video"));
    QCOMPARE(msg.senderName(), QStringLiteral(u"Алиса"));
    QCOMPARE(msg.id(), QStringLiteral("m1"));
    QCOMPARE(msg.content(), QStringLiteral(u"héllo 你好"));
    QCOMPARE(msg.type(), 7);
    QCOMPARE(msg.isBinary(), true);
    // The value needs more than 32 bits, so a conversion through int would show here.
    QCOMPARE(msg.createTime(), qint64(1700000000123));
    QCOMPARE(msg.removeTime(), qint64(1700000009999));
}

void TestRecordConvert::rpcFromEngineTakesContentBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("binary");

    // The length is passed along, because a QByteArray made from the pointer alone would stop at
    // the zero.
    const QByteArray withZero(kContentWithZero.data(), int(kContentWithZero.size()));
    // The mode travels as an int, which QtTest can store without registering the enum. The test
    // casts it back.
    const int whole = int(RpcBytes::Whole);
    const int upToZero = int(RpcBytes::UpToZero);
    // The same five bytes go through both modes: whole keeps all of them, up to zero leaves "ab".
    QTest::newRow("live, zero inside") << withZero << whole << withZero;
    QTest::newRow("dispatch, zero inside") << withZero << upToZero << QByteArray("ab");
    QTest::newRow("live, plain") << QByteArray("text") << whole << QByteArray("text");
    QTest::newRow("dispatch, plain") << QByteArray("text") << upToZero << QByteArray("text");
    // With the zero in front nothing remains, although the content is three bytes long.
    QTest::newRow("dispatch, leading zero") << QByteArray("\0ab", 3) << upToZero << QByteArray();
    QTest::newRow("live, empty") << QByteArray() << whole << QByteArray();
}

void TestRecordConvert::rpcFromEngineTakesContentBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, binary);

    const rtc::MsgInfo msg = engineMsg("m2", content.toStdString());
    const Sdk::Rpc rpc = rpcFromEngine(msg, RpcBytes(mode));
    QCOMPARE(rpc.binary(), binary);
    // The text is decoded from the complete content in both modes, only the binary part is cut.
    // For "ab\0cd" up to zero, the binary has two bytes and the text five characters.
    QCOMPARE(rpc.data(), QString::fromUtf8(content.constData(), content.size()));
    QCOMPARE(rpc.receiver(), QStringLiteral("room_video"));
    QCOMPARE(rpc.sender(), QStringLiteral("alice"));
    QCOMPARE(rpc.type(), 7);
    QCOMPARE(rpc.id(), QStringLiteral("m2"));
    // The timestamp of an RPC is the creation time of the engine message, handed out unsigned.
    QCOMPARE(rpc.timestamp(), quint64(1700000000123));
}

void TestRecordConvert::chatHistoryKeepsOrderAndReportedCount()
{
    const rtc::SaveMsgRespond respond =
        engineHistory({engineMsg("m1", "one"), engineMsg("m2", "two"), engineMsg("m3", "three")}, 10);
    const ChatMsgHistory history = chatHistoryFromEngine(respond);

    compareHeader(history, respond);
    QCOMPARE(history.count, 10);
    QCOMPARE(history.msgs.size(), 3);
    QCOMPARE(history.msgs.at(0).id(), QStringLiteral("m1"));
    QCOMPARE(history.msgs.at(1).content(), QStringLiteral("two"));
    QCOMPARE(history.msgs.at(2).id(), QStringLiteral("m3"));
    QCOMPARE(history.msgs.at(2).senderName(), QStringLiteral(u"Алиса"));
}

void TestRecordConvert::rpcHistoryCutsContentAtZero()
{
    const rtc::SaveMsgRespond respond =
        engineHistory({engineMsg("p1", kContentWithZero), engineMsg("p2", "whole")}, 1);
    const RpcMsgHistory history = rpcHistoryFromEngine(respond);

    compareHeader(history, respond);
    QCOMPARE(history.rpcs.size(), 2);
    QCOMPARE(history.rpcs.at(0).id(), QStringLiteral("p1"));
    QCOMPARE(history.rpcs.at(0).binary(), QByteArray("ab"));
    // Five characters: the zero and what follows it are still in the text, while the binary above
    // ends before them.
    QCOMPARE(history.rpcs.at(0).data().size(), 5);
    QCOMPARE(history.rpcs.at(1).binary(), QByteArray("whole"));
    QCOMPARE(history.rpcs.at(1).timestamp(), quint64(1700000000123));
}

void TestRecordConvert::emptyHistory()
{
    const rtc::SaveMsgRespond respond;
    const ChatMsgHistory chat = chatHistoryFromEngine(respond);
    // The 100 comes from the default-constructed engine record and is passed on even though there
    // are no messages.
    QCOMPARE(chat.count, 100);
    QVERIFY(chat.msgs.isEmpty());
    QVERIFY(chat.error.isEmpty());
    QVERIFY(rpcHistoryFromEngine(respond).rpcs.isEmpty());
}

void TestRecordConvert::deleteResult()
{
    rtc::MsgDeleteRespond respond;
    respond.code = -4;
    respond.field2 = u8"zwei ü";
    respond.field3 = "three";
    const MsgDeleteRS result = deleteResultFromEngine(respond);
    QCOMPARE(result.code, -4);
    QCOMPARE(result.field2, QStringLiteral(u"zwei ü"));
    QCOMPARE(result.field3, QStringLiteral("three"));
}

void TestRecordConvert::deleteRequest()
{
    MsgDeleteRQ request;
    request.field1 = QStringLiteral(u"première");
    request.roomId = QStringLiteral("room_video");
    request.field3 = QStringLiteral("third");
    request.targetType = 2;
    request.type = 9;
    request.deleteWay = 1;
    request.deleteType = 2;
    // A negative start time must reach the engine as it is, without being clamped to zero.
    request.startTime = -1;
    request.endTime = 1700000000123;

    const rtc::MsgDeleteRequest engine = deleteRequestToEngine(request);
    QCOMPARE(QString::fromStdString(engine.field1), request.field1);
    QCOMPARE(engine.roomId, "room_video"s);
    QCOMPARE(engine.field3, "third"s);
    QCOMPARE(engine.targetType, 2);
    QCOMPARE(engine.type, 9);
    QCOMPARE(engine.deleteWay, 1);
    QCOMPARE(engine.deleteType, 2);
    QCOMPARE(engine.startTime, int64_t(-1));
    QCOMPARE(engine.endTime, int64_t(1700000000123));
    // None of the values set above ends up in field10, so it stays 0.
    QCOMPARE(engine.field10, 0);
}

void TestRecordConvert::deleteRequestDefaults()
{
    const MsgDeleteRQ request;
    QCOMPARE(request.deleteWay, 0);
    // This default is 1 and not 0, so callers that leave the field alone still send a nonzero
    // target type.
    QCOMPARE(request.targetType, 1);
    QVERIFY(request.field1.isEmpty() && request.roomId.isEmpty() && request.field3.isEmpty());
    const MsgDeleteRS result;
    QVERIFY(result.field2.isEmpty() && result.field3.isEmpty());
}

void TestRecordConvert::userFromExtInfo_data()
{
    QTest::addColumn<QByteArray>("extInfo");
    QTest::addColumn<bool>("withLoginId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("loginId");

    // The role is written as text in the JSON and has to come out as the number 1.
    const QByteArray record = R"({"userId":"bob","role":"1","name":"Bob"})";
    QTest::newRow("with login id") << record << true << "bob" << 1 << "login-7";
    QTest::newRow("without login id") << record << false << "bob" << 1 << "";
    // Without a readable record the user id is empty and the role 0, yet the login id is still
    // filled in, since it comes from the member and not from the JSON.
    QTest::newRow("ext info not JSON") << QByteArray("none") << true << "" << 0 << "login-7";
    QTest::newRow("ext info empty") << QByteArray() << false << "" << 0 << "";
}

void TestRecordConvert::userFromExtInfo()
{
    QFETCH(QByteArray, extInfo);
    QFETCH(bool, withLoginId);
    QFETCH(QString, userId);
    QFETCH(int, role);
    QFETCH(QString, loginId);

    rtc::GroupUserInfo member;
    // Must not appear in the result: the user id is taken from extInfo alone, even when that
    // yields nothing.
    member.userId = "ignored";
    member.loginId = "login-7";
    member.extInfo = extInfo.toStdString();
    const Sdk::User user = userFromEngine(member, withLoginId);
    QCOMPARE(user.userId(), userId);
    QCOMPARE(user.role(), role);
    QCOMPARE(user.loginId(), loginId);
}

void TestRecordConvert::nonAsciiSurvivesEngineTexts()
{
    // The emoji takes two UTF-16 units and four UTF-8 bytes, so a conversion limited to shorter
    // characters would break it.
    const QString text = QStringLiteral(u"Grüße, 世界 😀");
    MsgDeleteRQ request;
    request.roomId = text;
    rtc::MsgInfo msg;
    // Sends the text to the engine side through one conversion and brings it back through another,
    // so both must agree on UTF-8.
    msg.content = deleteRequestToEngine(request).roomId;
    QCOMPARE(msgFromEngine(msg).content(), text);
    // UTF-8 has no zero bytes inside multi-byte characters, so cutting at zero must not shorten
    // this text.
    QCOMPARE(rpcFromEngine(msg, RpcBytes::UpToZero).binary(), text.toUtf8());
}

void TestRecordConvert::historiesCopyAndMove()
{
    ChatMsgHistory chat = chatHistoryFromEngine(
        engineHistory({engineMsg("m1", "a"), engineMsg("m2", "b")}, 2));
    const ChatMsgHistory chatCopy = chat;
    QCOMPARE(chatCopy.msgs.size(), 2);
    QCOMPARE(chatCopy.msgs.at(1).id(), QStringLiteral("m2"));
    const ChatMsgHistory chatMoved = std::move(chat);
    QCOMPARE(chatMoved.msgs.size(), 2);
    // The source must be left empty. A type that has only copy operations would accept std::move
    // too, but keep its messages here.
    QVERIFY(chat.msgs.isEmpty());

    RpcMsgHistory rpc = rpcHistoryFromEngine(engineHistory({engineMsg("p1", "a")}, 1));
    RpcMsgHistory rpcMoved;
    // Covers move assignment to an existing record, a different operation from the move
    // construction above.
    rpcMoved = std::move(rpc);
    QCOMPARE(rpcMoved.rpcs.size(), 1);
    QCOMPARE(rpcMoved.roomId, QStringLiteral("room_video"));
    QVERIFY(rpc.rpcs.isEmpty());
}

void TestRecordConvert::recordsTravelInVariants()
{
    const ChatMsgHistory chat = chatHistoryFromEngine(engineHistory({engineMsg("m1", "a")}, 4));
    // Storing a record in a QVariant needs its metatype, as does passing it through queued
    // signals.
    const ChatMsgHistory chatBack = QVariant::fromValue(chat).value<ChatMsgHistory>();
    QCOMPARE(chatBack.count, 4);
    QCOMPARE(chatBack.msgs.size(), 1);

    const RpcMsgHistory rpc = rpcHistoryFromEngine(engineHistory({engineMsg("p1", "a")}, 5));
    QCOMPARE(QVariant::fromValue(rpc).value<RpcMsgHistory>().rpcs.at(0).id(), QStringLiteral("p1"));

    MsgDeleteRQ request;
    request.deleteType = 2;
    QCOMPARE(QVariant::fromValue(request).value<MsgDeleteRQ>().deleteType, 2);

    MsgDeleteRS result;
    result.field3 = QStringLiteral("x");
    QCOMPARE(QVariant::fromValue(result).value<MsgDeleteRS>().field3, QStringLiteral("x"));
}

QTEST_GUILESS_MAIN(TestRecordConvert)
#include "tst_records_convert.moc"
