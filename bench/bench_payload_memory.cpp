// Peak resident memory of a receiving SDK for one large device message,
// against the payload's size: chats on its signal topic over the payload
// limit, which are dropped before they are copied, and under it (the
// default limit, and a raised one), which every session parses; and the
// other large kinds that a session takes: a history answer, a roster list
// and a command.
//
// Each case runs in a child process of its own, so that its peak is its
// own: the child connects the SDK's sessions to a private broker, reports
// its peak so far, and reports it again once the payload and a fence after
// it have arrived. The parent publishes the payload with a bare libmosquitto
// client.

#include "benchchat.h"
#include "benchloop.h"
#include "benchlogging.h"
#include "benchtable.h"
#include "mosquittobroker.h"
#include "mqttlimits.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "msgsession.h"
#include "sdkmsg.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>

#include <mosquitto.h>

#include <cstdio>

namespace {

const qint64 MiB = 1024 * 1024;
const char SelfId[] = "bench-memory";
const char FenceTopic[] = "lumo/remote/signal/bench-memory-fence";

// The kinds of payload, each on the topic of the session that takes it.
enum class Kind { Chat, History, Roster, Command };

QString topicOf(Kind kind)
{
    using LumoMqtt::Topics::UserTopic;
    const UserTopic topic = kind == Kind::Roster ? UserTopic::Status
        : kind == Kind::Command                  ? UserTopic::Command
                                                 : UserTopic::Signal;
    return LumoMqtt::Topics::userTopic(topic, QString::fromLatin1(SelfId));
}

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Chat:
        return "chat";
    case Kind::History:
        return "history answer";
    case Kind::Roster:
        return "roster list";
    case Kind::Command:
        return "command";
    }
    return "";
}

QByteArray deviceEnvelope(QLatin1String type, QLatin1String action, const QJsonObject &data)
{
    MqttProtocol envelope(type, action, LumoMqtt::Sender(QStringLiteral("arm-1"), 0, QString(), QString()).toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(LumoMqtt::Source::Arm);
    return envelope.toString();
}

// A list member of entries made by `entry(i, text)` from texts of
// `textSize` characters, as many as make about `size` bytes on the wire,
// where each entry's text is escaped twice.
template <typename Entry>
QJsonArray listOfSize(qint64 size, int textSize, Entry entry)
{
    QJsonArray list;
    for (qint64 total = 0; total < size;) {
        const QString text = entry(list.size(), QString(textSize, QLatin1Char('x')));
        total += text.size() + 3 * text.count(QLatin1Char('"')) + 3;
        list.append(text);
    }
    return list;
}

// A group history answer of messages of 64 KiB.
QByteArray historyOfSize(qint64 size)
{
    const QJsonArray msgs = listOfSize(size, 64 * 1024, [](int, const QString &text) {
        return QString::fromUtf8(Sdk::Msg(QStringLiteral("s1"), QString(), 1, text).toJson());
    });
    const QJsonObject data { { QStringLiteral("code"), 0 }, { QStringLiteral("roomid"), QString() },
                             { QStringLiteral("count"), msgs.size() }, { QStringLiteral("msg"), msgs } };
    return deviceEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::AckGroupHistory, data);
}

// A roster list of users whose names are 1 KiB long.
QByteArray rosterOfSize(qint64 size)
{
    const QJsonArray users = listOfSize(size, 1024, [](int i, const QString &name) {
        return Sdk::User(QStringLiteral("user-%1").arg(i), 0, name, true, true, false, false, false, false, false)
            .toJson();
    });
    return deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::List, QJsonObject { { QStringLiteral("user"), users } });
}

// A command whose data holds one long text.
QByteArray commandOfSize(qint64 size)
{
    const QJsonObject data { { QStringLiteral("page"), QString(int(size - 200), QLatin1Char('x')) } };
    return deviceEnvelope(QLatin1String("board"), QLatin1String("page"), data);
}

// The largest resident size of this process so far (VmHWM), in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}


QByteArray payloadOf(Kind kind, qint64 size)
{
    switch (kind) {
    case Kind::Chat:
        return deviceChatOfSize(size);
    case Kind::History:
        return historyOfSize(size);
    case Kind::Roster:
        return rosterOfSize(size);
    case Kind::Command:
        return commandOfSize(size);
    }
    return QByteArray();
}

