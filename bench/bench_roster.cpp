// Cost of the live roster as the room grows from a seminar to a lecture hall:
// one member-list response of N new members, and the cost of one user-in,
// user-update and user-out event on a roster of N members. The events take
// the real route on the owner thread: a bridge signal, its queued delivery,
// the conversion of the member's record and the roster change.
//
// Every round measures every size, so that the sizes compared are paired
// rounds; the largest list is also paired with its floor, parsing the same
// members' JSON texts alone. A ratio is the median of the paired ratios.

#include "benchlogging.h"
#include "loginsession.h"
#include "pairedrounds.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <list>
#include <string>
#include <vector>

namespace {

const char *const SelfId = "bench-teacher";
constexpr int EventsPerKind = 2000;
constexpr int Repeats = 5;

const int Sizes[] = {1000, 10000, 100000};
constexpr int SizeCount = int(sizeof Sizes / sizeof Sizes[0]);

// Costs of one round at one size.
struct Round {
    double listMs = 0;
    double floorMs = 0; // measured for the largest size only
    double userInUs = 0;
    double userUpdateUs = 0;
    double userOutUs = 0;
};

rtc::GroupUserInfo member(const QString &userId, const QString &name)
{
    Sdk::User user(userId, 0, name, true, true, false, false, false, false, false);
    rtc::GroupUserInfo info;
    info.userId = userId.toStdString();
    info.loginId = "login-" + info.userId;
    info.extInfo = user.toJson().toStdString();
    return info;
}

std::list<rtc::GroupUserInfo> members(int count, const QString &prefix)
{
    std::list<rtc::GroupUserInfo> list;
    for (int i = 0; i < count; ++i)
        list.push_back(member(prefix + QString::number(i), QStringLiteral("Student %1").arg(i)));
    return list;
}

// Without a receiver and an event type, so that the thread's queue of
// posted events is also compacted; a filtered call leaves the delivered
// entries behind and makes every later call slower.
void deliver()
{
    QCoreApplication::sendPostedEvents();
}

// The local user's own user-in starts the roster afresh with one entry.
void resetRoster(const QString &roomId)
{
    Q_EMIT LumoSdk::RtcSipDispatcher::getInstance()->userIn(roomId, member(QLatin1String(SelfId), QStringLiteral("Teacher")));
    deliver();
}

double listResponseMs(const QString &roomId, const std::list<rtc::GroupUserInfo> &list)
{
    resetRoster(roomId);
    QElapsedTimer timer;
    timer.start();
    Q_EMIT LumoSdk::RtcSipDispatcher::getInstance()->userList(true, QString(), roomId, list);
    deliver();
    return timer.nsecsElapsed() / 1e6;
}

// The least a member list costs: each member's JSON text parsed once.
double parseFloorMs(const std::list<rtc::GroupUserInfo> &list, int *sink)
{
    QElapsedTimer timer;
    timer.start();
    for (const rtc::GroupUserInfo &info : list)
        *sink += QJsonDocument::fromJson(QByteArray::fromStdString(info.extInfo)).object().size();
    return timer.nsecsElapsed() / 1e6;
}

// Members spread evenly over the roster of `count` members "m0".."m<count-1>",
// starting at `offset`.
std::vector<rtc::GroupUserInfo> spreadMembers(int count, int offset, const QString &name)
{
    std::vector<rtc::GroupUserInfo> picked;
    const int step = std::max(1, count / EventsPerKind);
    for (int i = offset % step; i < count && int(picked.size()) < EventsPerKind; i += step)
        picked.push_back(member(QStringLiteral("m%1").arg(i), name));
    return picked;
}

// Delivers each event on its own, as the engine would; returns the
// microseconds per event.
double deliverEach(const std::vector<rtc::GroupUserInfo> &events,
                   void (LumoSdk::RtcSipDispatcher::*signal)(QString, rtc::GroupUserInfo), const QString &roomId)
{
    LumoSdk::RtcSipDispatcher *dispatcher = LumoSdk::RtcSipDispatcher::getInstance();
    QElapsedTimer timer;
    timer.start();
    for (const rtc::GroupUserInfo &info : events) {
        Q_EMIT(dispatcher->*signal)(roomId, info);
        deliver();
    }
    return timer.nsecsElapsed() / 1e3 / double(events.size());
}

// One round of arrivals, updates and departures on the full roster; the
// roster is restored afterwards, untimed, so that every round sees N members.
void eventRound(const QString &roomId, int count, int round, Round &costs)
{
    std::vector<rtc::GroupUserInfo> arrivals;
    for (int i = 0; i < EventsPerKind; ++i)
        arrivals.push_back(member(QStringLiteral("late%1-%2").arg(round).arg(i), QStringLiteral("Latecomer")));
    const std::vector<rtc::GroupUserInfo> updates = spreadMembers(count, round, QStringLiteral("Renamed"));
    const std::vector<rtc::GroupUserInfo> departures = spreadMembers(count, round + 1, QStringLiteral("Leaving"));

    costs.userInUs = deliverEach(arrivals, &LumoSdk::RtcSipDispatcher::userIn, roomId);
    costs.userUpdateUs = deliverEach(updates, &LumoSdk::RtcSipDispatcher::userUpdate, roomId);
    costs.userOutUs = deliverEach(departures, &LumoSdk::RtcSipDispatcher::userOut, roomId);

    deliverEach(arrivals, &LumoSdk::RtcSipDispatcher::userOut, roomId);
    deliverEach(departures, &LumoSdk::RtcSipDispatcher::userIn, roomId);
}

Round measure(const QString &roomId, int count, int round, bool withFloor, int *sink)
{
    const std::list<rtc::GroupUserInfo> list = members(count, QStringLiteral("m"));
    Round costs;
    costs.listMs = listResponseMs(roomId, list);
    if (withFloor)
        costs.floorMs = parseFloorMs(list, sink);
    eventRound(roomId, count, round, costs);
    return costs;
}

std::vector<double> column(const std::vector<Round> &rounds, double Round::*cost)
{
    std::vector<double> values;
    for (const Round &round : rounds)
        values.push_back(round.*cost);
    return values;
}

void row(const QString &figure, double value, const char *unit, const QString &baseline, const QString &ratio,
         const char *target)
{
    std::printf("%s | %.3f | %s | %s | %s | %s\n", qPrintable(figure), value, unit, qPrintable(baseline),
                qPrintable(ratio), target);
}

void pairedRow(const QString &figure, const char *unit, const QString &baselineName, const PairedFigures &figures,
               const char *target)
{
    row(figure, figures.medianA, unit, QStringLiteral("%1 = %2").arg(baselineName).arg(figures.medianB, 0, 'f', 3),
        figures.ratioCell(), target);
}

std::vector<double> perMemberUs(const std::vector<double> &listMs, int members)
{
    std::vector<double> costs;
    for (double ms : listMs)
        costs.push_back(ms * 1e3 / members);
    return costs;
}

// The list's cost per member against the size before it, the per-event
// costs against the smallest roster, the largest list against its parse
// floor.
void printFigures(const std::vector<Round> (&all)[SizeCount])
{
    struct Event {
        const char *name;
        double Round::*cost;
    };
    const Event events[] = {{"user-in", &Round::userInUs},
                            {"user-update", &Round::userUpdateUs},
                            {"user-out", &Round::userOutUs}};

    std::printf("figure | value | unit | baseline | ratio | target\n");
    for (int i = 0; i < SizeCount; ++i) {
        const bool last = i + 1 == SizeCount;
        const QString list = QStringLiteral("member list of %1").arg(Sizes[i]);
        const std::vector<double> listMs = column(all[i], &Round::listMs);
        row(list, medianOf(listMs), "ms", QStringLiteral("-"), QStringLiteral("-"), "-");
        if (i > 0) {
            // Per member, so that the ratio is 1 for a list that costs the
            // same for each member however long it is.
            const std::vector<double> perMember = perMemberUs(listMs, Sizes[i]);
            pairedRow(QStringLiteral("member list at %1 per member").arg(Sizes[i]), "us",
                      QStringLiteral("at %1 per member").arg(Sizes[i - 1]),
                      pairedFigures(perMember, perMemberUs(column(all[i - 1], &Round::listMs), Sizes[i - 1])),
                      last ? "<= 1.3x" : "-");
        }
        if (last) {
            pairedRow(QStringLiteral("member list of %1 against parsing its JSON texts").arg(Sizes[i]), "ms",
                      QStringLiteral("parse floor"), pairedFigures(listMs, column(all[i], &Round::floorMs)),
                      "<= 1.1x");
        }
        for (const Event &event : events) {
            const QString figure = QStringLiteral("%1 per event at %2").arg(QLatin1String(event.name)).arg(Sizes[i]);
            const std::vector<double> costs = column(all[i], event.cost);
            if (i == 0) {
                row(figure, medianOf(costs), "us", QStringLiteral("-"), QStringLiteral("-"), "-");
                continue;
            }
            pairedRow(figure, "us", QStringLiteral("at %1").arg(Sizes[0]),
                      pairedFigures(costs, column(all[0], event.cost)), last ? "<= 3x" : "-");
        }
    }
}

} // namespace

