#ifndef ROSTERMODEL_H
#define ROSTERMODEL_H

#include "lumosdk_global.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>

namespace LumoSdk {

class RosterModelPrivate;

/**
 * The live roster of the current room (UserSession) as a list model, for a
 * Qt Widgets view or a QML ListView: one row per user, in the roster's
 * arrival order.
 *
 * The model follows UserSession's signals and changes row by row: a user
 * entering is an inserted row, one leaving or lost a removed row, an updated
 * record a dataChanged() of the roles whose values changed. It never resets,
 * so that views keep their selection and scroll position; when the local
 * user enters a room, the rows of the old room are removed and the new ones
 * inserted.
 *
 * Qt::DisplayRole gives the user's name; the roles of Role give each field
 * of the record, under the names roleNames() lists for QML delegates.
 *
 * @thread Create and use the model on the thread that owns the sessions.
 */
class LUMOSDK_EXPORT RosterModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /** The data roles; the name in parentheses is the role's name in QML. */
    enum Role {
        UserIdRole = Qt::UserRole + 1, ///< the user id (@c userId), a QString
        UserNameRole,                  ///< the display name (@c userName), a QString
        RoleCodeRole,                  ///< the role code (@c role), an int; 1 is the master
        MasterRole,                    ///< the user is the master of the room (@c master), a bool
        CameraRole,                    ///< the camera is on (@c camera), a bool
        MicrophoneRole,                ///< the microphone is on (@c microphone), a bool
        CameraMutedRole,               ///< the camera is muted (@c cameraMuted), a bool
        MicrophoneMutedRole,           ///< the microphone is muted (@c microphoneMuted), a bool
        HandRole,                      ///< the hand is raised (@c hand), a bool
        StageRole,                     ///< the user is on stage (@c stage), a bool
        PrivilegeRole,                 ///< the privilege flag (@c privilege), a bool
        HeadImageRole,                 ///< the picture reference (@c headImg), a QString
        LoginIdRole,                   ///< the login the record came from (@c loginId), a QString
        UserRecordRole                 ///< the whole record (@c user), a Sdk::User
    };
    Q_ENUM(Role)

    /**
     * A model holding the roster as it is now, and following it from then on.
     * @param parent the model's parent object.
     */
    explicit RosterModel(QObject *parent = nullptr);
    /** Disconnects from UserSession. */
    ~RosterModel() override;

    /** The number of users; 0 for any valid @p parent (the model is a flat list). */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /** The value of @p role for the user in row @p index; an invalid QVariant for an unknown role or row. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** The roles of Role by their QML names, and Qt's display role. */
    QHash<int, QByteArray> roleNames() const override;

    /** The row of the user with this id, or -1 when the user is not in the roster. */
    int rowOf(const QString &userId) const;

private:
    Q_DISABLE_COPY(RosterModel)
    LUMO_DECLARE_PRIVATE(LumoSdk::RosterModelPrivate)

    std::unique_ptr<RosterModelPrivate> d_ptr;
};

} // namespace LumoSdk

#endif
