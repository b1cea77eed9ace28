// The classroom service on one and on two lumo-classroomd instances over one
// private PostgreSQL and one mosquitto: BENCH_ENGINES simulated engines
// (default 40, at most 400) in rooms of BENCH_ROOM_SIZE (default 4), each
// sending BENCH_CHATS group chats (default 50) at BENCH_RATE chats per
// second (default 10). Every chat reaches the other members of its room;
// the figures are deliveries per second and the p50/p99 delivery latency
// (send call to the receiver's callback), for each instance count, and the
// throughput of two instances against one.
//
// Prints: figure | value | unit | baseline | ratio | target

#include "benchtable.h"
#include "classroomdprocess.h"
#include "mosquittobroker.h"
#include "postgrescluster.h"
#include "tst_engine_recorder.h"

#include <netengine.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An unset, non-numeric, zero or negative variable gives the fallback, and a value above the limit
// is cut to it: with a limit of 400, "1000" gives 400 and "abc" the fallback. The result is
// therefore at least 1 for the positive fallbacks used here, which matters because run() divides
// by both the room size and the rate.
int envOr(const char *name, int fallback, int most)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return std::min(ok && value > 0 ? value : fallback, most);
}

// One simulated participant. The engine holds a pointer to the recorder beside it, so the object
// must stay at one address; run() keeps each one behind a unique_ptr for that reason.
struct Engine {
    std::unique_ptr<rtc::RtcMediaSdk> engine;
    Recorder recorder;
    std::string room;

    Engine(const std::string &url, const std::string &userId, std::string roomId)
        : room(std::move(roomId))
    {
        std::string error;
        engine = rtc::net::createEngine(url, &error);
        // Set before login, so that the login and join results that run() waits for are recorded.
        engine->setCallback(&recorder);
        rtc::LoginUserInfo info;
        info.userId = userId;
        engine->login(info);
        rtc::JoinRoomInfo join;
        // Takes the member, since the roomId parameter has already been moved from.
        join.roomId = room;
        engine->joinRoom(join);
    }
    ~Engine()
    {
        // Members are destroyed in reverse order, which would end the recorder before the engine
        // that calls it. Detaching the callback and destroying the engine here keeps the recorder
        // alive longer than its caller.
        engine->setCallback(nullptr);
        engine.reset();
    }
};

// Latencies are in milliseconds; lost counts expected deliveries that had not come by the end of
// the wait.
struct Figures {
    double deliveriesPerSecond = 0;
    double p50 = 0;
    double p99 = 0;
    int lost = 0;
};

