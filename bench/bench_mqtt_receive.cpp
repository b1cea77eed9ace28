// Receive throughput of the MQTT transport on the owner thread, against a
// bare libmosquitto subscriber fed the same stream by the same broker.
//
// Both subscribers are connected and subscribed, then stop reading while a
// publisher thread pushes the whole stream into the broker, which holds it
// for them. Each then drains its backlog in turn, timed from the first read
// to the last message: that measures how fast each side can take messages
// in, which a live stream would hide behind the publisher's own rate.

#include "benchloop.h"
#include "benchtable.h"
#include "mosquittobroker.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttvocabulary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

const int MessageCount = 100000;
const int EnvelopeRounds = 100000;
const char StreamTopic[] = "lumo/remote/signal/bench-receiver";
const char ProbeTopic[] = "lumo/remote/signal/bench-probe";
const char EndTopic[] = "lumo/remote/signal/bench-end";

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A group chat message as the device sends it: the envelope with its sender
// and data texts nested as strings.
QByteArray sampleEnvelope()
{
    const QJsonObject message { { QStringLiteral("text"), QStringLiteral("Please open page 12 of the workbook") },
                                { QStringLiteral("msgId"), QStringLiteral("m-000123") },
                                { QStringLiteral("time"), 1700000000000.0 } };
    const QJsonObject data {
        { QStringLiteral("roomId"), QStringLiteral("room-42_video") },
        { QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) }
    };
    const LumoMqtt::Sender sender(QStringLiteral("teacher-7"), 1, QStringLiteral("Ms. Ito"),
                                  QStringLiteral("http://classroom.local/avatars/teacher-7.png"));
    MqttProtocol envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup, sender.toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(LumoMqtt::Source::Arm);
    return envelope.toString();
}

// The bare subscriber: libmosquitto's own loop on a thread of its own.
class BareSubscriber
{
public:
    BareSubscriber(const QString &host, int port)
        : m_host(host.toStdString())
        , m_port(port)
        , m_thread([this] { run(); })
    {
    }
    ~BareSubscriber() { m_thread.join(); }

