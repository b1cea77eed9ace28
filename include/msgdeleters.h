#ifndef MSGDELETERS_H
#define MSGDELETERS_H

#include "lumosdk_global.h"

#include <QMetaType>
#include <QString>

/**
 * Result of a stored-message deletion, mirroring the engine's result;
 * delivered by MsgSession::deleteMsgHistory(const MsgDeleteRS &).
 */
class LUMOSDK_EXPORT MsgDeleteRS
{
public:
    /** Code 0, empty texts. */
    MsgDeleteRS();
    ///@{
    /** Copies or moves member by member. */
    MsgDeleteRS(const MsgDeleteRS &);
    MsgDeleteRS(MsgDeleteRS &&) noexcept;
    MsgDeleteRS &operator=(const MsgDeleteRS &);
    MsgDeleteRS &operator=(MsgDeleteRS &&) noexcept;
    ///@}
    ~MsgDeleteRS();

    int code = 0;   ///< the engine's result code (0: success)
    QString field2; ///< second text of the engine's result
    QString field3; ///< third text of the engine's result
};

Q_DECLARE_METATYPE(MsgDeleteRS)

#endif