// One run: the engines enter, chat at the rate, and every delivery's
// latency is read from the send time the chat carries.
Figures run(const std::string &url, int engines, int roomSize, int chats, int rate)
{
    std::vector<std::unique_ptr<Engine>> all;
    // Integer division fills the rooms in turn: with a size of 4, users 0 to 3 share room-0 and
    // user 4 opens room-1. All logins and joins are started before the first wait below.
    for (int i = 0; i < engines; ++i)
        all.push_back(std::make_unique<Engine>(url, "user-" + std::to_string(i), "room-" + std::to_string(i / roomSize)));
    for (const auto &engine : all) {
        engine->recorder.waitFor("onLoginCallBack", 1, 30000);
        engine->recorder.waitFor("onJoinRoomCallBack", 1, 30000);
    }
    QThread::msleep(500); // the last joins' notices reach the others
    const auto start = Clock::now();
    // The rate holds for each engine, as every engine sends one chat per round: 10 per second
    // gives a round of 100000 microseconds.
    const auto interval = std::chrono::microseconds(1000000 / rate);
    for (int round = 0; round < chats; ++round) {
        for (const auto &engine : all) {
            // The chat's text is its send time on the steady clock. Sender and receiver live in
            // this process, so the receiving side can subtract it directly.
            const auto sent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
            std::string msgId;
            engine->engine->sendGroupChatMsg(engine->room, rtc::CHAT_TYPE_TEXT, std::to_string(sent.count()),
                                             rtc::MSG_GROUP_SAVE_NONE, msgId, false);
        }
        // The deadline counts from the start, not from the previous round, so the time spent
        // sending does not add up. A round that overran is followed by the next at once.
        std::this_thread::sleep_until(start + interval * (round + 1));
    }
    // Members of a room: each receives the chats of the others.
    Figures figures;
    std::vector<double> latencies;
    Clock::time_point last = start;
    for (int i = 0; i < engines; ++i) {
        // The last room may be only partly filled: with 10 engines in rooms of 4, engine 9 is in
        // the room that starts at 8, so it has min(4, 2) = 2 members and expects one chat per
        // round.
        const int members = std::min(roomSize, engines - (i / roomSize) * roomSize);
        const std::size_t expected = std::size_t(chats) * std::size_t(members - 1);
        Engine &engine = *all[std::size_t(i)];
        engine.recorder.waitFor("onGroupChatMsg", expected, 30000);
        const auto events = engine.recorder.events("onGroupChatMsg");
        // Capped at the expected count, so that surplus deliveries to one engine cannot offset
        // losses at another.
        figures.lost += int(expected) - int(std::min(events.size(), expected));
        for (const Event &event : events) {
            const Clock::time_point sent{std::chrono::nanoseconds(std::stoll(event.arg<rtc::MsgInfo>(1).content))};
            latencies.push_back(std::chrono::duration<double, std::milli>(event.time - sent).count());
            // The throughput interval ends at the last delivery, which leaves out time spent
            // waiting for chats that never came.
            last = std::max(last, event.time);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // Percentiles are read by index from the sorted list: the default 40 engines, 50 chats and
        // 3 receivers give 6000 latencies, so p50 is entry 3000 and p99 entry 5940.
        figures.p50 = latencies[latencies.size() / 2];
        figures.p99 = latencies[latencies.size() * 99 / 100];
        // The pacing bounds this figure: by default the last round starts no earlier than 4.9 s,
        // so 6000 deliveries give at most about 1224 per second, however fast the service is.
        figures.deliveriesPerSecond = double(latencies.size()) / std::chrono::duration<double>(last - start).count();
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int engines = envOr("BENCH_ENGINES", 40, 400);
    const int roomSize = envOr("BENCH_ROOM_SIZE", 4, 50);
    const int chats = envOr("BENCH_CHATS", 50, 1000);
    const int rate = envOr("BENCH_RATE", 10, 100);
    if (PostgresCluster::binDirectory().isEmpty()) {
        std::fprintf(stderr, "bench_scaleout needs PostgreSQL (initdb, postgres)\n");
        return 1;
    }
    printTableHeader();
    std::printf("# %d engines in rooms of %d, %d chats each at %d per second\n", engines, roomSize, chats, rate);
    double single = 0;
    // One instance must run first, since its throughput is the baseline for two.
    for (const int instances : {1, 2}) {
        // Each instance count gets a fresh database and broker. Both are declared before the
        // services, so they outlive them.
        PostgresCluster postgres;
        MosquittoBroker broker{QStringList{QStringLiteral("set_tcp_nodelay true"),
                                           QStringLiteral("max_queued_messages 100000")}};
        if (!postgres.start() || !broker.start()) {
            std::fprintf(stderr, "cannot start PostgreSQL or mosquitto: %s %s\n", qPrintable(postgres.errorString()),
                         qPrintable(broker.errorString()));
            return 1;
        }
        std::vector<std::unique_ptr<ClassroomdProcess>> services;
        for (int i = 0; i < instances; ++i) {
            services.push_back(std::make_unique<ClassroomdProcess>());
            services.back()->setDatabase(postgres.url());
            if (!services.back()->start(broker.host(), broker.port(),
                                        {QStringLiteral("--scale-out"), QStringLiteral("--client-id"),
                                         QStringLiteral("lumo-classroomd-%1").arg(i),
                                         QStringLiteral("--max-requests-per-second"), QStringLiteral("10000")})) {
                std::fprintf(stderr, "%s\n", qPrintable(services.back()->errorString()));
                return 1;
            }
        }
        // The instances share the shards out (a renewal every second).
        QThread::msleep(instances > 1 ? 4000 : 1500);
        const Figures figures = run("mqtt://127.0.0.1:" + std::to_string(broker.port()), engines, roomSize, chats, rate);
        const QString label = QStringLiteral("%1 instance%2").arg(instances).arg(instances > 1 ? "s" : "");
        printRow(label + QStringLiteral(": deliveries per second"), figures.deliveriesPerSecond, 0, "1/s",
                 QStringLiteral("-"), instances > 1 && single > 0
                     ? QStringLiteral("%1x").arg(figures.deliveriesPerSecond / single, 0, 'f', 2) : QStringLiteral("-"),
                 "-");
        printRow(label + QStringLiteral(": delivery latency p50"), figures.p50, 2, "ms", QStringLiteral("-"),
                 QStringLiteral("-"), "-");
        printRow(label + QStringLiteral(": delivery latency p99"), figures.p99, 2, "ms", QStringLiteral("-"),
                 QStringLiteral("-"), "-");
        printRow(label + QStringLiteral(": deliveries missing"), figures.lost, 0, "", QStringLiteral("-"),
                 QStringLiteral("-"), "0");
        if (instances == 1)
            single = figures.deliveriesPerSecond;
        for (auto &service : services)
            service->kill();
    }
    return 0;
}
