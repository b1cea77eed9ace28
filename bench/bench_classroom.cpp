// The networked engine and its classroom service, against bare libmosquitto
// through the same private broker, configured as lumo-server configures its
// own (TCP no-delay on every socket):
//
// - chat round trip: console A sends a group chat, the service relays it,
//   console B's callback has it; against a bare round trip (X publishes, Y
//   echoes, X has the echo), which crosses the broker twice as well. Median
//   of paired rounds, target <= 1.5x, for a chat not stored (the broker
//   stores nothing either); the stored chat's round trip is shown beside it.
// - throughput: a burst of stored chats from A to B through the one service
//   (a single thread: one core), and the chats per second of its processor
//   time.
// - steady load: engines in rooms sending stored chats at a rate, with the
//   p50/p99 of the delivery latency and the service's processor load.
// - history page: 100 messages, paging back from the newest of a room holding
//   BENCH_HISTORY_ROWS (default 1,000,000) stored messages, on SQLite and on
//   a private PostgreSQL cluster, as the engine sees it (request to
//   callback); target <= 5 ms.
// - login storm: BENCH_STORM (default 1000) engines log in at once, time to
//   all answered, against as many bare clients connecting at once.
//
// BENCH_PARTS (e.g. "roundtrip,storm") runs some of them: roundtrip,
// throughput, load, history, history-postgres, storm.
//
// Prints: figure | value | unit | baseline | ratio | target

#include "benchtable.h"
#include "brokertuning.h"
#include "classroomstore.h"
#include "classroomdprocess.h"
#include "loadrun.h"
#include "mosquittobroker.h"
#include "pairedrounds.h"
#include "postgrescluster.h"
#include "servicesettings.h"
#include "tst_engine_recorder.h"

#include "../tools/common/descriptorlimit.h"

#include <netengine.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <mosquitto.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int envOr(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Whether BENCH_PARTS names `part`: the parts of the scale runs, too long
// for the bench table, run only when named.
bool named(const char *part)
{
    return qgetenv("BENCH_PARTS").split(',').contains(part);
}

// BENCH_PARTS, e.g. "roundtrip,storm", runs only those parts (default: all
// of the bench table).
bool wanted(const char *part)
{
    return qEnvironmentVariableIsEmpty("BENCH_PARTS") || named(part);
}

struct Console {
    std::unique_ptr<rtc::RtcMediaSdk> engine;
    Recorder recorder;

    explicit Console(const std::string &url)
    {
        std::string error;
        engine = rtc::net::createEngine(url, &error);
        engine->setCallback(&recorder);
    }
    ~Console()
    {
        engine->setCallback(nullptr);
        engine.reset();
    }
    bool enter(const std::string &userId, const std::string &room)
    {
        rtc::LoginUserInfo info;
        info.userId = userId;
        engine->login(info);
        rtc::JoinRoomInfo join;
        join.roomId = room;
        engine->joinRoom(join);
        return recorder.waitFor("onLoginCallBack") && recorder.waitFor("onGroupUserNumChanged");
    }
};

// A bare libmosquitto client on its own network thread.
class BareClient
{
public:
    explicit BareClient(int port, const char *id)
    {
        m_mosq = mosquitto_new(id, true, this);
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *self, const mosquitto_message *message) {
            static_cast<BareClient *>(self)->onMessage(message);
        });
        mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *self, int code) {
            static_cast<BareClient *>(self)->onConnect(code);
        });
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS)
            mosquitto_loop_start(m_mosq);
    }
    ~BareClient()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }
    // Waits for the broker's CONNACK.
    bool waitConnected()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(30), [&] { return m_connected; });
    }
    void subscribe(const char *topic) { mosquitto_subscribe(m_mosq, nullptr, topic, 1); }
    void publish(const char *topic, const QByteArray &payload)
    {
        mosquitto_publish(m_mosq, nullptr, topic, payload.size(), payload.constData(), 1, false);
    }
    std::function<void(const QByteArray &)> onPayload;
    // Waits for the n-th message received.
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= n; });
    }

