// Device-path group chat round trip through a private mosquitto broker.
//
// The SDK side sends group chat messages with MsgSession::sendGroupChatMsg in
// device mode; a device peer (a bare libmosquitto client on its own thread)
// answers each "send-group" with a "receive-group" for the current room,
// which the SDK turns into MsgSession::roomChatMsg. A window of messages is
// kept in flight (1: ping-pong, then 32): every answer received sends the
// next message. The rate is messages per second from the first send to the
// last answer. The broker runs with TCP_NODELAY on its client sockets; the
// clients keep libmosquitto's default socket options, as the SDK's does.
//
// Baseline, in the same run and through the same broker and peer: a bare
// libmosquitto client on its own thread doing the same exchange with a
// prebuilt envelope and a substring test for the answers. Both sides publish
// at QoS 2 and subscribe at QoS 0, as the SDK does; both receive their own
// messages back, as the SDK does on its signal topic.
//
// Prints: figure | value | unit | baseline | ratio | target
// where ratio = SDK cost / bare cost (how many times slower), the median
// of paired rounds.

#include "benchdevice.h"
#include "benchlogging.h"
#include "benchloop.h"
#include "benchtable.h"
#include "pairedrounds.h"
#include "mosquittobroker.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttvocabulary.h"
#include "msgsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One exchange: how many messages, and how many of them in flight at once.
struct Load
{
    const char *name;
    int messages;
    int window;
};

// Ping-pong shows the latency each side adds to one round trip; the window
// keeps the broker busy and shows the throughput.
const Load Loads[] = {{"ping-pong", 5000, 1}, {"window 32", 20000, 32}};
const int Rounds = 5;
const int TimeoutMs = 120000;

const char SdkUser[] = "bench-user";
const char BareUser[] = "bench-bare";
const char SignalPrefix[] = "lumo/remote/signal/";
const char RoomName[] = "bench";
const char SendGroupMarker[] = "\"action\":\"send-group\"";
const char ReceiveGroupMarker[] = "\"action\":\"receive-group\"";

bool contains(const void *payload, int length, const char *marker)
{
    return length > 0 && memmem(payload, size_t(length), marker, std::strlen(marker)) != nullptr;
}

QString currentRoom()
{
    return QString::fromLatin1(RoomName) + QLatin1String("_video");
}

Sdk::Msg chatMessage()
{
    Sdk::Msg msg(QString::fromLatin1(SdkUser), QString(), 0, QStringLiteral("Please open page 12 of the workbook"));
    msg.setSenderName(QStringLiteral("Ms. Ito"));
    return msg;
}

// The device's answer: the message back to everyone in the current room.
QByteArray deviceAnswer()
{
    const QJsonObject data{{QStringLiteral("roomid"), currentRoom()},
                           {QStringLiteral("msg"), QString::fromUtf8(chatMessage().toJson())}};
    const LumoMqtt::Sender sender(QStringLiteral("arm-1"), 0, QStringLiteral("Classroom device"), QString());
    MqttProtocol envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup, sender.toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(LumoMqtt::Source::Arm);
    return envelope.toString();
}

// What MsgSession publishes for one group chat message, built once.
QByteArray bareRequest()
{
    const QJsonObject data{{QStringLiteral("roomid"), currentRoom()},
                           {QStringLiteral("self"), false},
                           {QStringLiteral("savetype"), 1},
                           {QStringLiteral("msg"), QString::fromUtf8(chatMessage().toJson())}};
    const LumoMqtt::Sender sender(QString::fromLatin1(BareUser), 1, QStringLiteral("Ms. Ito"), QString());
    return MqttProtocol(LumoMqtt::Type::Chat, LumoMqtt::Action::SendGroup, sender.toJson(),
                        QJsonDocument(data).toJson(QJsonDocument::Compact))
        .toString();
}

// Waits until a counter set from a libmosquitto thread reaches a value.
class Latch
{
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A bare libmosquitto client running libmosquitto's own loop thread.
class BareClient
{
public:
    using Handler = std::function<void(mosquitto *, const mosquitto_message *)>;

    explicit BareClient(Handler onMessage)
        : m_onMessage(std::move(onMessage))
        , m_mosq(mosquitto_new(nullptr, true, this))
    {
        mosquitto_message_callback_set(m_mosq, [](mosquitto *mosq, void *self, const mosquitto_message *message) {
            static_cast<BareClient *>(self)->m_onMessage(mosq, message);
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<BareClient *>(self)->m_subscribed.add();
        });
    }
    ~BareClient()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }

    bool start(const QString &host, int port, const std::vector<std::string> &topics)
    {
        if (mosquitto_connect(m_mosq, host.toUtf8().constData(), port, 60) != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
            return false;
        for (const std::string &topic : topics) {
            if (mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), 0) != MOSQ_ERR_SUCCESS)
                return false;
        }
        return m_subscribed.waitFor(int(topics.size()), 10000);
    }

    bool publish(const std::string &topic, const QByteArray &payload)
    {
        return mosquitto_publish(m_mosq, nullptr, topic.c_str(), payload.size(), payload.constData(), 2, false)
            == MOSQ_ERR_SUCCESS;
    }

private:
    Handler m_onMessage;
    mosquitto *m_mosq;
    Latch m_subscribed;
};

// The classroom device: answers every group chat message on the topic it
// came on, and ignores everything else (its own answers included).
class DevicePeer
{
public:
    DevicePeer()
        : m_answer(deviceAnswer())
        , m_client([this](mosquitto *mosq, const mosquitto_message *message) {
            if (!contains(message->payload, message->payloadlen, SendGroupMarker))
                return;
            mosquitto_publish(mosq, nullptr, message->topic, m_answer.size(), m_answer.constData(), 2, false);
        })
    {
    }

