// Receive cost of the device path on the owner thread, against a bare
// libmosquitto subscriber fed the same stream by the same broker:
// - raw transport: MqttSession::receiveMsg against a subscriber that counts;
// - device chat: a group chat from the device to MsgSession::roomChatMsg
//   against a subscriber that parses the envelope and its data once;
// - MqttProtocol::fromJson against one plain QJsonDocument parse.
//
// For a stream, both subscribers are connected and subscribed, then stop
// reading while a publisher pushes the whole stream into the broker, which
// holds it for them. Each then drains its backlog in turn, timed from the
// first read to the last message: that measures how fast each side can take
// messages in, which a live stream would hide behind the publisher's own
// rate. Rounds alternate the two sides, and the ratio is the median of the
// paired ratios.

#include "benchdevice.h"
#include "benchlogging.h"
#include "benchloop.h"
#include "benchtable.h"
#include "mosquittobroker.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttvocabulary.h"
#include "msgsession.h"
#include "pairedrounds.h"
#include "sdkmsg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const int MessageCount = 50000;
const int StreamRounds = 9;
const int EnvelopeCalls = 20000;
const int EnvelopeRounds = 15;
const char StreamTopic[] = "lumo/remote/signal/bench-receiver";
const char EndTopic[] = "lumo/remote/signal/bench-end";
const char DeviceUser[] = "bench-device-user";
const char SignalPrefix[] = "lumo/remote/signal/";
const char RoomName[] = "bench";

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString currentRoom()
{
    return QString::fromLatin1(RoomName) + QLatin1String("_video");
}

std::string signalTopic(const char *user)
{
    return std::string(SignalPrefix) + user;
}

// A group chat message for the current room as the device sends it: the
// envelope with its sender and data texts nested as strings.
QByteArray deviceChat(const QString &text)
{
    Sdk::Msg msg(QStringLiteral("teacher-7"), QString(), 0, text);
    msg.setSenderName(QStringLiteral("Ms. Ito"));
    const QJsonObject data { { QStringLiteral("roomid"), currentRoom() },
                             { QStringLiteral("msg"), QString::fromUtf8(msg.toJson()) } };
    const LumoMqtt::Sender sender(QStringLiteral("teacher-7"), 1, QStringLiteral("Ms. Ito"),
                                  QStringLiteral("http://classroom.local/avatars/teacher-7.png"));
    MqttProtocol envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup, sender.toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(LumoMqtt::Source::Arm);
    return envelope.toString();
}

QByteArray sampleEnvelope()
{
    return deviceChat(QStringLiteral("Please open page 12 of the workbook"));
}

// What the bare subscriber does with a device chat: the envelope and its
// data parsed once, the message text taken out.
int parseEnvelopeAndData(const void *payload, int length)
{
    const QJsonObject envelope =
        QJsonDocument::fromJson(QByteArray::fromRawData(static_cast<const char *>(payload), length)).object();
    const QJsonObject data =
        QJsonDocument::fromJson(envelope.value(QLatin1String("data")).toString().toUtf8()).object();
    return data.value(QLatin1String("msg")).toString().size();
}

// The bare subscriber: libmosquitto's own loop on a thread of its own,
// reading only while the owner asks it to drain.
class BareSubscriber
{
public:
    using Handler = std::function<void(const mosquitto_message *)>;

    BareSubscriber(const QString &host, int port, std::vector<std::string> topics, Handler handler)
        : m_host(host.toStdString())
        , m_port(port)
        , m_topics(std::move(topics))
        , m_handler(std::move(handler))
        , m_thread([this] { run(); })
    {
    }
    ~BareSubscriber()
    {
        m_stage.store(Stage::Quitting);
        m_thread.join();
    }

