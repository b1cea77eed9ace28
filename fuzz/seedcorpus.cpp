// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from
// the SDK's own wire forms: the envelopes, records and board bytes that the
// library and the classroom device exchange. Usage: lumo-fuzz-seeds DIR

#include "fuzzentries.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

using LumoMqtt::BoardRecord;
using LumoMqtt::PaintRecord;
using LumoMqtt::Topics::UserTopic;
namespace Action = LumoMqtt::Action;
namespace Type = LumoMqtt::Type;

// Set once in main() before the first write, since write() builds each path from it.
QString g_root;

// Creates the target's directory on demand, and mkpath() also succeeds when the directory is
// already there. Its result is not checked here because a directory that could not be made shows
// up as a failed open. WriteOnly truncates, so running the tool again replaces a seed of the same
// name. A short write counts as failure too.
bool write(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString dir = g_root + QLatin1Char('/') + target;
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// QJsonObject keeps its keys sorted, so the member order in the source does not affect the bytes
// written.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The seven flags are positional, in the order video, audio, muteVideo, muteAudio, privilege,
// hand, stage. This student therefore has video on, audio muted and a hand raised, with the other
// four false. Mixed values let a reader that swaps two neighbouring flags show up in most
// positions.
Sdk::User student(const QString &id)
{
    Sdk::User user(id, 0, QStringLiteral("Student ") + id, true, false, false, true, false, true, false);
    user.setHeadImg(QStringLiteral("img://") + id);
    return user;
}

// Wraps data the way the wire carries it: as JSON text inside a string member, not as a nested
// object, so its quotes are escaped once more in the result. An empty object becomes empty data
// instead of the text "{}". The sender is the same for every envelope; only the source varies.
QByteArray envelope(const QString &type, const QString &action, const QJsonObject &data,
                    const QString &source = LumoMqtt::Source::Arm)
{
    const LumoMqtt::Sender sender(QStringLiteral("arm-1"), 0, QStringLiteral("Classroom"), QString());
    MqttProtocol message(type, action, sender.toJson(), data.isEmpty() ? QByteArray() : compact(data));
    // A fixed id keeps the seed bytes the same from run to run, independent of the clock.
    message.setId(QStringLiteral("1700000000000"));
    message.setSource(source);
    return message.toString();
}

// One envelope with what both corpora need: the name becomes the file name in each, and the topic
// is used only when the envelope is framed for the session target.
struct Named
{
    QString name;
    QByteArray envelope;
    int topic; // the topic choice of FuzzEntries::topicFrom
};

// The device's side of a lesson, and the library's own echoes.
QList<Named> deviceEnvelopes()
{
    // User and room come from FuzzEntries and not from literals here, so the seeds follow if those
    // values change.
    const QString self = QString::fromLatin1(FuzzEntries::SessionUser);
    const QString room = FuzzEntries::currentRoom();
    // The two non-ASCII characters take two and three bytes in UTF-8, so the decoding of
    // multi-byte text is covered. The record is turned into a QString because it is nested in data
    // as text.
    const QString msgText = QString::fromUtf8(
        Sdk::Msg(QStringLiteral("s1"), QString(), 1, QStringLiteral("hello \u00e9\u4f60")).toJson());
    const QString rpcText = QString::fromUtf8(
        Sdk::Rpc(1, QStringLiteral("s1"), room, QStringLiteral("{\"page\":3}")).toJson());
    // The order of this list is the order of messages in the lesson seeds. In the two history
    // answers, count equals the number of texts listed with it, 2 and 1.
    return {
        {"detect_ask", envelope(Type::Detect, Action::Ask, {{"uuid", self}}, LumoMqtt::Source::Pc), 0},
        {"detect_ack", envelope(Type::Detect, Action::Ack, {{"status", 1}, {"uuid", "arm-1"}, {"roomid", ""}}), 0},
        {"class_ask_start",
         envelope(Type::Class, Action::AskStart, {{"user", self}, {"roomid", room}, {"teachername", "T"}},
                  LumoMqtt::Source::Pc),
         1},
        {"class_ack_start",
         envelope(Type::Class, Action::AckStart, {{"result", 0}, {"roomid", room}, {"error", ""}, {"uuid", self}}), 1},
        {"class_ack_start_failed",
         envelope(Type::Class, Action::AckStart, {{"result", 3}, {"roomid", room}, {"error", "busy"}, {"uuid", self}}),
         1},
        {"class_end",
         envelope(Type::Class, Action::End, {{"result", 0}, {"roomid", room}, {"error", ""}, {"uuid", self}}), 1},
        {"user_join", envelope(Type::User, Action::Join, {{"roomid", room}, {"user", student("s1").toJson()}}), 2},
        {"user_quit", envelope(Type::User, Action::Quit, {{"roomid", room}, {"user", student("s1").toJson()}}), 2},
        {"user_ack_update",
         envelope(Type::User, Action::AckUpdate, {{"roomid", room}, {"user", student("s1").toJson()}}), 2},
        {"user_abnormal",
         envelope(Type::User, Action::Abnormal, {{"roomid", room}, {"user", student("s2").toJson()}}), 2},
        {"user_list",
         envelope(Type::User, Action::List,
                  {{"roomid", room}, {"user", QJsonArray{student("s1").toJson(), student("s2").toJson()}}}),
         2},
        {"user_number", envelope(Type::User, Action::Number, {{"roomid", room}, {"count", 7}}), 2},
        {"user_disconnect",
         envelope(Type::User, Action::Disconnect, {{"roomid", room}, {"code", 2}, {"error", "gone"}}), 2},
        {"user_reconnect_failed",
         envelope(Type::User, Action::ReconnectFailed, {{"roomid", room}, {"code", 3}, {"error", "no"}}), 2},
        {"chat_receive_user", envelope(Type::Chat, Action::ReceiveUser, {{"msg", msgText}}), 3},
        {"chat_receive_group", envelope(Type::Chat, Action::ReceiveGroup, {{"roomid", room}, {"msg", msgText}}), 3},
        {"chat_ack_group_history",
         envelope(Type::Chat, Action::AckGroupHistory,
                  {{"code", 0}, {"error", ""}, {"msgid", "m9"}, {"uuid", self}, {"roomid", room}, {"count", 2},
                   {"msg", QJsonArray{msgText, msgText}}}),
         3},
        {"rpc_receive_user", envelope(Type::Rpc, Action::ReceiveUser, {{"rpc", rpcText}}), 3},
        {"rpc_receive_group", envelope(Type::Rpc, Action::ReceiveGroup, {{"roomid", room}, {"rpc", rpcText}}), 3},
        {"rpc_ack_user_history",
         envelope(Type::Rpc, Action::AckUserHistory,
                  {{"code", 0}, {"error", ""}, {"msgid", "m3"}, {"uuid", self}, {"roomid", ""}, {"count", 1},
                   {"rpc", QJsonArray{rpcText}}}),
         3},
        {"cmd_page", envelope(Type::Page, QStringLiteral("turn"), {{"roomid", room}, {"page", 4}}), 6},
    };
}

QByteArray boardBytes()
{
    BoardRecord board;
    board.roomId = FuzzEntries::currentRoom();
    board.type = 5;
    // The explicit length keeps the zero byte and what follows: 6 letters, the zero and "xy" make
    // 9. Without it the array would end at "stroke".
    board.data = QByteArray("stroke\0xy", 9);
    board.binary = true;
    board.saveType = 1;
    board.transmit = true;
    return board.toBytes();
}

QByteArray paintBytes()
{
    PaintRecord paint;
    paint.leading = QStringLiteral("arm");
    paint.sender = QStringLiteral("s1");
    paint.type = 6;
    // The space after \0 is needed: "\012" would be read as one octal escape, a newline. The
    // length is 4 letters, the zero, the space and 5 characters, 11 in all.
    paint.data = QByteArray("line\0 12,40", 11);
    paint.timestamp = 1700000000123;
    return paint.toBytes();
}

// Frames one message as a topic byte, a two-byte length with the high byte first, then the
// payload. A payload of 300 bytes gets the length bytes 01 2c. The length prefix is what lets
// several messages follow one another in one input.
QByteArray sessionMessage(int topic, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(char(topic));
    bytes.append(char(payload.size() >> 8 & 0xff));
    bytes.append(char(payload.size() & 0xff));
    return bytes + payload.left(0xffff);
}

// Each envelope is written bare for the protocol target and framed for the session target, and the
// framed ones are also joined into one lesson. The results are gathered with &=, which does not
// short-circuit, so one failed write does not keep later seeds from being written.
bool writeEnvelopes()
{
    bool ok = true;
    QByteArray lesson;
    for (const Named &item : deviceEnvelopes()) {
        ok &= write(QStringLiteral("mqtt_protocol"), item.name, item.envelope);
        ok &= write(QStringLiteral("mqtt_sessions"), item.name, sessionMessage(item.topic, item.envelope));
        lesson += sessionMessage(item.topic, item.envelope);
    }
    ok &= write(QStringLiteral("mqtt_sessions"), QStringLiteral("whole_lesson"), lesson);
    // The same lesson retained, grown (lists and texts past the limits, each
    // message a burst of copies), and with every answer asked for first (the
    // flags in the topic byte).
    const struct
    {
        const char *name;
        int flags;
    } variants[] = { { "retained_lesson", FuzzEntries::Retained },
                     { "grown_lesson", FuzzEntries::Grown },
                     { "asked_lesson", FuzzEntries::AskHistory | FuzzEntries::AskJoin } };
    // The flags are ORed onto the topic number and share its byte. They must stay clear of the low
    // three bits, which the topics 0 to 6 occupy, or a message would change topic.
    for (const auto &variant : variants) {
        QByteArray flagged;
        for (const Named &item : deviceEnvelopes())
            flagged += sessionMessage(item.topic | variant.flags, item.envelope);
        ok &= write(QStringLiteral("mqtt_sessions"), QString::fromLatin1(variant.name), flagged);
    }
    // Board and paint records are binary, not JSON envelopes, so they are framed on their own
    // topics, 5 and 4, and stay out of the lessons.
    ok &= write(QStringLiteral("mqtt_sessions"), QStringLiteral("board_out"), sessionMessage(5, boardBytes()));
    ok &= write(QStringLiteral("mqtt_sessions"), QStringLiteral("board_in"), sessionMessage(4, paintBytes()));
    // Here data is an object where the other envelopes have a string. The reference reading takes
    // data only from a string, so it gives empty data for this seed.
    ok &= write(QStringLiteral("mqtt_protocol"), QStringLiteral("data_object"),
                R"({"type":"detect","action":"ack","data":{"status":1}})");
    // The object is cut off after a comma, so parsing fails and the readers are compared with a
    // default envelope.
    ok &= write(QStringLiteral("mqtt_protocol"), QStringLiteral("not_json"), "{\"type\":\"user\",");
    return ok;
}

// Writes seeds for the targets that take a single record without an envelope. As in
// writeEnvelopes(), every write is attempted whatever the earlier ones returned.
bool writeRecords()
{
    bool ok = true;
    const LumoMqtt::Sender sender(QStringLiteral("u1"), 1, QStringLiteral("Teacher \u00e9"), QStringLiteral("img://1"));
    ok &= write(QStringLiteral("mqtt_sender"), QStringLiteral("full"), sender.toJson().toUtf8());
    ok &= write(QStringLiteral("mqtt_sender"), QStringLiteral("uuid_only"), R"({"uuid":"u1"})");

    Sdk::User teacher = FuzzEntries::sessionSelf();
    ok &= write(QStringLiteral("user"), QStringLiteral("teacher"), teacher.toJson().toUtf8());
    ok &= write(QStringLiteral("user"), QStringLiteral("student"), student("s1").toJson().toUtf8());
    // Both members have the wrong JSON type. The reference reads role through toString(), which is
    // empty for a number, so role becomes 0, and toBool() of the text "true" gives false.
    ok &= write(QStringLiteral("user"), QStringLiteral("number_role"), R"({"userId":"u1","role":1,"video":"true"})");
    // First byte odd: the map of typed values (key choice, type choice, value).
    ok &= write(QStringLiteral("user"), QStringLiteral("typed_map"),
                QByteArray::fromHex("01" "00" "06" "02" "7531" "01" "02" "00000001" "03" "06" "04" "74727565"));

    Sdk::Msg chat(QStringLiteral("s1"), QStringLiteral("s2"), 1, QStringLiteral("hi \u4f60"));
    chat.setSenderName(QStringLiteral("Student s1"));
    chat.setCreateTime(1700000000000);
    ok &= write(QStringLiteral("msg"), QStringLiteral("chat"), chat.toJson());
    // Numbers given as text; the time is also too large for 32 bits.
    ok &= write(QStringLiteral("msg"), QStringLiteral("text_times"), R"({"type":"2","createTime":"1700000000001"})");

    const QByteArray rpcJson = Sdk::Rpc(3, QStringLiteral("s1"), QStringLiteral("r1"), R"({"k":"v","n":2})").toJson();
    QByteArray rpcInput;
    // The two length bytes, high byte first, mark where the record ends and the payload steps
    // begin.
    rpcInput.append(char(rpcJson.size() >> 8)).append(char(rpcJson.size() & 0xff)).append(rpcJson);
    // append text "a" = "x", append int, append bool, value, contains
    rpcInput += QByteArray::fromHex("00" "01" "01" "78" "01" "02" "0000002a" "02" "03" "01" "04" "01" "05" "05");
    ok &= write(QStringLiteral("rpc"), QStringLiteral("record_and_payload"), rpcInput);

    ok &= write(QStringLiteral("board_record"), QStringLiteral("board"), boardBytes());
    // A record with no field assigned, the counterpart of the filled one above.
    ok &= write(QStringLiteral("board_record"), QStringLiteral("null_room"), BoardRecord().toBytes());
    ok &= write(QStringLiteral("paint_record"), QStringLiteral("paint"), paintBytes());
    return ok;
}

} // namespace

// Exits with 2 for wrong usage, 1 when at least one seed could not be written, and 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    const bool envelopesWritten = writeEnvelopes();
    // writeRecords() stands on the left of && so that it runs even when the envelopes failed;
    // swapping the operands would skip it.
    const bool ok = writeRecords() && envelopesWritten;
    if (!ok)
        std::fprintf(stderr, "could not write every seed under %s\n", argv[1]);
    return ok ? 0 : 1;
}
