/*
 * Measures how a classroom service delivers group chats under a steady load. runLoad() first
 * brings all engines into their rooms, then sends on a fixed schedule from a few threads, and
 * finally waits for the deliveries and works out latencies. Each chat carries its sender and
 * sequence number, which lead from an arrival back to the send time in a shared table. Engine
 * callbacks record results under a mutex in their LoadMember, where the main thread waits for
 * them. Processor use is the difference of two readings of /proc around the sending.
 */
#include "loadrun.h"

#include <netengine.h>

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One engine's callbacks: its login and join, and the arrival time of every
// group chat, whose content names its sender and sequence ("3 17").
class LoadMember : public rtc::RtcMediaCallback
{
public:
    struct Arrival {
        Clock::time_point at;
        int sender;
        int index;
    };

    void onLoginCallBack(bool result, const std::string &, const rtc::LoginUserInfo &) override
    {
        settle(m_loggedIn, result);
    }
    void onJoinRoomCallBack(const std::string &, bool result, const std::string &) override
    {
        settle(m_joined, result);
    }
    void onGroupChatMsg(const std::string &, const rtc::MsgInfo &msg) override
    {
        // Taken before the lock, so that waiting for the mutex does not count as delivery time.
        const Clock::time_point at = Clock::now();
        const std::size_t space = msg.content.find(' ');
        if (space == std::string::npos)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // atoi stops at the space: "3 17" gives sender 3 and index 17.
        m_arrivals.push_back({at, std::atoi(msg.content.c_str()), std::atoi(msg.content.c_str() + space + 1)});
        m_changed.notify_all();
    }

    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for both results, whether good or bad: a failed login alone does not end the wait
        // before the 10 seconds are over.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_loggedIn && m_joined; });
        return m_loggedIn == 1 && m_joined == 1;
    }
    bool waitArrivals(std::size_t count, Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // False when the deadline passes with fewer than count arrivals; those that came are kept.
        return m_changed.wait_until(lock, deadline, [&] { return m_arrivals.size() >= count; });
    }
    std::vector<Arrival> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy, since callbacks may still append while the caller goes through the list.
        return m_arrivals;
    }

private:
    // 0: not yet; 1: succeeded; -1: failed.
    void settle(int &state, bool result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state = result ? 1 : -1;
        m_changed.notify_all();
    }

    // Guards all the fields below, which callbacks write and the main thread reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_loggedIn = 0;
    int m_joined = 0;
    std::vector<Arrival> m_arrivals;
};

// Members are destroyed in reverse order, so engine must stay declared after callbacks.
struct Member {
    LoadMember callbacks; // outlives the engine
    std::unique_ptr<rtc::RtcMediaSdk> engine;

    ~Member()
    {
        // Detaches the callbacks before the engine is torn down.
        if (engine)
            engine->setCallback(nullptr);
    }
};

// The values must be in ascending order. With 200 values, 99 percent picks index 198; the upper
// limit on the index keeps 100 percent inside the list.
double percentile(std::vector<double> &sorted, int percent)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, sorted.size() * std::size_t(percent) / 100)];
}

// Deals engines out to rooms in turn: with 4 rooms, engine 6 goes to load-room-2. Sending and
// joining both use this, so they agree on the room.
std::string roomOf(int engine, int rooms)
{
    return "load-room-" + std::to_string(engine % rooms);
}

// Creates the engines and lets them log in and join, a group at a time: a
// thousand connecting at once overflow the broker's listen queue (a backlog
// of 100), whose dropped SYNs the kernel sends again only after a second,
// and crowd the service with logins.
bool enterAll(const LoadOptions &options, int rooms, std::vector<std::unique_ptr<Member>> &members, QString *error)
{
    constexpr int EnteringAtOnce = 50;
    for (int first = 0; first < options.engines; first += EnteringAtOnce) {
        // With 120 engines the groups are 0 to 49, 50 to 99 and 100 to 119.
        const int end = std::min(options.engines, first + EnteringAtOnce);
        for (int e = first; e < end; ++e) {
            // Appended in engine order, so that the index in members is the engine number
            // everywhere below.
            members.push_back(std::make_unique<Member>());
            Member &member = *members.back();
            std::string reason;
            member.engine = rtc::net::createEngine(options.url, &reason);
            if (!member.engine) {
                *error = QString::fromStdString(reason);
                return false;
            }
            // Set before login(), so that no result can arrive unheard.
            member.engine->setCallback(&member.callbacks);
            rtc::LoginUserInfo login;
            login.userId = "load-" + std::to_string(e);
            member.engine->login(login);
            rtc::JoinRoomInfo join;
            join.roomId = roomOf(e, rooms);
            member.engine->joinRoom(join);
        }
        // Waits only after the whole group has been started, so its logins run side by side; the
        // next group begins when all of this one are in.
        for (int e = first; e < end; ++e) {
            if (!members[std::size_t(e)]->callbacks.waitEntered()) {
                *error = QStringLiteral("engine %1 did not log in and join").arg(e);
                return false;
            }
        }
    }
    return true;
}

} // namespace