private:
    void onConnect(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = code == 0;
        m_arrived.notify_all();
    }
    void onMessage(const mosquitto_message *message)
    {
        if (onPayload)
            onPayload(QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_arrived.notify_all();
    }

    mosquitto *m_mosq;
    bool m_connected = false;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_count = 0;
};

// Counts the group chats an engine delivers and lets the benchmark wait for
// them: no more than the bare client's message callback does (the recorder
// of the tests copies and scans every callback).
class ChatCounter : public rtc::RtcMediaCallback
{
public:
    void onGroupChatMsg(const std::string &, const rtc::MsgInfo &) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_arrived.notify_all();
    }
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_count = 0;
};

void chatRoundTrip(const std::string &url, int port)
{
    ChatCounter arrivals; // outlives the engines
    Console a(url);
    Console b(url);
    if (!a.enter("bench-a", "bench-room") || !b.enter("bench-b", "bench-room"))
        return;
    b.engine->setCallback(&arrivals);
    BareClient x(port, "bench-x");
    BareClient y(port, "bench-y");
    if (!x.waitConnected() || !y.waitConnected())
        return;
    y.onPayload = [&y](const QByteArray &payload) { y.publish("bench/back", payload); };
    x.subscribe("bench/back");
    y.subscribe("bench/there");
    QThread::msleep(200);

    const QByteArray payload(64, 'x');
    int sent = 0;
    int echoed = 0;
    constexpr int Messages = 50;
    const auto chats = [&](rtc::MsgGroupSaveType saveType) {
        const auto start = Clock::now();
        for (int i = 0; i < Messages; ++i) {
            std::string id;
            a.engine->sendGroupChatMsg("bench-room", rtc::CHAT_TYPE_TEXT, payload.toStdString(), saveType, id,
                                       false);
            if (!arrivals.waitFor(++sent))
                return -1.0;
        }
        return msSince(start) / Messages;
    };
    const auto echoes = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < Messages; ++i) {
            x.publish("bench/there", payload);
            if (!x.waitFor(++echoed))
                return -1.0;
        }
        return msSince(start) / Messages;
    };
    // The broker relays and stores nothing: the chat that does the same work
    // is one not stored. A stored chat adds the service's insert before the
    // relay; its row shows what that costs.
    const PairedFigures relayed = pairedRounds(15, [&] { return chats(rtc::MSG_GROUP_SAVE_NONE); }, echoes);
    printRow(QStringLiteral("chat round trip A -> service -> B"), relayed.medianA, 3, "ms",
             QStringLiteral("bare round trip = %1 ms").arg(relayed.medianB, 0, 'f', 3), relayed.ratioCell(),
             "<= 1.5x");
    const PairedFigures stored = pairedRounds(15, [&] { return chats(rtc::MSG_GROUP_SAVE_ALWAYS); }, echoes);
    printRow(QStringLiteral("stored chat round trip A -> service -> B"), stored.medianA, 3, "ms",
             QStringLiteral("bare round trip = %1 ms").arg(stored.medianB, 0, 'f', 3), stored.ratioCell(), "-");
}

// The service's capacity: a burst of stored chats from A to B, as fast as the
// one service (a single thread, so one core) takes them, and its processor
// time per chat.
void throughput(const std::string &url, qint64 servicePid)
{
    Console a(url);
    Console b(url);
    if (!a.enter("burst-a", "burst-room") || !b.enter("burst-b", "burst-room")) {
        std::printf("# throughput: the consoles did not enter\n");
        return;
    }
    const int messages = envOr("BENCH_BURST", 5000);
    const double cpuBefore = processCpuSeconds(servicePid);
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
        std::string id;
        a.engine->sendGroupChatMsg("burst-room", rtc::CHAT_TYPE_TEXT, "chat " + std::to_string(i),
                                   rtc::MSG_GROUP_SAVE_ALWAYS, id, false);
    }
    if (!b.recorder.waitFor("onGroupChatMsg", std::size_t(messages), 120000)) {
        std::printf("# throughput: %zu of %d chats arrived\n", b.recorder.count("onGroupChatMsg"), messages);
        return;
    }
    const double seconds = msSince(start) / 1000;
    const double cpu = processCpuSeconds(servicePid) - cpuBefore;
    printRow(QStringLiteral("service throughput, burst of %1 stored chats").arg(messages), messages / seconds, 0,
             "msg/s", QStringLiteral("-"), QStringLiteral("-"), "-");
    if (cpu > 0)
        printRow(QStringLiteral("stored chats per second of service CPU (one core)"), messages / cpu, 0, "msg/s",
                 QStringLiteral("service CPU %1 s").arg(cpu, 0, 'f', 2), QStringLiteral("-"), "-");
}