// Freed memory stays with the process, so that a list's cost is its own
// work and not the page faults of memory that glibc gave back to the
// system after the round before.
void keepFreedMemory()
{
#ifdef __GLIBC__
    constexpr int Large = 1 << 30;
    mallopt(M_TRIM_THRESHOLD, Large);
    mallopt(M_MMAP_THRESHOLD, Large);
#endif
}

int main(int argc, char **argv)
{
    keepFreedMemory();
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();

    SdkSession::initSdk(QStringLiteral("bench"), 0);
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    rtc::loopback::setCallLogEnabled(false);

    Sdk::User self(QLatin1String(SelfId), 1, QStringLiteral("Teacher"), true, true, false, false, false, false,
                   false);
    UserSession::getInstance()->setUser(self);
    LoginSession::getInstance()->joinRoom(QStringLiteral("hall"), self.toJson(), QString());
    const QString roomId = LoginSession::getInstance()->roomId();

    std::printf("# " SDK_DEBUG_LOG_OFF "; events on the owner thread through "
                "the bridge signals; %d events per kind; %d rounds, each over every size; medians and median of "
                "the paired ratios [range]\n",
                EventsPerKind, Repeats);
    std::vector<Round> all[SizeCount];
    int sink = 0;
    // Warm-up of the allocator and the caches: the first shrink of a large
    // roster makes the next small list several times slower, once.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        for (int i = 0; i < SizeCount; ++i)
            measure(roomId, Sizes[i], Repeats + warmUp, true, &sink);
    }
    for (int round = 0; round < Repeats; ++round) {
        for (int i = 0; i < SizeCount; ++i)
            all[i].push_back(measure(roomId, Sizes[i], round, i + 1 == SizeCount, &sink));
    }
    printFigures(all);
    if (sink == 0)
        std::printf("# (empty results)\n");
    return 0;
}
