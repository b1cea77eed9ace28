#ifndef MSGDELETERS_H
#define MSGDELETERS_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>

// Result of a stored-message deletion, mirroring the engine's result.
class LUMOSDK_EXPORT MsgDeleteRS
{
public:
    MsgDeleteRS();
    MsgDeleteRS(const MsgDeleteRS &);
    MsgDeleteRS(MsgDeleteRS &&) noexcept;
    MsgDeleteRS &operator=(const MsgDeleteRS &);
    MsgDeleteRS &operator=(MsgDeleteRS &&) noexcept;
    ~MsgDeleteRS();

    int code = 0;
    QString field2;
    QString field3;
};

Q_DECLARE_METATYPE(MsgDeleteRS)

#endif
