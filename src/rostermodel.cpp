/*
 * Shows the session's user list as a flat Qt list model. RosterModelPrivate starts with a copy of
 * that list, and the connections made in the constructor pass the session's signals to handlers
 * that bring the copy up to date. Records are read from the session, not taken from the signal, so
 * a row gets what the session holds at that moment. Every change of row count or order happens
 * between the matching begin and end calls, and updateRow() announces changed fields through
 * dataChanged.
 */
#include "rostermodel.h"
#include "rostermodel_p.h"

#include "usersession.h"

#include <QSet>

namespace LumoSdk {

namespace {

// The roles compared when a record changes; the whole record counts as
// changed with any of them.
const int fieldRoles[] = {
    RosterModel::UserNameRole,   RosterModel::RoleCodeRole,        RosterModel::CameraRole,
    RosterModel::MicrophoneRole, RosterModel::CameraMutedRole,     RosterModel::MicrophoneMutedRole,
    RosterModel::HandRole,       RosterModel::StageRole,           RosterModel::PrivilegeRole,
    RosterModel::HeadImageRole,  RosterModel::LoginIdRole,
};

// A role change from 2 to 1 gives RoleCodeRole, MasterRole and UserRecordRole; one from 2 to 3
// gives the same three, though MasterRole stays false. UserIdRole is not compared, as rows are
// matched by user id.
QVector<int> changedRoles(const Sdk::User &before, const Sdk::User &after)
{
    QVector<int> roles;
    for (int role : fieldRoles) {
        if (RosterModelPrivate::value(before, role) != RosterModelPrivate::value(after, role))
            roles.append(role);
    }
    if (roles.contains(RosterModel::UserNameRole))
        roles.append(Qt::DisplayRole);
    if (roles.contains(RosterModel::RoleCodeRole))
        roles.append(RosterModel::MasterRole);
    if (!roles.isEmpty())
        roles.append(RosterModel::UserRecordRole);
    return roles;
}

bool isLocalUser(const Sdk::User &user)
{
    const QString selfId = UserSession::getInstance()->self().userId();
    // An empty own id matches nobody, not even a user whose id is empty.
    return !selfId.isEmpty() && selfId == user.userId();
}

} // namespace

RosterModelPrivate::RosterModelPrivate(RosterModel *q)
    : q_ptr(q)
    , rows(UserSession::getInstance()->getUserList())
{
}

// Static, so that changedRoles() can also apply it to a record that is not yet in a row.
QVariant RosterModelPrivate::value(const Sdk::User &user, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case RosterModel::UserNameRole:
        return user.userName();
    case RosterModel::UserIdRole:
        return user.userId();
    case RosterModel::RoleCodeRole:
        return user.role();
    case RosterModel::MasterRole:
        return user.role() == 1;
    case RosterModel::CameraRole:
        return user.video();
    case RosterModel::MicrophoneRole:
        return user.audio();
    case RosterModel::CameraMutedRole:
        return user.videoMute();
    case RosterModel::MicrophoneMutedRole:
        return user.audioMute();
    case RosterModel::HandRole:
        return user.hand();
    case RosterModel::StageRole:
        return user.stage();
    case RosterModel::PrivilegeRole:
        return user.privilege();
    case RosterModel::HeadImageRole:
        return user.headImg();
    case RosterModel::LoginIdRole:
        return user.loginId();
    case RosterModel::UserRecordRole:
        return QVariant::fromValue(user);
    default:
        return QVariant();
    }
}

void RosterModelPrivate::onUserIn(const Sdk::User &user)
{
    // The local user entering a room has cleared the roster first.
    if (isLocalUser(user)) {
        syncAll();
        return;
    }
    // A user whom the session does not hold gets no row; one who already has a row is updated, so
    // a repeated signal adds no second row.
    UserSession *session = UserSession::getInstance();
    if (!session->contains(user.userId()))
        return;
    const Sdk::User entry = session->getUserById(user.userId());
    const int row = rowOf(user.userId());
    if (row < 0)
        insertRow(rows.size(), entry);
    else
        updateRow(row, entry);
}

void RosterModelPrivate::onUserGone(const Sdk::User &user)
{
    // A departure of another login of a user leaves the user in the roster.
    if (UserSession::getInstance()->contains(user.userId()))
        return;
    const int row = rowOf(user.userId());
    if (row >= 0)
        removeRow(row);
}

void RosterModelPrivate::onUserUpdate(const Sdk::User &user)
{
    const int row = rowOf(user.userId());
    if (row >= 0)
        updateRow(row, UserSession::getInstance()->getUserById(user.userId()));
}