    bool waitUntilSubscribed()
    {
        while (m_stage.load() == Stage::Starting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_stage.load() == Stage::Idle;
    }
    // Reads until `count` more messages came; nanoseconds from the first
    // read to the last message, -1 on failure.
    qint64 drainNs(int count)
    {
        m_target = m_received + count;
        m_stage.store(Stage::Draining);
        while (m_stage.load() == Stage::Draining)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_stage.load() == Stage::Idle ? m_drainNs : -1;
    }

private:
    enum class Stage { Starting, Idle, Draining, Quitting, Failed };

    void run()
    {
        mosquitto *mosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(mosq, [](mosquitto *, void *self, const mosquitto_message *message) {
            auto *subscriber = static_cast<BareSubscriber *>(self);
            subscriber->m_handler(message);
            ++subscriber->m_received;
        });
        mosquitto_subscribe_callback_set(mosq, [](mosquitto *, void *self, int, int, const int *) {
            ++static_cast<BareSubscriber *>(self)->m_subscribed;
        });
        bool ok = mosquitto_connect(mosq, m_host.c_str(), m_port, 60) == MOSQ_ERR_SUCCESS;
        for (const std::string &topic : m_topics)
            ok = ok && mosquitto_subscribe(mosq, nullptr, topic.c_str(), 0) == MOSQ_ERR_SUCCESS;
        while (ok && m_subscribed < int(m_topics.size()))
            ok = mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS;
        if (ok)
            m_stage.store(Stage::Idle);
        while (ok) {
            const Stage stage = m_stage.load();
            if (stage == Stage::Quitting)
                break;
            if (stage != Stage::Draining) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const qint64 start = nowNs();
            while (ok && m_received < m_target)
                ok = mosquitto_loop(mosq, 1000, 1) == MOSQ_ERR_SUCCESS;
            m_drainNs = nowNs() - start;
            if (ok)
                m_stage.store(Stage::Idle);
        }
        if (!ok)
            m_stage.store(Stage::Failed);
        mosquitto_disconnect(mosq);
        mosquitto_destroy(mosq);
    }

    std::string m_host;
    int m_port;
    std::vector<std::string> m_topics;
    Handler m_handler;
    int m_received = 0;
    int m_target = 0;
    int m_subscribed = 0;
    qint64 m_drainNs = 0;
    std::atomic<Stage> m_stage { Stage::Starting };
    std::thread m_thread;
};

// Publishes `count` copies of the payload at QoS 0, then one QoS 1 message
// whose PUBACK says that the broker has routed everything before it.
bool publishStream(const QString &host, int port, const std::string &topic, const QByteArray &payload, int count)
{
    struct Completion
    {
        int endId = -1;
        bool routed = false;
    } completion;
    mosquitto *mosq = mosquitto_new(nullptr, true, &completion);
    mosquitto_publish_callback_set(mosq, [](mosquitto *, void *self, int mid) {
        auto *c = static_cast<Completion *>(self);
        if (mid == c->endId)
            c->routed = true;
    });
    bool ok = mosquitto_connect(mosq, host.toUtf8().constData(), port, 60) == MOSQ_ERR_SUCCESS;
    for (int i = 0; ok && i < count; ++i) {
        ok = mosquitto_publish(mosq, nullptr, topic.c_str(), payload.size(), payload.constData(), 0, false)
            == MOSQ_ERR_SUCCESS;
        while (ok && mosquitto_want_write(mosq))
            ok = mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS;
    }
    ok = ok && mosquitto_publish(mosq, &completion.endId, EndTopic, 1, "e", 1, false) == MOSQ_ERR_SUCCESS;
    while (ok && !completion.routed)
        ok = mosquitto_loop(mosq, 1000, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return ok;
}

// One stream benchmark: what is published where, and what the SDK counts.
struct Stream
{
    std::string topic;
    QByteArray payload;
    int *sdkCount;
};

// Seconds per message of the SDK and of the bare subscriber, one pair per
// round; false on failure.
bool streamRounds(const MosquittoBroker &broker, const Stream &stream, BareSubscriber &bare,
                  std::vector<double> *sdkCosts, std::vector<double> *bareCosts)
{
    for (int round = 0; round < StreamRounds; ++round) {
        // The owner thread does not run its loop while the stream goes in.
        if (!publishStream(broker.host(), broker.port(), stream.topic, stream.payload, MessageCount)) {
            std::fprintf(stderr, "publishing failed\n");
            return false;
        }
        const int target = *stream.sdkCount + MessageCount;
        const qint64 sdkStart = nowNs();
        const bool sdkDone = runUntil([&] { return *stream.sdkCount >= target; }, 120000);
        const qint64 sdkNs = nowNs() - sdkStart;
        const qint64 bareNs = bare.drainNs(MessageCount);
        if (!sdkDone || bareNs < 0) {
            std::fprintf(stderr, "stream incomplete on %s: SDK %s, bare %s\n", stream.topic.c_str(),
                         sdkDone ? "complete" : "incomplete", bareNs < 0 ? "failed" : "complete");
            return false;
        }
        sdkCosts->push_back(sdkNs / 1e9 / MessageCount);
        bareCosts->push_back(bareNs / 1e9 / MessageCount);
    }
    return true;
}

void printStreamRows(const char *bareFigure, const char *sdkFigure, const PairedFigures &figures, const char *target)
{
    printRow(QLatin1String(bareFigure), 1 / figures.medianB, 1, "msg/s", QStringLiteral("-"), QStringLiteral("-"),
             "-");
    printRow(QLatin1String(sdkFigure), 1 / figures.medianA, 1, "msg/s",
             QStringLiteral("bare = %1").arg(1 / figures.medianB, 0, 'f', 1), figures.ratioCell(), target);
}

bool benchStreams(const MosquittoBroker &broker)
{
    if (!connectDeviceSdk(broker.host(), broker.port(), QString::fromLatin1(DeviceUser), QStringLiteral("Student"),
                          QString::fromLatin1(RoomName), { QString::fromLatin1(StreamTopic) }))
        return false;
    int streamed = 0;
    int chats = 0;
    const QString rawTopic = QString::fromLatin1(StreamTopic);
    QObject::connect(MqttSession::getInstance(), &MqttSession::receiveMsg,
                     [&](const QString &topic, const QByteArray &) { streamed += topic == rawTopic ? 1 : 0; });
    QObject::connect(MsgSession::getInstance(), &MsgSession::roomChatMsg,
                     [&](const QString &, const Sdk::Msg &) { ++chats; });

    // One bare subscriber takes both streams; it parses only the chats.
    const std::string chatTopic = signalTopic(DeviceUser);
    int parsed = 0;
    BareSubscriber bare(broker.host(), broker.port(), { StreamTopic, chatTopic },
                        [&](const mosquitto_message *message) {
                            if (chatTopic == message->topic)
                                parsed += parseEnvelopeAndData(message->payload, message->payloadlen);
                        });
    if (!bare.waitUntilSubscribed()) {
        std::fprintf(stderr, "the bare subscriber did not subscribe\n");
        return false;
    }

    const QByteArray payload = sampleEnvelope();
    std::vector<double> rawSdk, rawBare, chatSdk, chatBare;
    if (!streamRounds(broker, { StreamTopic, payload, &streamed }, bare, &rawSdk, &rawBare)
        || !streamRounds(broker, { chatTopic, payload, &chats }, bare, &chatSdk, &chatBare))
        return false;

    std::printf("# %d envelopes of %d bytes at QoS 0 per round; %d paired rounds (SDK, bare, SDK, ...), median "
                "rates and median of the paired ratios [range]; bare chat parses %d text characters\n",
                MessageCount, int(payload.size()), StreamRounds, parsed);
    printStreamRows("mqtt receive, bare libmosquitto subscriber", "mqtt receive, MqttSession::receiveMsg",
                    pairedFigures(rawSdk, rawBare), "<= 1.25x");
    printStreamRows("device chat receive, bare subscriber parsing envelope and data once",
                    "device chat receive, broker -> MsgSession::roomChatMsg", pairedFigures(chatSdk, chatBare),
                    "<= 1.2x");
    MqttSession::getInstance()->disconnectMqtt();
    runUntil([] { return false; }, 100);
    return true;
}

// Seconds per call of work(), over EnvelopeCalls calls.
double perCall(const std::function<int()> &work, int *sink)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < EnvelopeCalls; ++i)
        *sink += work();
    return double(timer.nsecsElapsed()) / 1e9 / EnvelopeCalls;
}

