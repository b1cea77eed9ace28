// Cost of the live roster as the room grows from a seminar to a lecture hall:
// one member-list response of N new members, and the cost of one user-in,
// user-update and user-out event on a roster of N members. The events take
// the real route on the owner thread: a bridge signal, its queued delivery,
// the conversion of the member's record and the roster change.

#include "loginsession.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

const char *const SelfId = "bench-teacher";
constexpr int EventsPerKind = 2000;
constexpr int Repeats = 5;

struct Figures {
    int members = 0;
    double listMs = 0;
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
    emit RtcSipDispatcher::getInstance()->userIn(roomId, member(QLatin1String(SelfId), QStringLiteral("Teacher")));
    deliver();
}

double listResponseMs(const QString &roomId, int count)
{
    double best = -1;
    for (int run = 0; run < Repeats; ++run) {
        resetRoster(roomId);
        const std::list<rtc::GroupUserInfo> list = members(count, QStringLiteral("m"));
        QElapsedTimer timer;
        timer.start();
        emit RtcSipDispatcher::getInstance()->userList(true, QString(), roomId, list);
        deliver();
        const double ms = timer.nsecsElapsed() / 1e6;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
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
                   void (RtcSipDispatcher::*signal)(QString, rtc::GroupUserInfo), const QString &roomId)
{
    RtcSipDispatcher *dispatcher = RtcSipDispatcher::getInstance();
    QElapsedTimer timer;
    timer.start();
    for (const rtc::GroupUserInfo &info : events) {
        emit(dispatcher->*signal)(roomId, info);
        deliver();
    }
    return timer.nsecsElapsed() / 1e3 / double(events.size());
}

void keepBest(double &best, double value)
{
    best = best == 0 ? value : std::min(best, value);
}

// One round of arrivals, updates and departures on the full roster; the
// roster is restored afterwards, untimed, so that every round sees N members.
void eventRound(const QString &roomId, int count, int round, Figures &best)
{
    std::vector<rtc::GroupUserInfo> arrivals;
    for (int i = 0; i < EventsPerKind; ++i)
        arrivals.push_back(member(QStringLiteral("late%1-%2").arg(round).arg(i), QStringLiteral("Latecomer")));
    const std::vector<rtc::GroupUserInfo> updates = spreadMembers(count, round, QStringLiteral("Renamed"));
    const std::vector<rtc::GroupUserInfo> departures = spreadMembers(count, round + 1, QStringLiteral("Leaving"));

    keepBest(best.userInUs, deliverEach(arrivals, &RtcSipDispatcher::userIn, roomId));
    keepBest(best.userUpdateUs, deliverEach(updates, &RtcSipDispatcher::userUpdate, roomId));
    keepBest(best.userOutUs, deliverEach(departures, &RtcSipDispatcher::userOut, roomId));

    deliverEach(arrivals, &RtcSipDispatcher::userOut, roomId);
    deliverEach(departures, &RtcSipDispatcher::userIn, roomId);
}

Figures measure(const QString &roomId, int count)
{
    Figures figures;
    figures.members = count;
    figures.listMs = listResponseMs(roomId, count);
    for (int round = 0; round < Repeats; ++round)
        eventRound(roomId, count, round, figures);
    return figures;
}

// One line of the table; a baseline of 0 means that the row has none.
void row(const QString &figure, double value, const char *unit, const QString &baselineName, double baseline,
         const char *target)
{
    if (baseline <= 0) {
        std::printf("%s | %.3f | %s | - | - | %s\n", qPrintable(figure), value, unit, target);
        return;
    }
    std::printf("%s | %.3f | %s | %s = %.3f | %.2fx | %s\n", qPrintable(figure), value, unit,
                qPrintable(baselineName), baseline, value / baseline, target);
}

// The list grows against the size before it, the per-event costs against the
// smallest roster.
void printFigures(const std::vector<Figures> &all)
{
    struct Event {
        const char *name;
        double Figures::*cost;
    };
    const Event events[] = {{"user-in", &Figures::userInUs},
                            {"user-update", &Figures::userUpdateUs},
                            {"user-out", &Figures::userOutUs}};
    const Figures &first = all.front();

    std::printf("figure | value | unit | baseline | ratio | target\n");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Figures &f = all[i];
        const bool last = i + 1 == all.size();
        const double previousList = i == 0 ? 0 : all[i - 1].listMs;
        const QString previousName = i == 0 ? QString() : QStringLiteral("list of %1").arg(all[i - 1].members);
        row(QStringLiteral("member list of %1").arg(f.members), f.listMs, "ms", previousName, previousList,
            last ? "<= 12x" : "-");
        for (const Event &event : events) {
            row(QStringLiteral("%1 per event at %2").arg(QLatin1String(event.name)).arg(f.members), f.*event.cost,
                "us", QStringLiteral("at %1").arg(first.members), i == 0 ? 0 : first.*event.cost,
                last ? "<= 3x" : "-");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false"));

    SdkSession::initSdk(QStringLiteral("bench"), 0);
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    rtc::loopback::setCallLogEnabled(false);

    Sdk::User self(QLatin1String(SelfId), 1, QStringLiteral("Teacher"), true, true, false, false, false, false,
                   false);
    UserSession::getInstance()->setUser(self);
    LoginSession::getInstance()->joinRoom(QStringLiteral("hall"), self.toJson(), QString());
    const QString roomId = LoginSession::getInstance()->roomId();

    std::printf("# bench_roster: SDK debug log off (lumo.sdk.debug=false); events on the owner thread through "
                "the bridge signals; %d events per kind; best of %d rounds\n",
                EventsPerKind, Repeats);
    std::vector<Figures> all;
    for (int count : {1000, 10000, 100000})
        all.push_back(measure(roomId, count));
    printFigures(all);
    return 0;
}