LoadResult runLoad(const LoadOptions &options)
{
    LoadResult result;
    const int engines = options.engines;
    // At least one room, and never more rooms than engines, so no room is empty.
    const int rooms = std::max(1, std::min(options.rooms, engines));
    // The defaults give 1000 * 3 / 20 = 150 chats for each engine. The division rounds down, so
    // the total may fall short of rate * seconds, but each engine sends at least one. Engines and
    // rate are both used as divisors and must be above zero.
    const int perEngine = std::max(1, options.rate * options.seconds / engines);
    std::vector<std::unique_ptr<Member>> members;
    const auto entering = Clock::now();
    if (!enterAll(options, rooms, members, &result.error))
        return result;
    result.enterSeconds = std::chrono::duration<double>(Clock::now() - entering).count();
    // The members' arrivals in their rooms have been delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<std::vector<Clock::time_point>> sentAt;
    // Sized in full beforehand: each sending thread writes only its own engines' elements, so the
    // table needs no lock as long as it never grows.
    sentAt.assign(std::size_t(engines), std::vector<Clock::time_point>(std::size_t(perEngine)));
    const double serviceBefore = processCpuSeconds(options.servicePid);
    const double brokerBefore = processCpuSeconds(options.brokerPid);
    // Slightly ahead, to let the threads come up before the first send is due.
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    // The time between two chats of one engine: 20 engines at 1000 chats per second give 20 ms,
    // and engine 5 sends first 5 ms after the start.
    const auto interval = std::chrono::nanoseconds(std::int64_t(1e9) * engines / options.rate);
    // A few threads send for all engines, each for every SendThreads-th
    // engine, so that each engine is called from one thread; engine e sends
    // at start + interval * (e / engines + i), which spreads the engines
    // over the interval and keeps every thread's schedule in time order.
    constexpr int SendThreads = 4;
    std::vector<std::thread> senders;
    for (int t = 0; t < std::min(SendThreads, engines); ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perEngine; ++i) {
                for (int e = t; e < engines; e += SendThreads) {
                    // The times are absolute, so delays do not add up: a thread that is late sends
                    // at once until it has caught up with its schedule.
                    std::this_thread::sleep_until(start + interval * e / engines + interval * i);
                    std::string id;
                    // Noted before the call, so the latency includes the time spent in
                    // sendGroupChatMsg().
                    sentAt[std::size_t(e)][std::size_t(i)] = Clock::now();
                    members[std::size_t(e)]->engine->sendGroupChatMsg(roomOf(e, rooms), rtc::CHAT_TYPE_TEXT,
                                                                      std::to_string(e) + " " + std::to_string(i),
                                                                      rtc::MSG_GROUP_SAVE_ALWAYS, id, false);
                }
            }
        });
    }
    // After the joins no thread writes sentAt any more, and the main thread may read it without a
    // lock.
    for (std::thread &sender : senders)
        sender.join();
    // The time really taken, including any lag behind the schedule, so the processor shares below
    // stay right when sending overruns.
    const double sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto percentOfCore = [sendSeconds](double before, long long pid) {
        const double after = processCpuSeconds(pid);
        // 1.5 s of processor time over 3 s of sending is 50 percent. When either reading is
        // unknown the result is -1.
        return before >= 0 && after >= 0 ? (after - before) * 100 / sendSeconds : -1.0;
    };
    result.serviceCpuPercent = percentOfCore(serviceBefore, options.servicePid);
    result.brokerCpuPercent = percentOfCore(brokerBefore, options.brokerPid);
    result.sent = std::size_t(engines) * std::size_t(perEngine);

    std::vector<double> latencies;
    // One deadline for all engines together, so the whole wait is at most 30 s rather than 30 s
    // for each engine.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int e = 0; e < engines; ++e) {
        // The first engines % rooms rooms hold one engine more: 10 engines in 4 rooms make rooms
        // of 3, 3, 2 and 2.
        const int inRoom = engines / rooms + (e % rooms < engines % rooms ? 1 : 0);
        // A sender is not counted as a receiver of its own chats: in a room of 5 with 150 chats
        // each, a member expects 600.
        const std::size_t expected = std::size_t(perEngine) * std::size_t(inRoom - 1);
        result.expected += expected;
        members[std::size_t(e)]->callbacks.waitArrivals(expected, deadline);
        for (const LoadMember::Arrival &arrival : members[std::size_t(e)]->callbacks.arrivals()) {
            // Numbers outside this run would index beyond sentAt.
            if (arrival.sender < 0 || arrival.sender >= engines || arrival.index < 0 || arrival.index >= perEngine)
                continue;
            const Clock::time_point sent = sentAt[std::size_t(arrival.sender)][std::size_t(arrival.index)];
            latencies.push_back(std::chrono::duration<double, std::milli>(arrival.at - sent).count());
        }
    }
    result.delivered = latencies.size();
    std::sort(latencies.begin(), latencies.end());
    result.p50Ms = percentile(latencies, 50);
    result.p99Ms = percentile(latencies, 99);
    // Must match exactly, so surplus deliveries fail the run just as lost ones do.
    result.ok = result.delivered == result.expected;
    if (!result.ok)
        result.error = QStringLiteral("%1 of %2 deliveries arrived").arg(result.delivered).arg(result.expected);
    return result;
}

double processCpuSeconds(long long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command name in parentheses: the state is field 3, utime
    // field 14 and stime field 15.
    const QByteArray text = stat.readAll();
    // The command name may itself hold spaces and parentheses, so the split begins after the last
    // ")" and its space. Index 0 is then field 3, which puts utime at index 11 and stime at 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The fields count clock ticks: 250 ticks at 100 per second are 2.5 s.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

bool isLoopbackBrokerAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // port() is -1 when the URL names none, so an explicit port is required.
    if (!url.isValid() || url.scheme() != QLatin1String("mqtt") || url.port() <= 0)
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // Parses numeric addresses only and looks up no names, so a host name other than localhost is
    // refused even if it resolves to this machine.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
