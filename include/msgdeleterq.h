#ifndef MSGDELETERQ_H
#define MSGDELETERQ_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>

/**
 * Request to delete stored chat messages, for MsgSession::deleteMsgHistory().
 * The members mirror the engine's deletion request and are passed through
 * unchanged; their meaning belongs to the engine.
 */
class LUMOSDK_EXPORT MsgDeleteRQ
{
public:
    /** Empty texts, target type 1, the numbers 0. */
    MsgDeleteRQ();
    ///@{
    /** Copies or moves member by member. */
    MsgDeleteRQ(const MsgDeleteRQ &);
    MsgDeleteRQ(MsgDeleteRQ &&) noexcept;
    MsgDeleteRQ &operator=(const MsgDeleteRQ &);
    MsgDeleteRQ &operator=(MsgDeleteRQ &&) noexcept;
    ///@}
    ~MsgDeleteRQ();

    QString field1;         ///< first text of the engine's request
    QString roomId;         ///< room or group whose messages are deleted
    QString field3;         ///< third text of the engine's request
    int targetType = 1;     ///< 1: messages of a user, 2: messages of a group
    int type = 0;           ///< message type the deletion applies to
    int deleteWay = 0;      ///< the engine's deletion way
    int deleteType = 0;     ///< the engine's deletion type
    qint64 startTime = 0;   ///< start of the time range
    qint64 endTime = 0;     ///< end of the time range
};

Q_DECLARE_METATYPE(MsgDeleteRQ)

#endif