// Delivery latency under a steady load, as lumo-load runs it: `engines` in
// `rooms` sending stored chats at `rate` chats per second in all for
// `seconds`; every other member of the room receives each.
void steadyLoad(LoadOptions options, qint64 servicePid, qint64 brokerPid)
{
    options.servicePid = servicePid;
    options.brokerPid = brokerPid;
    const LoadResult result = runLoad(options);
    if (!result.ok) {
        std::printf("# steady load: %s\n", qPrintable(result.error));
        return;
    }
    const QString load = QStringLiteral("%1 chats/s, %2 engines in %3 rooms")
                             .arg(options.rate)
                             .arg(options.engines)
                             .arg(options.rooms);
    std::printf("# steady load: %d engines entered in %.1f s; %zu chats in %d s, %zu deliveries; broker CPU %.0f%% "
                "of one core\n",
                options.engines, result.enterSeconds, result.sent, options.seconds, result.delivered,
                result.brokerCpuPercent);
    printRow(QStringLiteral("delivery latency p50 at %1").arg(load), result.p50Ms, 2, "ms",
             QStringLiteral("service CPU %1%").arg(result.serviceCpuPercent, 0, 'f', 0), QStringLiteral("-"), "-");
    printRow(QStringLiteral("delivery latency p99 at %1").arg(load), result.p99Ms, 2, "ms", QStringLiteral("-"),
             QStringLiteral("-"), "-");
    if (result.serviceCpuPercent >= 0)
        printRow(QStringLiteral("service CPU per 1000 chats/s at %1").arg(load),
                 result.serviceCpuPercent * 1000 / options.rate, 0, "% of a core", QStringLiteral("-"),
                 QStringLiteral("-"), "-");
}

// The steady load of the bench table: BENCH_LOAD_ENGINES engines (default
// 20) in BENCH_LOAD_ROOMS rooms (default 4), BENCH_LOAD_RATE chats per
// second in all (default 1000), for BENCH_LOAD_SECONDS (default 3).
LoadOptions tableLoad(const std::string &url)
{
    LoadOptions options;
    options.url = url;
    options.engines = envOr("BENCH_LOAD_ENGINES", 20);
    options.rooms = envOr("BENCH_LOAD_ROOMS", 4);
    options.rate = envOr("BENCH_LOAD_RATE", 1000);
    options.seconds = envOr("BENCH_LOAD_SECONDS", 3);
    return options;
}

// A district's classroom on one service: 1000 engines in 50 rooms, each
// chatting once a second, for BENCH_SCALE_SECONDS (default 20).
LoadOptions scaleLoad(const std::string &url)
{
    LoadOptions options;
    options.url = url;
    options.engines = 1000;
    options.rooms = 50;
    options.rate = 1000;
    options.seconds = envOr("BENCH_SCALE_SECONDS", 20);
    return options;
}

