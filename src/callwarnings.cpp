/*
 * Logs mistakes in calls without ever stopping them. One set of joined ids is shared state:
 * noteJoined and noteLeft keep it current, and warnIfNotJoined reads it beside the session's
 * current room id. Three of the checks hold a static flag that limits them to one warning per
 * process, while the empty-value and user-record checks log on every bad call.
 */
#include "callwarnings.h"

#include "loginsession.h"
#include "lumolog.h"
#include "sdkuser.h"
#include "usersession.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <atomic>

namespace LumoSdk {

namespace {

// Built on first use and not locked, so the functions that touch it have to stay on one thread.
QSet<QString> &joinedIds()
{
    static QSet<QString> ids;
    return ids;
}

} // namespace

bool warnIfEmpty(const char *call, const char *argument, const QString &value)
{
    if (!value.isEmpty())
        return false;
    qCWarning(lcLumo).nospace().noquote() << call << ": the " << argument
                                          << " is empty and names no one; the service refuses the call";
    return true;
}

void noteJoined(const QString &id)
{
    joinedIds().insert(id);
}

void noteLeft(const QString &id)
{
    joinedIds().remove(id);
}

void warnIfNotJoined(const char *call, const QString &groupId)
{
    // The flag covers only the not-joined warning. warnIfEmpty is evaluated first, so an empty id
    // is logged each time, even after warned is set.
    static bool warned = false;
    if (warnIfEmpty(call, "room or group id", groupId) || warned)
        return;
    const QString roomId = LoginSession::getInstance()->roomId();
    if (groupId == roomId || joinedIds().contains(groupId))
        return;
    warned = true;
    qCWarning(lcLumo).nospace() << call << ": " << groupId << " is neither the current room "
                                << roomId << " (LoginSession::roomId(), the id given to joinRoom with \"_video\")"
                                << " nor a joined chat group: nobody in the room receives it";
}

void warnIfSelfUnset(const char *call, const QString &loginUserId)
{
    static bool warned = false;
    const QString selfId = UserSession::getInstance()->self().userId();
    // A mismatch counts only when both ids are known: self "u1" with login "" passes, self "u1"
    // with login "u2" warns, and an empty self warns whatever the login id is.
    if (warned || (!selfId.isEmpty() && (loginUserId.isEmpty() || selfId == loginUserId)))
        return;
    warned = true;
    qCWarning(lcLumo).nospace() << call << ": UserSession::self() holds " << selfId << ", not the logged-in user "
                                << loginUserId << "; call UserSession::setUser() with the logged-in user's record"
                                << " first, or the device's roster, chat and RPCs for this user never arrive";
}

void warnIfNotUserRecord(const char *call, const QString &userJson)
{
    // Judged by the parsed id alone; the other fields of the record are not looked at.
    if (!Sdk::User::fromJson(userJson).userId().isEmpty())
        return;
    qCWarning(lcLumo).nospace() << call << ": the user " << userJson
                                << " is not a user record's JSON text (Sdk::User::toJson()) with a user id";
}

void warnIfNoEventLoop(const char *session)
{
    // Atomic, unlike the plain flags above, because sessions may be first used on several threads
    // at once; exchange lets just one of them log. It stands last in the condition so that a call
    // with nothing to report does not use up the warning.
    static std::atomic<bool> warned{false};
    // Before the application object exists no thread has its dispatcher
    // yet, and a session made then on the main thread works once it does.
    if (!QCoreApplication::instance() || QThread::currentThread()->eventDispatcher() || warned.exchange(true))
        return;
    qCWarning(lcLumo).nospace() << session << " was first used on a thread without a Qt event loop "
                                << QThread::currentThread()
                                << ": its signals are delivered on that thread and never arrive; use the sessions "
                                << "on the thread that runs the application's event loop";
}

} // namespace LumoSdk