// The child: the SDK in device mode with its sessions on the topic of the
// kind for SelfId, counting the signals of that kind.
int runChild(const QString &host, int port, qint64 limit, Kind kind)
{
    MqttLimits limits;
    limits.setMaxPayloadBytes(int(limit));
    SdkSession::getInstance()->setMqttLimits(limits);
    SdkSession::getInstance()->setUseArm(true);
    UserSession::getInstance()->setUser(Sdk::User(QString::fromLatin1(SelfId), 1, QStringLiteral("Bench"), true,
                                                  true, false, false, false, false, false));
    int chats = 0;
    const auto count = [&] { ++chats; };
    QObject::connect(MsgSession::getInstance(), &MsgSession::groupChatMsg, count);
    QObject::connect(MsgSession::getInstance(), &MsgSession::groupChatMsgHistory, count);
    QObject::connect(MsgSession::getInstance(), &MsgSession::mqttCmd, count);
    QObject::connect(UserSession::getInstance(), &UserSession::userList, count);
    MqttSession *session = MqttSession::getInstance();
    int state = 0;
    bool fenced = false;
    QObject::connect(session, &MqttSession::stateChanged, [&](int s) { state = s; });
    QObject::connect(session, &MqttSession::receiveMsg, [&](const QString &topic, const QByteArray &) {
        fenced = fenced || topic == QLatin1String(FenceTopic);
    });
    session->connectMqtt(host, port, QString(), QString(), QString());
    if (!runUntil([&] { return state == 2; }, 10000))
        return 1;
    session->subscribeTopic(topicOf(kind));
    session->subscribeTopic(QString::fromLatin1(FenceTopic));
    if (kind == Kind::History) {
        QString msgId;
        MsgSession::getInstance()->getGroupMsgHistory(QString(), 0, 0, 0, 10, msgId, 0);
    }
    session->pushMessage(QString::fromLatin1(FenceTopic), "probe", MqttSession::QOS_HIGH, false);
    if (!runUntil([&] { return fenced; }, 10000))
        return 1;
    fenced = false;
    std::printf("ready %lld\n", peakResidentBytes());
    std::fflush(stdout);
    if (!runUntil([&] { return fenced; }, 120000))
        return 1;
    std::printf("done %lld %d\n", peakResidentBytes(), chats);
    return 0;
}

// Publishes payload and then the fence with QoS 1, waiting for both.
bool publish(const QString &host, int port, const QString &topic, const QByteArray &payload)
{
    mosquitto *client = mosquitto_new(nullptr, true, nullptr);
    int acknowledged = 0;
    mosquitto_user_data_set(client, &acknowledged);
    mosquitto_publish_callback_set(client, [](mosquitto *, void *counter, int) { ++*static_cast<int *>(counter); });
    bool ok = mosquitto_connect(client, host.toLatin1().constData(), port, 60) == MOSQ_ERR_SUCCESS
        && mosquitto_publish(client, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 1, false)
            == MOSQ_ERR_SUCCESS
        && mosquitto_publish(client, nullptr, FenceTopic, 5, "fence", 1, false) == MOSQ_ERR_SUCCESS;
    for (int round = 0; ok && acknowledged < 2 && round < 120000; ++round)
        ok = mosquitto_loop(client, 1, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    return ok && acknowledged == 2;
}

struct Outcome
{
    qint64 payload = -1; // bytes published
    qint64 before = -1;
    qint64 after = -1;
    int chats = -1;
};

// One child for one payload under one limit.
bool measure(const MosquittoBroker &broker, Kind kind, qint64 payloadSize, qint64 limit, Outcome *outcome)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--child"), broker.host(), QString::number(broker.port()), QString::number(limit),
                  QString::number(int(kind)) });
    if (!child.waitForStarted(10000))
        return false;
    QByteArray output;
    while (!output.contains('\n') && child.waitForReadyRead(30000))
        output += child.readAll();
    const QList<QByteArray> ready = output.trimmed().split(' ');
    if (ready.value(0) != "ready") {
        child.kill();
        child.waitForFinished(5000);
        return false;
    }
    outcome->before = ready.value(1).toLongLong();
    const QByteArray payload = payloadOf(kind, payloadSize);
    outcome->payload = payload.size();
    const bool published = publish(broker.host(), broker.port(), topicOf(kind), payload);
    if (!published || !child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished(5000);
        return false;
    }
    output += child.readAll();
    const QList<QByteArray> done = output.mid(output.indexOf('\n') + 1).trimmed().split(' ');
    if (done.value(0) != "done")
        return false;
    outcome->after = done.value(1).toLongLong();
    outcome->chats = done.value(2).toInt();
    return true;
}