// Fills the service's SQLite file directly, in one transaction.
bool seedSqliteHistory(const QString &database, int rows)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-seed"));
    db.setDatabaseName(database);
    if (!db.open())
        return false;
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO messages (kind, msg_id, sender, sender_name, receiver, type, content, "
                                  "is_binary, create_time) VALUES (1, ?, 'seed', 'Seed', 'history-room', 0, ?, 0, ?)"));
    const QByteArray content("a stored chat line of ordinary length");
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(QStringLiteral("seed-%1").arg(i));
        insert.addBindValue(content);
        insert.addBindValue(qlonglong(1000 + i));
        if (!insert.exec())
            return false;
    }
    const bool committed = db.commit();
    insert = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-seed"));
    return committed;
}

// Fills the service's PostgreSQL database in one statement, then gathers
// the planner's statistics, as autovacuum does after such a load.
bool seedPostgresHistory(const QString &url, int rows)
{
    const QUrl address(url);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-seed"));
        db.setHostName(address.host());
        db.setPort(address.port());
        db.setUserName(address.userName());
        db.setPassword(address.password());
        db.setDatabaseName(address.path().mid(1));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral(
                     "INSERT INTO messages (kind, msg_id, sender, sender_name, receiver, type, content, is_binary, "
                     "create_time) SELECT 1, 'seed-' || i, 'seed', 'Seed', 'history-room', 0, "
                     "convert_to('a stored chat line of ordinary length', 'UTF8'), 0, 1000 + i "
                     "FROM generate_series(0, %1) AS i").arg(rows - 1))
                && query.exec(QStringLiteral("ANALYZE messages"));
            if (!ok)
                std::printf("# PostgreSQL seeding failed: %s\n", qPrintable(query.lastError().text()));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-seed"));
    return ok;
}

// Pages back from the newest of BENCH_HISTORY_ROWS stored messages, as the
// engine sees it (request to callback): the median of 50 pages of 100.
void historyPage(const std::string &url, const QString &store, bool postgres)
{
    const int rows = envOr("BENCH_HISTORY_ROWS", 1000000);
    QElapsedTimer seeding;
    seeding.start();
    if (!(postgres ? seedPostgresHistory(store, rows) : seedSqliteHistory(store, rows))) {
        std::printf("# history seeding failed\n");
        return;
    }
    const char *name = postgres ? "PostgreSQL" : "SQLite";
    std::printf("# seeded %d stored messages on %s in %.1f s\n", rows, name, seeding.elapsed() / 1000.0);
    Console reader(url);
    if (!reader.enter("history-reader", "history-room"))
        return;
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        std::string cursor = "seed-" + std::to_string(rows - 1 - i * 1000);
        const auto start = Clock::now();
        reader.engine->getSaveGroupChatMsg("history-room", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
        if (!reader.recorder.waitFor("onGroupChatSaveCallback", std::size_t(i + 1)))
            return;
        times.push_back(msSince(start));
    }
    const auto last = reader.recorder.events("onGroupChatSaveCallback").back().arg<rtc::SaveMsgRespond>(0);
    if (last.count != 100)
        std::printf("# a history page held %d messages\n", last.count);
    printRow(QStringLiteral("history page of 100 from %1 stored (%2)").arg(rows).arg(QLatin1String(name)),
             medianOf(times), 2, "ms", QStringLiteral("target 5 ms"),
             QStringLiteral("%1x").arg(medianOf(times) / 5.0, 0, 'f', 2), "<= 1x");
}

// The history page through a broker and a service of their own, over a
// private PostgreSQL cluster, as tst_classroom_service_postgres runs one.
void postgresHistoryPage()
{
    if (PostgresCluster::binDirectory().isEmpty()) {
        std::printf("# history page on PostgreSQL skipped: PostgreSQL is not installed\n");
        return;
    }
    PostgresCluster cluster;
    MosquittoBroker broker{LumoClassroom::brokerTuning(LumoClassroom::ServiceSettings().maxClients)};
    ClassroomdProcess service;
    if (!cluster.start() || !broker.start()) {
        std::printf("# history page on PostgreSQL skipped: %s%s\n", qPrintable(cluster.errorString()),
                    qPrintable(broker.errorString()));
        return;
    }
    service.setDatabase(cluster.url());
    if (!service.start(broker.host(), broker.port())) {
        std::printf("# history page on PostgreSQL failed: %s\n", qPrintable(service.errorString()));
        return;
    }
    historyPage("mqtt://127.0.0.1:" + std::to_string(broker.port()), cluster.url(), true);
    service.terminate();
}

