#ifndef ROSTER_H
#define ROSTER_H

#include "sdkuser.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>

namespace LumoSdk {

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
    void merge(Sdk::User user);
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

} // namespace LumoSdk

#endif
