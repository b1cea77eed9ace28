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
#include <QEvent>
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
constexpr int Repeats = 3;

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

void deliver()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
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

// Microseconds per event of `events`, each delivered on its own.
template<typename Emit>
double perEventUs(const std::vector<rtc::GroupUserInfo> &events, Emit emitOne)
{
    QElapsedTimer timer;
    timer.start();
    for (const rtc::GroupUserInfo &info : events) {
        emitOne(info);
        deliver();
    }
    return timer.nsecsElapsed() / 1e3 / double(events.size());
}

// Members spread evenly over the roster of `count` members "m0".."m<count-1>".
std::vector<rtc::GroupUserInfo> spreadMembers(int count, const QString &name)
{
    std::vector<rtc::GroupUserInfo> picked;
    const int step = std::max(1, count / EventsPerKind);
    for (int i = 0; i < count && int(picked.size()) < EventsPerKind; i += step)
        picked.push_back(member(QStringLiteral("m%1").arg(i), name));
    return picked;
}

Figures measure(const QString &roomId, int count)
{
    Figures figures;
    figures.members = count;
    figures.listMs = listResponseMs(roomId, count);

    RtcSipDispatcher *dispatcher = RtcSipDispatcher::getInstance();
    std::vector<rtc::GroupUserInfo> arrivals;
    for (int i = 0; i < EventsPerKind; ++i)
        arrivals.push_back(member(QStringLiteral("late%1").arg(i), QStringLiteral("Latecomer")));
    const std::vector<rtc::GroupUserInfo> updates = spreadMembers(count, QStringLiteral("Renamed"));
    const std::vector<rtc::GroupUserInfo> departures = spreadMembers(count, QStringLiteral("Leaving"));

    figures.userInUs = perEventUs(arrivals, [&](const rtc::GroupUserInfo &info) {
        emit dispatcher->userIn(roomId, info);
    });
    figures.userUpdateUs = perEventUs(updates, [&](const rtc::GroupUserInfo &info) {
        emit dispatcher->userUpdate(roomId, info);
    });
    figures.userOutUs = perEventUs(departures, [&](const rtc::GroupUserInfo &info) {
        emit dispatcher->userOut(roomId, info);
    });
    return figures;
}

void row(const QString &figure, double value, const char *unit, const QString &baseline, const QString &ratio,
         const QString &target)
{
    std::printf("%s | %.3f | %s | %s | %s | %s\n", qPrintable(figure), value, unit, qPrintable(baseline),
                qPrintable(ratio), qPrintable(target));
}

void growthRow(const QString &figure, double value, const char *unit, double baseline, const QString &baselineName,
               const QString &target)
{
    row(figure, value, unit, QStringLiteral("%1 = %2").arg(baselineName).arg(baseline, 0, 'f', 3),
        QStringLiteral("%1x").arg(value / baseline, 0, 'f', 2), target);
}

void printFigures(const std::vector<Figures> &all)
{
    std::printf("figure | value | unit | baseline | ratio | target\n");
    const Figures &first = all.front();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Figures &f = all[i];
        const QString n = QString::number(f.members);
        if (i == 0) {
            row(QStringLiteral("member list of %1").arg(n), f.listMs, "ms", QStringLiteral("-"), QStringLiteral("-"),
                QStringLiteral("-"));
        } else {
            const Figures &previous = all[i - 1];
            const bool last = i + 1 == all.size();
            growthRow(QStringLiteral("member list of %1").arg(n), f.listMs, "ms", previous.listMs,
                      QStringLiteral("list of %1").arg(previous.members),
                      last ? QStringLiteral("<= 12x") : QStringLiteral("-"));
        }
        const bool last = i + 1 == all.size();
        const QString target = last ? QStringLiteral("<= 3x") : QStringLiteral("-");
        const QString base = QStringLiteral("at %1").arg(first.members);
        if (i == 0) {
            row(QStringLiteral("user-in per event at %1").arg(n), f.userInUs, "us", QStringLiteral("-"),
                QStringLiteral("-"), QStringLiteral("-"));
            row(QStringLiteral("user-update per event at %1").arg(n), f.userUpdateUs, "us", QStringLiteral("-"),
                QStringLiteral("-"), QStringLiteral("-"));
            row(QStringLiteral("user-out per event at %1").arg(n), f.userOutUs, "us", QStringLiteral("-"),
                QStringLiteral("-"), QStringLiteral("-"));
        } else {
            growthRow(QStringLiteral("user-in per event at %1").arg(n), f.userInUs, "us", first.userInUs, base,
                      target);
            growthRow(QStringLiteral("user-update per event at %1").arg(n), f.userUpdateUs, "us",
                      first.userUpdateUs, base, target);
            growthRow(QStringLiteral("user-out per event at %1").arg(n), f.userOutUs, "us", first.userOutUs, base,
                      target);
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

    UserSession *session = UserSession::getInstance();
    Sdk::User self(QLatin1String(SelfId), 1, QStringLiteral("Teacher"), true, true, false, false, false, false,
                   false);
    session->setUser(self);
    LoginSession::getInstance()->joinRoom(QStringLiteral("hall"), self.toJson(), QString());
    const QString roomId = LoginSession::getInstance()->roomId();

    std::printf("# bench_roster: SDK debug log off (lumo.sdk.debug=false); events on the owner thread through "
                "the bridge signals; %d events per kind; member list best of %d\n",
                EventsPerKind, Repeats);
    std::vector<Figures> all;
    for (int count : {1000, 10000, 100000})
        all.push_back(measure(roomId, count));
    printFigures(all);
    return 0;
}