// A history scale run: BENCH_SCALE_HISTORY_ROWS (default 10,000,000) stored
// messages on a private PostgreSQL cluster, 10 ms apart: a tenth of them the
// group chats of the room read, a tenth the conversation read (both
// directions), a tenth another kind in the same room, half the chats of 1000
// other rooms, the rest other conversations; a tenth of each of another
// type.
constexpr qint64 ScaleEpoch = 1766000000000;

qint64 scaleTime(qint64 row)
{
    return ScaleEpoch + row * 10;
}

QSqlDatabase openSeeding(const QString &url)
{
    const QUrl address(url);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-scale"));
    db.setHostName(address.host());
    db.setPort(address.port());
    db.setUserName(address.userName());
    db.setPassword(address.password());
    db.setDatabaseName(address.path().mid(1));
    db.open();
    return db;
}

bool execOrSay(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    std::printf("# PostgreSQL seeding failed: %s\n", qPrintable(query.lastError().text()));
    return false;
}

// Fills the table as a bulk load does: the service's schema without its
// indexes, the rows generated by the server in one statement, then the
// indexes, built by the service's own schema code, then the planner's
// statistics.
bool seedScaleHistory(const QString &url, qint64 rows)
{
    bool ok = false;
    QElapsedTimer step;
    {
        LumoClassroom::ClassroomStore schema;
        QString error;
        if (!schema.open(url, &error)) {
            std::printf("# PostgreSQL schema failed: %s\n", qPrintable(error));
            return false;
        }
    }
    {
        QSqlDatabase db = openSeeding(url);
        QSqlQuery query(db);
        ok = execOrSay(query, QStringLiteral("SELECT string_agg(indexname, ', ') FROM pg_indexes WHERE tablename = "
                                             "'messages' AND indexname <> 'messages_pkey'"))
            && query.next() && execOrSay(query, QStringLiteral("DROP INDEX %1").arg(query.value(0).toString()));
        step.start();
        const QString userA = QStringLiteral("'history-reader'");
        const QString userB = QStringLiteral("'history-peer'");
        ok = ok && execOrSay(query, QStringLiteral(
                 "INSERT INTO messages (kind, msg_id, sender, sender_name, receiver, type, content, is_binary, "
                 "create_time) SELECT "
                 "CASE WHEN i % 10 IN (1, 7, 8) THEN %1 WHEN i % 10 = 9 THEN %2 ELSE %3 END, "
                 "'seed-' || i, "
                 "CASE WHEN i % 10 = 1 AND i / 100 % 2 = 0 THEN %4 WHEN i % 10 = 1 THEN %5 WHEN i % 10 = 7 THEN %4 "
                 "ELSE 'seed-' || (i % 20) END, "
                 "'Seed', "
                 "CASE WHEN i % 10 = 1 AND i / 100 % 2 = 0 THEN %5 WHEN i % 10 = 1 THEN %4 "
                 "WHEN i % 10 IN (0, 9) THEN 'history-room' WHEN i % 10 = 7 THEN 'peer-' || (i / 10 % 1000) "
                 "WHEN i % 10 = 8 THEN 'seed-' || (i % 20 + 20) ELSE 'room-' || (i / 10 % 1000) END, "
                 "CASE WHEN i / 10 % 10 = 9 THEN 1 ELSE 0 END, "
                 "convert_to('a stored chat line of ordinary length', 'UTF8'), 0, %6 + i * 10 "
                 "FROM generate_series(0::bigint, %7) AS i")
                 .arg(int(LumoClassroom::WireKind::UserChat))
                 .arg(int(LumoClassroom::WireKind::GroupRpc))
                 .arg(int(LumoClassroom::WireKind::GroupChat))
                 .arg(userA, userB)
                 .arg(ScaleEpoch)
                 .arg(rows - 1));
        if (ok)
            std::printf("# inserted %lld rows in %.1f s\n", rows, step.elapsed() / 1000.0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scale"));
    if (!ok)
        return false;
    step.start();
    {
        LumoClassroom::ClassroomStore indexes;
        QString error;
        if (!indexes.open(url, &error)) {
            std::printf("# PostgreSQL indexes failed: %s\n", qPrintable(error));
            return false;
        }
    }
    std::printf("# built the indexes in %.1f s\n", step.elapsed() / 1000.0);
    step.start();
    {
        QSqlDatabase db = openSeeding(url);
        QSqlQuery query(db);
        ok = execOrSay(query, QStringLiteral("ANALYZE messages"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scale"));
    std::printf("# analyzed in %.1f s\n", step.elapsed() / 1000.0);
    return ok;
}

// A paging form the engine sends: its target, type, time range, page size,
// direction and cursor.
struct PagingForm {
    const char *name;
    bool conversation; // a user chat with history-peer, else the room's group chats
    qint64 startTime;
    qint64 endTime;
    int maxNum;
    int option;
    std::string cursor;
};

std::vector<PagingForm> pagingForms(qint64 rows)
{
    // The rows of the room end in 0, of the conversation in 1.
    const qint64 middle = rows / 2 / 10 * 10;
    const qint64 early = rows / 10 / 10 * 10;
    const std::string roomCursor = "seed-" + std::to_string(middle);
    const std::string talkCursor = "seed-" + std::to_string(middle + 1);
    const qint64 minute = 60000;
    return {
        {"newest", false, 0, 0, 100, 0, ""},
        {"older than a cursor", false, 0, 0, 100, 0, roomCursor},
        {"newer than a cursor", false, 0, 0, 100, 1, roomCursor},
        {"older than a cursor, 20", false, 0, 0, 20, 0, roomCursor},
        {"newest in a minute", false, scaleTime(middle), scaleTime(middle) + minute, 100, 0, ""},
        {"oldest in a minute", false, scaleTime(middle), scaleTime(middle) + minute, 100, 1, ""},
        {"older than a cursor in a minute", false, scaleTime(middle) - minute, scaleTime(middle) + minute, 100, 0,
         roomCursor},
        {"oldest since an early time", false, scaleTime(early), 0, 100, 1, ""},
        {"newest until an early time", false, 0, scaleTime(early), 100, 0, ""},
        {"conversation newest", true, 0, 0, 100, 0, ""},
        {"conversation older than a cursor", true, 0, 0, 100, 0, talkCursor},
        {"conversation newer than a cursor", true, 0, 0, 100, 1, talkCursor},
        {"conversation newest in a minute", true, scaleTime(middle), scaleTime(middle) + minute, 100, 0, ""},
        {"conversation newest until an early time", true, 0, scaleTime(early), 100, 0, ""},
    };
}

// Each paging form's page as the engine sees it (request to callback), the
// median of 20, and its plan as PostgreSQL ran it: whether the scan of the
// messages goes through an index.
void scaleHistoryPages(const std::string &url, const QString &database, qint64 rows)
{
    Console reader(url);
    if (!reader.enter("history-reader", "history-room"))
        return;
    LumoClassroom::ClassroomStore store;
    QString error;
    if (!store.open(database, &error)) {
        std::printf("# history plans: %s\n", qPrintable(error));
        return;
    }
    const int pageLimit = LumoClassroom::ServiceSettings().historyPageLimit;
    for (const PagingForm &form : pagingForms(rows)) {
        const char *callback = form.conversation ? "onUserChatSaveCallback" : "onGroupChatSaveCallback";
        std::vector<double> times;
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            std::string cursor = form.cursor;
            const std::size_t answered = reader.recorder.count(callback);
            const auto start = Clock::now();
            if (form.conversation)
                reader.engine->getSaveUserChatMsg("history-peer", rtc::CHAT_TYPE_TEXT, uint64_t(form.startTime),
                                                  uint64_t(form.endTime), form.maxNum, form.option, cursor);
            else
                reader.engine->getSaveGroupChatMsg("history-room", rtc::CHAT_TYPE_TEXT, uint64_t(form.startTime),
                                                   uint64_t(form.endTime), form.maxNum, form.option, cursor);
            if (!reader.recorder.waitFor(callback, answered + 1, 30000)) {
                std::printf("# history page \"%s\" was not answered\n", form.name);
                return;
            }
            times.push_back(msSince(start));
            count = reader.recorder.events(callback).back().arg<rtc::SaveMsgRespond>(0).count;
        }
        LumoClassroom::ClassroomStore::HistoryQuery query;
        query.kind = form.conversation ? LumoClassroom::WireKind::UserChat : LumoClassroom::WireKind::GroupChat;
        query.me = "history-reader";
        query.target = form.conversation ? "history-peer" : "history-room";
        query.type = rtc::CHAT_TYPE_TEXT;
        query.startTime = form.startTime;
        query.endTime = form.endTime;
        query.maxNum = form.maxNum;
        query.newer = form.option == 1;
        query.cursor = form.cursor;
        const QStringList plan = store.historyPlan(query, pageLimit);
        const bool scansTable = plan.join(QLatin1Char('\n')).contains(QLatin1String("Seq Scan"));
        const QStringList executed = plan.filter(QLatin1String("Execution Time:"));
        std::printf("# history \"%s\": %d messages, %s, %s; plan:\n", form.name, count,
                    plan.isEmpty() ? "no plan" : scansTable ? "SCANS THE TABLE" : "index",
                    executed.isEmpty() ? "-" : qPrintable(executed.first().trimmed()));
        for (const QString &line : plan)
            std::printf("#   %s\n", qPrintable(line));
        printRow(QStringLiteral("history page \"%1\" from %2 stored (PostgreSQL)").arg(QLatin1String(form.name)).arg(rows),
                 medianOf(times), 2, "ms", QStringLiteral("target 5 ms"),
                 QStringLiteral("%1x").arg(medianOf(times) / 5.0, 0, 'f', 2), "<= 1x");
    }
}

void postgresScaleHistory()
{
    if (PostgresCluster::binDirectory().isEmpty()) {
        std::printf("# history scale run skipped: PostgreSQL is not installed\n");
        return;
    }
    const qint64 rows = envOr("BENCH_SCALE_HISTORY_ROWS", 10000000);
    PostgresCluster cluster;
    MosquittoBroker broker{LumoClassroom::brokerTuning(LumoClassroom::ServiceSettings().maxClients)};
    ClassroomdProcess service;
    if (!cluster.start() || !broker.start()) {
        std::printf("# history scale run skipped: %s%s\n", qPrintable(cluster.errorString()),
                    qPrintable(broker.errorString()));
        return;
    }
    if (!seedScaleHistory(cluster.url(), rows))
        return;
    service.setDatabase(cluster.url());
    if (!service.start(broker.host(), broker.port())) {
        std::printf("# history scale run failed: %s\n", qPrintable(service.errorString()));
        return;
    }
    scaleHistoryPages("mqtt://127.0.0.1:" + std::to_string(broker.port()), cluster.url(), rows);
    service.terminate();
}

// As many bare libmosquitto clients connecting at once, with the time until
// the last CONNACK: both storms meet the same listen queue of the broker
// (mosquitto listens with a backlog of 100; SYNs beyond it are dropped and
// sent again by the kernel after a second). One poll loop drives them all:
// libmosquitto's own network thread selects, which fails on descriptors
// above 1023. -1 when they did not all connect within 30 s.
double bareStorm(int port, int clients)
{
    std::vector<mosquitto *> mosqs;
    int connected = 0;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        mosquitto *mosq = mosquitto_new(nullptr, true, &connected);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(mosq, [](mosquitto *, void *count, int code) {
            *static_cast<int *>(count) += code == 0 ? 1 : 0;
        });
        mosquitto_connect_async(mosq, "127.0.0.1", port, 60);
        mosqs.push_back(mosq);
    }
    std::vector<pollfd> fds(mosqs.size());
    while (connected < clients && msSince(start) < 30000) {
        for (std::size_t i = 0; i < mosqs.size(); ++i) {
            fds[i].fd = mosquitto_socket(mosqs[i]);
            fds[i].events = short(POLLIN | (mosquitto_want_write(mosqs[i]) ? POLLOUT : 0));
            fds[i].revents = 0;
        }
        ::poll(fds.data(), nfds_t(fds.size()), 100);
        for (std::size_t i = 0; i < mosqs.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP))
                mosquitto_loop_read(mosqs[i], 1);
            if (fds[i].revents & POLLOUT)
                mosquitto_loop_write(mosqs[i], 1);
        }
    }
    const double elapsed = msSince(start);
    for (mosquitto *mosq : mosqs) {
        mosquitto_disconnect(mosq);
        mosquitto_destroy(mosq);
    }
    return connected == clients ? elapsed : -1;
}

void loginStorm(const std::string &url, int port)
{
    const int engines = envOr("BENCH_STORM", 1000);
    std::vector<std::unique_ptr<Console>> consoles;
    consoles.reserve(std::size_t(engines));
    for (int i = 0; i < engines; ++i)
        consoles.push_back(std::make_unique<Console>(url));
    const auto start = Clock::now();
    for (int i = 0; i < engines; ++i) {
        rtc::LoginUserInfo info;
        info.userId = "storm-" + std::to_string(i);
        consoles[std::size_t(i)]->engine->login(info);
    }
    for (auto &console : consoles) {
        if (!console->recorder.waitFor("onLoginCallBack", 1, 120000)) {
            std::printf("# login storm: a login was not answered\n");
            return;
        }
    }
    const double engineMs = msSince(start);
    int refused = 0;
    for (auto &console : consoles)
        refused += console->recorder.events("onLoginCallBack").front().arg<bool>(0) ? 0 : 1;
    if (refused)
        std::printf("# login storm: %d of %d logins failed\n", refused, engines);
    consoles.clear();

    const double bareMs = bareStorm(port, engines);
    if (bareMs < 0) {
        std::printf("# login storm: the bare clients did not all connect\n");
        return;
    }
    printRow(QStringLiteral("login storm of %1 engines").arg(engines), engineMs, 0, "ms",
             QStringLiteral("%1 bare connects at once = %2 ms").arg(engines).arg(bareMs, 0, 'f', 0),
             QStringLiteral("%1x").arg(engineMs / bareMs, 0, 'f', 2), "-");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    raiseDescriptorLimit();
    mosquitto_lib_init();

    // Configured as lumo-server configures its broker.
    MosquittoBroker broker{LumoClassroom::brokerTuning(LumoClassroom::ServiceSettings().maxClients)};
    ClassroomdProcess service;
    if (!broker.start() || !service.start(broker.host(), broker.port(), {QStringLiteral("--max-requests-per-second"),
                                                                        QStringLiteral("1000000")})) {
        std::fprintf(stderr, "cannot start the broker and the service: %s %s\n", qPrintable(broker.errorString()),
                     qPrintable(service.errorString()));
        return 1;
    }
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port());
    printTableHeader();
    if (wanted("roundtrip"))
        chatRoundTrip(url, broker.port());
    if (wanted("throughput"))
        throughput(url, service.processId());
    if (wanted("load"))
        steadyLoad(tableLoad(url), service.processId(), broker.processId());
    if (named("load-scale"))
        steadyLoad(scaleLoad(url), service.processId(), broker.processId());
    if (wanted("history"))
        historyPage(url, service.databasePath(), false);
    if (wanted("history-postgres"))
        postgresHistoryPage();
    if (named("history-scale"))
        postgresScaleHistory();
    if (wanted("storm"))
        loginStorm(url, broker.port());
    service.terminate();
    mosquitto_lib_cleanup();
    return 0;
}