struct Case
{
    Kind kind;
    qint64 payload;
    qint64 limit;
    const char *target;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child"))
        return runChild(args.value(2), args.value(3).toInt(), args.value(4).toLongLong(), Kind(args.value(5).toInt()));

    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "no broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    mosquitto_lib_init();
    const qint64 defaultLimit = MqttLimits::DefaultMaxPayloadBytes;
    // Dropped, the payload costs what libmosquitto holds before the SDK
    // sees it: the packet it read and its own copy of the payload. Taken, it
    // costs the copies and parses of every handler as well.
    const Case cases[] = {
        { Kind::Chat, 64 * MiB, defaultLimit, "<= 2.1x" },
        { Kind::Chat, 128 * MiB, defaultLimit, "<= 2.1x" },
        { Kind::Chat, 250 * MiB, defaultLimit, "<= 2.1x" },
        { Kind::Chat, 16 * MiB, defaultLimit, "-" },
        { Kind::Chat, 64 * MiB, 128 * MiB, "-" },
        { Kind::Chat, 128 * MiB, 256 * MiB, "-" },
        { Kind::History, 64 * MiB, 128 * MiB, "<= 3x" },
        { Kind::Roster, 64 * MiB, 128 * MiB, "<= 3x" },
        { Kind::Command, 64 * MiB, 128 * MiB, "<= 3x" },
    };
    // Growth of the taken payloads, smallest first, for the cost per byte.
    QList<QPair<double, double>> takenGrowth;
    printTableHeader();
    std::printf("# peak resident memory of the receiver above its peak before the payload; "
                SDK_DEBUG_LOG_OFF "\n");
    std::printf("# libmosquitto reads a packet whole and copies its payload before the SDK's limit applies: "
                "2x the payload is the floor of a dropped one\n");
    for (const Case &c : cases) {
        Outcome outcome;
        if (!measure(broker, c.kind, c.payload, c.limit, &outcome)) {
            std::fprintf(stderr, "the case of %lld MiB failed\n", c.payload / MiB);
            return 1;
        }
        const bool taken = c.payload <= c.limit;
        if (outcome.chats != (taken ? 1 : 0)) {
            std::fprintf(stderr, "%lld MiB %s: %d signalled\n", c.payload / MiB, nameOf(c.kind), outcome.chats);
            return 1;
        }
        const double growth = double(outcome.after - outcome.before) / MiB;
        const double payload = double(outcome.payload) / MiB;
        printRow(QStringLiteral("peak RSS growth, %1 MiB %2 %3 (limit %4 MiB)")
                     .arg(double(c.payload) / MiB)
                     .arg(QLatin1String(nameOf(c.kind)))
                     .arg(taken ? QStringLiteral("taken") : QStringLiteral("dropped"))
                     .arg(double(c.limit) / MiB),
                 growth, 1, "MiB", QStringLiteral("payload = %1 MiB").arg(payload, 0, 'f', 1),
                 QStringLiteral("%1x").arg(growth / payload, 0, 'f', 2), c.target);
        if (taken && c.kind == Kind::Chat)
            takenGrowth.append({ payload, growth });
    }
    // A taken payload of N bytes may cost kN plus a constant (the decoding
    // buffers): the slope between the smallest and the largest taken size is
    // k, the constant cancels out, and the wide span keeps the few hundred
    // KiB by which that constant varies from run to run out of the figure.
    const auto &[smallPayload, smallGrowth] = takenGrowth.first();
    const auto &[largePayload, largeGrowth] = takenGrowth.last();
    const double perByte = (largeGrowth - smallGrowth) / (largePayload - smallPayload);
    printRow(QStringLiteral("peak RSS growth per payload byte, chats taken, %1 to %2 MiB")
                 .arg(smallPayload)
                 .arg(largePayload),
             largeGrowth - smallGrowth, 1, "MiB",
             QStringLiteral("payload difference = %1 MiB").arg(largePayload - smallPayload),
             QStringLiteral("%1x").arg(perByte, 0, 'f', 2), "<= 3x");
    mosquitto_lib_cleanup();
    return 0;
}
