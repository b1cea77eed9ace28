// The longest time the owner thread's event loop goes without a turn while
// a burst of large chats arrives on the signal topic, against the time it
// goes without one for a single such chat. The receiving SDK bounds the work
// of one wake-up, so that timers and keep-alive pings run between two large
// messages: the burst may stall the loop about as long as one message does,
// not as long as all of them.
//
// The SDK runs on this thread against a private broker; a bare libmosquitto
// client on a thread of its own publishes the burst.

#include "benchchat.h"
#include "benchloop.h"
#include "benchlogging.h"
#include "benchtable.h"
#include "mosquittobroker.h"
#include "mqttsession.h"
#include "msgsession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const char SelfId[] = "bench-stall";
const char SignalTopic[] = "lumo/remote/signal/bench-stall";
// Just under the default payload limit of 16 MiB.
const int ChatBytes = int(15.9 * 1024 * 1024);
const int BurstChats = 20;
const int Rounds = 3;

// Publishes count copies of payload with QoS 1 and waits for their
// acknowledgements; runs off the owner thread.
bool publishBurst(const QString &host, int port, const QByteArray &payload, int count)
{
    mosquitto *client = mosquitto_new(nullptr, true, nullptr);
    int acknowledged = 0;
    mosquitto_user_data_set(client, &acknowledged);
    mosquitto_publish_callback_set(client, [](mosquitto *, void *counter, int) { ++*static_cast<int *>(counter); });
    bool ok = mosquitto_connect(client, host.toLatin1().constData(), port, 60) == MOSQ_ERR_SUCCESS;
    for (int i = 0; ok && i < count; ++i)
        ok = mosquitto_publish(client, nullptr, SignalTopic, payload.size(), payload.constData(), 1, false)
            == MOSQ_ERR_SUCCESS;
    for (int round = 0; ok && acknowledged < count && round < 120000; ++round)
        ok = mosquitto_loop(client, 1, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    return ok && acknowledged == count;
}

// The longest gap between two turns of the event loop, in milliseconds,
// while count chats arrive (counted in chats); -1 when they did not all
// arrive.
double longestStall(const MosquittoBroker &broker, const QByteArray &payload, int count, int &chats)
{
    chats = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    std::atomic<bool> published{false};
    std::atomic<bool> finished{false};
    std::thread publisher([&] {
        published = publishBurst(broker.host(), broker.port(), payload, count);
        finished = true;
    });
    const bool arrived = runUntil([&] { return finished && chats >= count; }, 120000);
    publisher.join();
    tick.stop();
    return arrived && published ? double(longest) : -1.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "no broker: %s\n", qPrintable(broker.errorString()));
        return 1;
    }
    mosquitto_lib_init();
    UserSession::getInstance()->setUser(Sdk::User(QString::fromLatin1(SelfId), 1, QStringLiteral("Bench"), true,
                                                  true, false, false, false, false, false));
    int chats = 0;
    QObject::connect(MsgSession::getInstance(), &MsgSession::groupChatMsg, [&] { ++chats; });
    MqttSession *session = MqttSession::getInstance();
    int state = 0;
    QObject::connect(session, &MqttSession::stateChanged, [&](int s) { state = s; });
    session->connectMqtt(broker.host(), broker.port(), QString(), QString(), QString());
    if (!runUntil([&] { return state == 2; }, 10000))
        return 1;
    session->subscribeTopic(QString::fromLatin1(SignalTopic));
    runUntil([] { return false; }, 300);

    const QByteArray payload = deviceChatOfSize(ChatBytes);
    // The best of a few rounds of each, so that a busy machine shows less.
    double single = -1;
    double burst = -1;
    for (int round = 0; round < Rounds; ++round) {
        const double one = longestStall(broker, payload, 1, chats);
        const double many = longestStall(broker, payload, BurstChats, chats);
        if (one < 0 || many < 0) {
            std::fprintf(stderr, "the chats did not arrive (%d)\n", chats);
            return 1;
        }
        single = single < 0 ? one : std::min(single, one);
        burst = burst < 0 ? many : std::min(burst, many);
    }
    printTableHeader();
    std::printf("# longest gap between two turns of the owner thread's event loop, best of %d rounds; " SDK_DEBUG_LOG_OFF
                "\n",
                Rounds);
    printRow(QStringLiteral("longest event loop stall, %1 chats of 15.9 MiB back to back").arg(BurstChats), burst, 0,
             "ms", QStringLiteral("one chat = %1 ms").arg(single, 0, 'f', 0),
             QStringLiteral("%1x").arg(burst / single, 0, 'f', 2), "<= 1.5x");
    mosquitto_lib_cleanup();
    return 0;
}
