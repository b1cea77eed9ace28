/*
 * Turns a one-column roster into a six-column table without copying it. Rows keep their numbers in
 * both directions, so mapping drops the column on the way to the source and gives the first column
 * on the way back. data() maps the cell to its source row, lets text() word the visible columns
 * from the user's record and the session, and passes roles it has no answer of its own for on to
 * the source. As no cell is cached, a changed record only has to be announced for the whole row.
 */
#include "rostertable.h"

#include <rostermodel.h>
#include <sdkuser.h>
#include <usersession.h>

#include <QFont>

using LumoSdk::RosterModel;

namespace {

// The switch has no default, so a compiler can warn when a state is added. An unlisted value reads
// "none".
QString cameraText(UserSession::CameraState state)
{
    switch (state) {
    case UserSession::CameraOn:
        return RosterTable::tr("on");
    case UserSession::CameraOff:
        return RosterTable::tr("off");
    case UserSession::CameraMuted:
        return RosterTable::tr("muted");
    case UserSession::CameraNone:
        break;
    }
    return RosterTable::tr("none");
}

// Built like cameraText(), but here the fallback is "muted".
QString micText(UserSession::MicState state)
{
    switch (state) {
    case UserSession::MicOn:
        return RosterTable::tr("on");
    case UserSession::MicOff:
        return RosterTable::tr("off");
    case UserSession::MicMuted:
        break;
    }
    return RosterTable::tr("muted");
}

} // namespace

RosterTable::RosterTable(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

void RosterTable::setSourceModel(QAbstractItemModel *source)
{
    QIdentityProxyModel::setSourceModel(source);
    // The roster signals a changed record on its one column; every column
    // of the row shows part of it.
    connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // A change of source row 2 goes out as cells (2, 0) to (2, 5), so views repaint the whole
        // row.
        Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), ColumnCount - 1));
    });
}

int RosterTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QModelIndex RosterTable::index(int row, int column, const QModelIndex &parent) const
{
    // The inherited index() would ask the source for the column, and a one-column list has no
    // column 3. The range is checked here instead, with the source's row count.
    if (parent.isValid() || !sourceModel() || row < 0 || row >= sourceModel()->rowCount() || column < 0
        || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex RosterTable::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex RosterTable::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

QModelIndex RosterTable::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    // Cell (3, 4) reads source row 3, column 0.
    return sourceModel()->index(proxyIndex.row(), 0);
}

QModelIndex RosterTable::mapFromSource(const QModelIndex &sourceIndex) const
{
    // Not the inverse of mapToSource(): cell (3, 4) comes back as (3, 0).
    return sourceIndex.isValid() ? index(sourceIndex.row(), 0) : QModelIndex();
}

QString RosterTable::text(int column, const QModelIndex &source) const
{
    const Sdk::User user = source.data(RosterModel::UserRecordRole).value<Sdk::User>();
    switch (column) {
    case NameColumn:
        // A user without a name is listed by id, so the row can still be told apart.
        return user.userName().isEmpty() ? user.userId() : user.userName();
    case RoleColumn:
        if (user.role() == 1)
            return tr("teacher");
        return user.privilege() ? tr("student, privileged") : tr("student");
    case HandColumn:
        // A lowered hand gives an empty string, which data() tests to choose the words for a
        // screen reader.
        return user.hand() ? tr("raised") : QString();
    case StageColumn:
        return user.stage() ? tr("speaking") : QString();
    case CameraColumn:
        return cameraText(UserSession::getInstance()->cameraState(user));
    case MicColumn:
        return micText(UserSession::getInstance()->micState(user));
    }
    return QString();
}

QVariant RosterTable::data(const QModelIndex &index, int role) const
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.column(), source);
    case Qt::AccessibleTextRole:
        // A screen reader says what an empty flag cell means.
        if (text(index.column(), source).isEmpty())
            return index.column() == HandColumn ? tr("hand down") : tr("not speaking");
        return text(index.column(), source);
    case Qt::ToolTipRole:
        return source.data(RosterModel::UserIdRole);
    case Qt::FontRole:
        // Bold marks two cells: the name when MasterRole is set, and a raised hand.
        if ((index.column() == NameColumn && source.data(RosterModel::MasterRole).toBool())
            || (index.column() == HandColumn && source.data(RosterModel::HandRole).toBool())) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    default:
        // Other roles ignore the column, so any cell of a row gives the same answer.
        return source.data(role);
    }
}

QVariant RosterTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The titles stand in the order of the Column enum; a new column needs its title at the same
    // place. They are translated on each call, not when the array is built.
    static const char *const titles[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Role"), QT_TR_NOOP("Hand"),
                                         QT_TR_NOOP("Stage"), QT_TR_NOOP("Camera"), QT_TR_NOOP("Mic")};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}
