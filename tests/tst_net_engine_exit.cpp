// The process's networked engine ends in an exit handler, before the SDK's
// static objects go. A call that still reaches the engine after that (from
// a later exit handler or a static destructor) fails instead of posting to
// the engine's ended link. The check runs after main has returned, so it
// ends the process with its own exit code: 0 only if the late call failed.

#include "classroomdprocess.h"
#include "mosquittobroker.h"
#include "tst_engine_recorder.h"

#include <netengine.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

rtc::RtcMediaSdk *engine = nullptr;
// The process's exit code when main did not get as far as the check (a
// skip or a failure): main returns, so that the broker and the service stop,
// and the handler below still runs.
int endedEarly = -1;

void callLate()
{
    if (endedEarly >= 0)
        _exit(endedEarly);
    std::string msgId;
    const int result = engine->sendGroupChatMsg("room", rtc::CHAT_TYPE_TEXT, "late", rtc::MSG_GROUP_SAVE_NONE, msgId,
                                                false);
    std::printf("a call after the engine ended returned %d\n", result);
    std::fflush(stdout);
    _exit(result == 0 ? 1 : 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (MosquittoBroker::executable().isEmpty()) {
        std::printf("SKIP: mosquitto is not installed\n");
        return 0;
    }
    // Registered before the engine's own handler, so it runs after it.
    std::atexit(callLate);
    QCoreApplication app(argc, argv);
    MosquittoBroker broker;
    ClassroomdProcess service;
    if (!broker.start() || !service.start(broker.host(), broker.port())) {
        std::fprintf(stderr, "FAIL: %s%s\n", qPrintable(broker.errorString()), qPrintable(service.errorString()));
        endedEarly = 2;
        return 2;
    }
    static Recorder recorder;
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port());
    engine = lumortc_net_engine(url.c_str());
    // Setting the callback registers the engine's exit handler.
    engine->setCallback(&recorder);
    engine->startConnect();
    // Connected, then disconnected and idle: the I/O thread has nothing to
    // do while the broker, the service and the application object go, which
    // is not what this checks.
    const bool connected = recorder.waitFor("onConnectResult");
    engine->disConnect();
    if (!connected || !recorder.waitFor("onConnectResult", 2)) {
        std::fprintf(stderr, "FAIL: the engine did not connect and disconnect\n");
        endedEarly = 2;
        return 2;
    }
    return 0;
}