    bool start(const QString &host, int port)
    {
        return m_client.start(host, port,
                              {std::string(SignalPrefix) + SdkUser, std::string(SignalPrefix) + BareUser});
    }

private:
    const QByteArray m_answer;
    BareClient m_client;
};

// Messages per second through MsgSession; 0 on failure.
double sdkRound(const Load &load)
{
    MsgSession *session = MsgSession::getInstance();
    const QString room = currentRoom();
    int sent = 0;
    int received = 0;
    const auto sendOne = [&] {
        Sdk::Msg msg = chatMessage();
        session->sendGroupChatMsg(room, msg, false, 1);
        ++sent;
    };
    const QMetaObject::Connection answers =
        QObject::connect(session, &MsgSession::roomChatMsg, [&](const QString &, const Sdk::Msg &) {
            ++received;
            if (sent < load.messages)
                sendOne();
        });

    QElapsedTimer timer;
    timer.start();
    while (sent < load.window)
        sendOne();
    const bool done = runUntil([&] { return received >= load.messages; }, TimeoutMs);
    const qint64 ns = timer.nsecsElapsed();
    QObject::disconnect(answers);
    // The session's own last messages still come back; let them pass
    // before the next round starts.
    runUntil([] { return false; }, 200);
    if (!done) {
        std::fprintf(stderr, "SDK round incomplete: %d of %d answers\n", received, load.messages);
        return 0;
    }
    return load.messages / (double(ns) / 1e9);
}

// Messages per second between two bare clients; 0 on failure.
double bareRound(const MosquittoBroker &broker, const Load &load)
{
    const std::string topic = std::string(SignalPrefix) + BareUser;
    const QByteArray request = bareRequest();
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
    std::atomic<bool> finished{false};
    BareClient client([&](mosquitto *mosq, const mosquitto_message *message) {
        if (!contains(message->payload, message->payloadlen, ReceiveGroupMarker))
            return;
        const int count = ++received;
        if (sent.fetch_add(1) < load.messages)
            mosquitto_publish(mosq, nullptr, topic.c_str(), request.size(), request.constData(), 2, false);
        if (count == load.messages)
            finished.store(true);
    });
    if (!client.start(broker.host(), broker.port(), {topic})) {
        std::fprintf(stderr, "the bare client did not start\n");
        return 0;
    }

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < load.window; ++i) {
        sent.fetch_add(1);
        client.publish(topic, request);
    }
    // The owner thread keeps its loop running, so that the SDK's idle
    // connection answers its keep-alive meanwhile.
    const bool done = runUntil([&] { return finished.load(); }, TimeoutMs);
    const qint64 ns = timer.nsecsElapsed();
    if (!done) {
        std::fprintf(stderr, "bare round incomplete: %d of %d answers\n", received.load(), load.messages);
        return 0;
    }
    return load.messages / (double(ns) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    // The debug category stays off whatever the environment says.
    qunsetenv("QT_LOGGING_RULES");
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();
    mosquitto_lib_init();
    std::printf("# " SDK_DEBUG_LOG_OFF "\n");

    // Without it the broker's small acknowledgements wait for delayed TCP
    // ACKs, and both sides would measure the kernel's 40 ms timers.
    MosquittoBroker broker({QStringLiteral("set_tcp_nodelay true")});
    if (!broker.start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    DevicePeer device;
    if (!device.start(broker.host(), broker.port())) {
        std::fprintf(stderr, "the device peer did not start\n");
        return 1;
    }
    if (!connectDeviceSdk(broker.host(), broker.port(), QString::fromLatin1(SdkUser), QStringLiteral("Ms. Ito"),
                          QString::fromLatin1(RoomName)))
        return 1;

    std::printf("# group chat round trips, QoS 2 out, QoS 0 subscriptions; %d paired rounds (SDK, bare, SDK, "
                "...), median rates and median of the paired ratios [range]\n",
                Rounds);
    printTableHeader();
    for (const Load &load : Loads) {
        // Costs in seconds per message, so that the paired ratio is SDK/bare.
        std::vector<double> sdkCosts;
        std::vector<double> bareCosts;
        for (int round = 0; round < Rounds; ++round) {
            sdkCosts.push_back(1 / sdkRound(load));
            bareCosts.push_back(1 / bareRound(broker, load));
            if (!std::isfinite(sdkCosts.back()) || !std::isfinite(bareCosts.back()))
                return 1;
        }
        const PairedFigures figures = pairedFigures(sdkCosts, bareCosts);
        const double sdkRate = 1 / figures.medianA;
        const double bareRate = 1 / figures.medianB;
        const QString bare = QStringLiteral("chat round trip, two bare libmosquitto clients, %1 (%2 msgs)")
                                 .arg(QLatin1String(load.name))
                                 .arg(load.messages);
        const QString sdk = QStringLiteral("chat round trip, MsgSession::sendGroupChatMsg -> roomChatMsg, %1 (%2 msgs)")
                                .arg(QLatin1String(load.name))
                                .arg(load.messages);
        printRow(bare, bareRate, 1, "msg/s", QStringLiteral("-"), QStringLiteral("-"), "-");
        printRow(sdk, sdkRate, 1, "msg/s", QStringLiteral("bare = %1").arg(bareRate, 0, 'f', 1),
                 figures.ratioCell(), "<= 1.5x");
    }

    MqttSession::getInstance()->disconnectMqtt();
    runUntil([] { return false; }, 100);
    mosquitto_lib_cleanup();
    return 0;
}
