#ifndef USERSESSION_P_H
#define USERSESSION_P_H

#include "sdkuser.h"
#include "usersession.h"

#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <list>

// The members of a room in arrival order, with an index by user id so that
// finding, overwriting and removing a member costs the same in a lecture hall
// as in a seminar. Holds each user id at most once.
class Roster
{
public:
    bool contains(const QString &userId) const;
    // The entry of userId, or null when there is none. Valid until the entry
    // is removed.
    const Sdk::User *find(const QString &userId) const;

    // Overwrites the entry with the same user id in place, or appends.
    void merge(const Sdk::User &user);
    // Overwrites the entry with the same user id in place; adds nothing.
    void replace(const Sdk::User &user);
    void remove(const QString &userId);
    void clear();
    // Room for count entries in all, so that a long member list grows the
    // index once.
    void reserve(int count);

    int size() const;
    QList<Sdk::User> toList() const;

private:
    using Entries = std::list<Sdk::User>;

    Entries m_entries;
    QHash<QString, Entries::iterator> m_index;
};

class UserSessionPrivate : public QObject
{
    Q_OBJECT

public:
    UserSessionPrivate();

    Sdk::User self;
    Roster users;
    UserSession *q = nullptr;

private Q_SLOTS:
    void onDealUserNameNotify(rtc::UserNameSetNotify respond);
    void onDealUserIn(QString roomId, rtc::GroupUserInfo userInfo);
    void onDealUserOut(QString roomId, rtc::GroupUserInfo userInfo);
    void onDealUserAbnormal(QString roomId, rtc::GroupUserInfo userInfo);
    void onDealUserUpdate(QString roomId, rtc::GroupUserInfo userInfo);
    void onDealUserList(bool result, QString error, QString roomId, std::list<rtc::GroupUserInfo> list);
    void onDealUserNumChange(QString roomId, uint num);
    void onDealDisconnect(int code, QString error);
    void onDealReconectFailed(int code, QString error);
    void onDealMqttMsg(QString topic, QByteArray msg);

private:
    static bool isCurrentRoom(const QString &roomId);
    bool isSelf(const Sdk::User &user) const;
    // Applies a member who entered: the local user's own entry starts the
    // roster afresh.
    void admit(const Sdk::User &user);
    QString ownStatusTopic() const;
    void publishUpdateRequest(const QString &roomId, const Sdk::User &user);

    friend class UserSession;
};

#endif