void benchEnvelope()
{
    const QString text = QString::fromUtf8(sampleEnvelope());
    int sink = 0;
    const auto parse = [&] { return perCall([&] { return MqttProtocol::fromJson(text).type().size(); }, &sink); };
    const auto plainParse = [&] {
        return perCall([&] { return QJsonDocument::fromJson(text.toUtf8()).object().size(); }, &sink);
    };
    const auto round = [&] { return perCall([&] { return MqttProtocol::fromJson(text).toString().size(); }, &sink); };
    const auto plainRound = [&] {
        return perCall([&] { return QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Compact).size(); },
                       &sink);
    };
    parse(); // warm-up
    plainParse();
    const PairedFigures parsing = pairedRounds(EnvelopeRounds, parse, plainParse);
    const PairedFigures roundTrip = pairedRounds(EnvelopeRounds, round, plainRound);

    std::printf("# envelope of %d bytes; baselines: QJsonDocument parse (and compact write) of the same text; "
                "%d paired rounds of %d calls\n",
                int(text.size()), EnvelopeRounds, EnvelopeCalls);
    printRow(QStringLiteral("MqttProtocol::fromJson"), parsing.medianA * 1e9, 1, "ns/op",
             QStringLiteral("json parse = %1").arg(parsing.medianB * 1e9, 0, 'f', 1), parsing.ratioCell(), "<= 1.15x");
    printRow(QStringLiteral("MqttProtocol::fromJson + toString"), roundTrip.medianA * 1e9, 1, "ns/op",
             QStringLiteral("json parse + write = %1").arg(roundTrip.medianB * 1e9, 0, 'f', 1), roundTrip.ratioCell(),
             "<= 1.1x");
    if (sink == 0)
        std::printf("# (empty results)\n");
}

} // namespace

int main(int argc, char **argv)
{
    // The debug category stays off whatever the environment says.
    qunsetenv("QT_LOGGING_RULES");
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();
    std::printf("# " SDK_DEBUG_LOG_OFF "\n");

    // No limit on what the broker holds for a subscriber that is not reading.
    MosquittoBroker broker({ QStringLiteral("max_queued_messages 0") });
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    printTableHeader();
    const bool streams = benchStreams(broker);
    benchEnvelope();
    return streams ? 0 : 1;
}