void RosterModelPrivate::syncAll()
{
    RosterModel *q = q_func();
    const QList<Sdk::User> live = UserSession::getInstance()->getUserList();
    QSet<QString> liveIds;
    liveIds.reserve(live.size());
    for (const Sdk::User &user : live)
        liveIds.insert(user.userId());

    // Gone users, as ranges of adjacent rows from the end.
    for (int last = rows.size() - 1; last >= 0; --last) {
        if (liveIds.contains(rows.at(last).userId()))
            continue;
        // With rows A B C D and only A and D live, last stops at C, first goes back to B, and rows
        // 1 to 2 go in one step. Working from the end leaves the lower row numbers valid.
        int first = last;
        while (first > 0 && !liveIds.contains(rows.at(first - 1).userId()))
            --first;
        q->beginRemoveRows(QModelIndex(), first, last);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        q->endRemoveRows();
        last = first;
    }

    // The rows left are in the roster's order; new users go in at their
    // places, runs of them at once.
    QSet<QString> rowIds;
    rowIds.reserve(rows.size());
    for (const Sdk::User &user : qAsConst(rows))
        rowIds.insert(user.userId());
    // Before each step rows 0 to i - 1 already match live, so a known user's row is i or greater,
    // and moves only go towards the front.
    for (int i = 0; i < live.size(); ++i) {
        if (rowIds.contains(live.at(i).userId())) {
            const int row = rowOf(live.at(i).userId());
            if (row != i) {
                // For a move towards the front, beginMoveRows() and QList::move() take the same
                // target: with rows A B C and C first in live, row 2 moves to 0 and gives C A B.
                q->beginMoveRows(QModelIndex(), row, row, QModelIndex(), i);
                rows.move(row, i);
                q->endMoveRows();
            }
            updateRow(i, live.at(i));
            continue;
        }
        // With rows A B and live A X Y B, i is 1 and end stops at 3, so X and Y go in as rows 1 to
        // 2, and the loop resumes at B.
        int end = i + 1;
        while (end < live.size() && !rowIds.contains(live.at(end).userId()))
            ++end;
        q->beginInsertRows(QModelIndex(), i, end - 1);
        for (int j = i; j < end; ++j)
            rows.insert(j, live.at(j));
        q->endInsertRows();
        i = end - 1;
    }
}

int RosterModelPrivate::rowOf(const QString &userId) const
{
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).userId() == userId)
            return row;
    }
    return -1;
}

void RosterModelPrivate::insertRow(int row, const Sdk::User &user)
{
    RosterModel *q = q_func();
    q->beginInsertRows(QModelIndex(), row, row);
    rows.insert(row, user);
    q->endInsertRows();
}

void RosterModelPrivate::removeRow(int row)
{
    RosterModel *q = q_func();
    q->beginRemoveRows(QModelIndex(), row, row);
    rows.removeAt(row);
    q->endRemoveRows();
}

void RosterModelPrivate::updateRow(int row, const Sdk::User &user)
{
    const QVector<int> roles = changedRoles(rows.at(row), user);
    // Stored before the signal, since views read the new values through data() while it runs, and
    // stored even if no compared field differs.
    rows[row] = user;
    // dataChanged with an empty role list would mean that every role may have changed.
    if (roles.isEmpty())
        return;
    RosterModel *q = q_func();
    const QModelIndex index = q->index(row);
    Q_EMIT q->dataChanged(index, index, roles);
}

RosterModel::RosterModel(QObject *parent)
    : QAbstractListModel(parent)
    , d_ptr(new RosterModelPrivate(this))
{
    RosterModelPrivate *d = d_ptr.get();
    UserSession *session = UserSession::getInstance();
    // With this as the context, each connection ends with the model whose d the lambda holds.
    connect(session, &UserSession::userIn, this, [d](const Sdk::User &user) { d->onUserIn(user); });
    connect(session, &UserSession::userOut, this, [d](const Sdk::User &user) { d->onUserGone(user); });
    connect(session, &UserSession::userAbnormal, this, [d](const Sdk::User &user) { d->onUserGone(user); });
    connect(session, &UserSession::userUpdate, this, [d](const Sdk::User &user) { d->onUserUpdate(user); });
    connect(session, &UserSession::userList, this, [d] { d->syncAll(); });
}

RosterModel::~RosterModel() = default;

int RosterModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const RosterModel);
    // A list row has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : d->rows.size();
}

QVariant RosterModel::data(const QModelIndex &index, int role) const
{
    Q_D(const RosterModel);
    // Turns away indexes of another model or past the last row, as rows.at() needs a row in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return RosterModelPrivate::value(d->rows.at(index.row()), role);
}

QHash<int, QByteArray> RosterModel::roleNames() const
{
    return {
        {Qt::DisplayRole, "display"},
        {UserIdRole, "userId"},
        {UserNameRole, "userName"},
        {RoleCodeRole, "role"},
        {MasterRole, "master"},
        {CameraRole, "camera"},
        {MicrophoneRole, "microphone"},
        {CameraMutedRole, "cameraMuted"},
        {MicrophoneMutedRole, "microphoneMuted"},
        {HandRole, "hand"},
        {StageRole, "stage"},
        {PrivilegeRole, "privilege"},
        {HeadImageRole, "headImg"},
        {LoginIdRole, "loginId"},
        {UserRecordRole, "user"},
    };
}

int RosterModel::rowOf(const QString &userId) const
{
    Q_D(const RosterModel);
    return d->rowOf(userId);
}

} // namespace LumoSdk
