#ifndef LUMOSDK_H
#define LUMOSDK_H

// Every public header of the Lumo SDK.
#include "lumosdk_global.h"
#include "sdksession.h"
#include "loginsession.h"
#include "usersession.h"
#include "msgsession.h"
#include "rpcdispatcher.h"
#include "mediasession.h"
#include "mqttsession.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttvocabulary.h"
#include "mqttsecurity.h"
#include "mqttlimits.h"
#include "sdkuser.h"
#include "sdkmsg.h"
#include "sdkrpc.h"
#include "chatmsghistory.h"
#include "rpcmsghistory.h"
#include "msgdeleterq.h"
#include "msgdeleters.h"
#include "rostermodel.h"
#include "chatmodel.h"

#endif