    bool waitUntilSubscribed()
    {
        while (m_stage.load() == Stage::Starting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_stage.load() == Stage::Subscribed;
    }
    void drain() { m_stage.store(Stage::Draining); }
    // Nanoseconds from the first read to the last message; -1 on failure.
    qint64 waitForDrainNs()
    {
        while (m_stage.load() == Stage::Draining)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_stage.load() == Stage::Done ? m_drainNs : -1;
    }

private:
    enum class Stage { Starting, Subscribed, Draining, Done, Failed };

    void run()
    {
        mosquitto *mosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(mosq, [](mosquitto *, void *self, const mosquitto_message *) {
            ++static_cast<BareSubscriber *>(self)->m_received;
        });
        mosquitto_subscribe_callback_set(mosq, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<BareSubscriber *>(self)->m_subscribed = true;
        });
        if (mosquitto_connect(mosq, m_host.c_str(), m_port, 60) != MOSQ_ERR_SUCCESS
            || mosquitto_subscribe(mosq, nullptr, StreamTopic, 0) != MOSQ_ERR_SUCCESS) {
            fail(mosq);
            return;
        }
        while (!m_subscribed) {
            if (mosquitto_loop(mosq, 100, 1) != MOSQ_ERR_SUCCESS) {
                fail(mosq);
                return;
            }
        }
        m_stage.store(Stage::Subscribed);
        while (m_stage.load() == Stage::Subscribed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const qint64 start = nowNs();
        while (m_received < MessageCount) {
            if (mosquitto_loop(mosq, 1000, 1) != MOSQ_ERR_SUCCESS) {
                fail(mosq);
                return;
            }
        }
        m_drainNs = nowNs() - start;
        mosquitto_disconnect(mosq);
        mosquitto_destroy(mosq);
        m_stage.store(Stage::Done);
    }

    void fail(mosquitto *mosq)
    {
        mosquitto_destroy(mosq);
        m_stage.store(Stage::Failed);
    }

    std::string m_host;
    int m_port;
    int m_received = 0;
    bool m_subscribed = false;
    qint64 m_drainNs = 0;
    std::atomic<Stage> m_stage { Stage::Starting };
    std::thread m_thread;
};

// Publishes the stream at QoS 0, then one QoS 1 message whose PUBACK says
// that the broker has routed everything before it.
bool publishStream(const QString &host, int port, const QByteArray &payload)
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
    for (int i = 0; ok && i < MessageCount; ++i) {
        ok = mosquitto_publish(mosq, nullptr, StreamTopic, payload.size(), payload.constData(), 0, false)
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

bool benchReceive(const MosquittoBroker &broker)
{
    MqttSession *session = MqttSession::getInstance();
    int state = 0;
    QObject::connect(session, &MqttSession::stateChanged, [&](int s) { state = s; });
    session->connectMqtt(broker.host(), broker.port(), QString(), QString(), QString());
    if (!runUntil([&] { return state == 2; }, 10000)) {
        std::fprintf(stderr, "the session did not connect\n");
        return false;
    }

    // The probe comes back only after the broker has taken both subscriptions.
    int streamed = 0;
    bool probed = false;
    const QString stream = QString::fromLatin1(StreamTopic);
    QObject::connect(session, &MqttSession::receiveMsg, [&](const QString &topic, const QByteArray &) {
        if (topic == stream)
            ++streamed;
        else
            probed = true;
    });
    session->subscribeTopic(stream);
    session->subscribeTopic(QString::fromLatin1(ProbeTopic));
    session->pushMessage(QString::fromLatin1(ProbeTopic), "probe", MqttSession::QOS_HIGH, false);
    BareSubscriber bare(broker.host(), broker.port());
    if (!runUntil([&] { return probed; }, 10000) || !bare.waitUntilSubscribed()) {
        std::fprintf(stderr, "the subscriptions did not take effect\n");
        bare.drain();
        return false;
    }

    // The owner thread does not run its loop while the stream goes in.
    const QByteArray payload = sampleEnvelope();
    bool published = false;
    std::thread publisher([&] { published = publishStream(broker.host(), broker.port(), payload); });
    publisher.join();
    if (!published) {
        std::fprintf(stderr, "publishing failed\n");
        bare.drain();
        return false;
    }

    const qint64 sessionStart = nowNs();
    const bool sessionDone = runUntil([&] { return streamed >= MessageCount; }, 60000);
    const qint64 sessionNs = nowNs() - sessionStart;
    bare.drain();
    const qint64 bareNs = bare.waitForDrainNs();
    if (!sessionDone || bareNs < 0) {
        std::fprintf(stderr, "stream incomplete: session %d of %d, bare %s\n", streamed, MessageCount,
                     bareNs < 0 ? "failed" : "complete");
        return false;
    }

    const double sessionRate = MessageCount / (sessionNs / 1e9);
    const double bareRate = MessageCount / (bareNs / 1e9);
    std::printf("# %d envelopes of %d bytes at QoS 0\n", MessageCount, int(payload.size()));
    printRow(QStringLiteral("mqtt receive, bare libmosquitto subscriber"), bareRate, 1, "msg/s", QStringLiteral("-"),
             QStringLiteral("-"), "-");
    printRow(QStringLiteral("mqtt receive, MqttSession::receiveMsg"), sessionRate, 1, "msg/s",
             QStringLiteral("bare = %1").arg(bareRate, 0, 'f', 1),
             QStringLiteral("%1x").arg(bareRate / sessionRate, 0, 'f', 2), "<= 1.25x");
    session->disconnectMqtt();
    return true;
}

// Nanoseconds per call of work(), averaged over EnvelopeRounds calls.
double perCallNs(const std::function<int()> &work, int *sink)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < EnvelopeRounds; ++i)
        *sink += work();
    return double(timer.nsecsElapsed()) / EnvelopeRounds;
}

void benchEnvelope()
{
    const QString text = QString::fromUtf8(sampleEnvelope());
    int sink = 0;
    const double parseBaselineNs = perCallNs([&] { return QJsonDocument::fromJson(text.toUtf8()).object().size(); }, &sink);
    const double roundBaselineNs = perCallNs(
        [&] { return QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Compact).size(); }, &sink);
    const double parseNs = perCallNs([&] { return MqttProtocol::fromJson(text).type().size(); }, &sink);
    const double roundNs = perCallNs([&] { return MqttProtocol::fromJson(text).toString().size(); }, &sink);

    std::printf("# envelope of %d bytes; baselines: QJsonDocument parse (and compact write) of the same text\n",
                int(text.size()));
    printRow(QStringLiteral("MqttProtocol::fromJson"), parseNs, 1, "ns/op",
             QStringLiteral("json parse = %1").arg(parseBaselineNs, 0, 'f', 1),
             QStringLiteral("%1x").arg(parseNs / parseBaselineNs, 0, 'f', 2), "-");
    printRow(QStringLiteral("MqttProtocol::fromJson + toString"), roundNs, 1, "ns/op",
             QStringLiteral("json parse + write = %1").arg(roundBaselineNs, 0, 'f', 1),
             QStringLiteral("%1x").arg(roundNs / roundBaselineNs, 0, 'f', 2), "-");
    if (sink == 0)
        std::printf("# (empty results)\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false"));
    std::printf("# lumo.sdk debug logging disabled (lumo.sdk.debug=false)\n");

    // No limit on what the broker holds for a subscriber that is not reading.
    MosquittoBroker broker({ QStringLiteral("max_queued_messages 0") });
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    printTableHeader();
    const bool received = benchReceive(broker);
    benchEnvelope();
    return received ? 0 : 1;
}
