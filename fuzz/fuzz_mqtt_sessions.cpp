// Broker messages into every session that listens to MqttSession::receiveMsg
// (login, roster, messaging, RPC dispatch), with the local user and a device
// room set and the loopback engine in test mode.

#include "fuzzentries.h"

#include <QCoreApplication>
#include <QObject>

#include <cstddef>
#include <cstdint>

namespace {

class RpcSink : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc)
    {
        // Touch what a subscriber reads, so that a bad record shows here.
        received += rpc.data().size() + rpc.binary().size() + rpc.sender().size();
    }

    qint64 received = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The sessions log every message; the lines are formatted but not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QCoreApplication app(*argc, *argv);
    static RpcSink sink;
    FuzzEntries::setUpSessions(&sink, "onRpc");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::sessionMessages(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}

#include "fuzz_mqtt_sessions.moc"
