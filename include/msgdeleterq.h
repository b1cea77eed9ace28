#ifndef MSGDELETERQ_H
#define MSGDELETERQ_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>

// Request to delete stored messages. The members mirror the engine's
// deletion request and are passed through unchanged.
class LUMOSDK_EXPORT MsgDeleteRQ
{
public:
    MsgDeleteRQ();
    MsgDeleteRQ(const MsgDeleteRQ &);
    MsgDeleteRQ(MsgDeleteRQ &&) noexcept;
    MsgDeleteRQ &operator=(const MsgDeleteRQ &);
    MsgDeleteRQ &operator=(MsgDeleteRQ &&) noexcept;
    ~MsgDeleteRQ();

    QString field1;
    QString roomId;
    QString field3;
    int targetType = 1; // 1: messages of a user, 2: messages of a group
    int type = 0;
    int deleteWay = 0;
    int deleteType = 0;
    qint64 startTime = 0;
    qint64 endTime = 0;
};

Q_DECLARE_METATYPE(MsgDeleteRQ)

#endif
