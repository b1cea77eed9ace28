#ifndef ROSTERMODEL_P_H
#define ROSTERMODEL_P_H

#include "rostermodel.h"
#include "sdkuser.h"

#include <QList>
#include <QVector>

namespace LumoSdk {

// The rows of RosterModel: a copy of the roster that is brought level with
// UserSession's after each of its signals, one row operation at a time.
class RosterModelPrivate
{
    LUMO_DECLARE_PUBLIC(LumoSdk::RosterModel)

public:
    explicit RosterModelPrivate(RosterModel *q);

    static QVariant value(const Sdk::User &user, int role);

    // Follows the single-user signals, which name the user they are about.
    void onUserIn(const Sdk::User &user);
    void onUserGone(const Sdk::User &user);
    void onUserUpdate(const Sdk::User &user);
    // Brings every row level with the roster: removes the users it no longer
    // holds, inserts the new ones at their places, updates the changed ones.
    void syncAll();

    int rowOf(const QString &userId) const;

    RosterModel *const q_ptr;
    QList<Sdk::User> rows;

private:
    void insertRow(int row, const Sdk::User &user);
    void removeRow(int row);
    void updateRow(int row, const Sdk::User &user);
};

} // namespace LumoSdk

#endif
