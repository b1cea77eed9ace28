// RPC dispatch from an engine thread: group messages enter the callback
// bridge on a loopback engine thread (RtcSipDispatcher::onGroupMsg), cross
// to the owner thread and are delivered by the dispatcher to 1, 10 and 100
// subscribers of one type. Measured beside the plain alternative in the same
// run: the same record sent from an engine thread to the same number of
// objects as queued QMetaObject::invokeMethod calls.
//
// Prints: figure | value | unit | baseline | ratio | target
// where ratio = dispatch cost / invoke cost (how many times slower).
#include "benchlogging.h"
#include "benchtable.h"
#include "pairedrounds.h"
#include "rpcdispatcher.h"
#include "rtcsipdispatcher.h"
#include "sdkrpc.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace lb = rtc::loopback;

namespace {

const int RpcType = 4242;
const int Rounds = 9;

// Counts deliveries and ends the waiting loop at the expected total.
class Sink : public QObject
{
    Q_OBJECT

public:
    Sink(int *delivered, int *expected, QEventLoop *loop)
        : m_delivered(delivered)
        , m_expected(expected)
        , m_loop(loop)
    {
    }

    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc)
    {
        m_bytes += rpc.data().size();
        if (++*m_delivered == *m_expected)
            m_loop->quit();
    }

    qint64 bytes() const { return m_bytes; }

private:
    int *m_delivered;
    int *m_expected;
    QEventLoop *m_loop;
    qint64 m_bytes = 0;
};

rtc::MsgInfo groupMessage()
{
    rtc::MsgInfo msg;
    msg.sender = "teacher-0001";
    msg.receiver = "classroom-42_video";
    msg.senderName = "Teacher";
    msg.msgId = "msg-000000001";
    msg.content = R"({"action":"turnPage","page":12,"board":"main","by":"teacher-0001","at":1700000000123})";
    msg.type = RpcType;
    msg.createTime = 1700000000123;
    return msg;
}

class Bench
{
public:
    Bench()
    {
        m_sinksOwner.reserve(100);
    }

    void setSubscribers(int count)
    {
        for (Sink *sink : m_sinks)
            RpcDispatcher::unsubscribe(RpcType, sink, nullptr);
        m_sinks.clear();
        m_sinksOwner.clear();
        for (int i = 0; i < count; ++i) {
            m_sinksOwner.push_back(std::make_unique<Sink>(&m_delivered, &m_expected, &m_loop));
            m_sinks.push_back(m_sinksOwner.back().get());
        }
        // Subscribed in dispatch order for the dispatcher (newest first) and
        // called in list order by the baseline: both serve every sink once.
        for (Sink *sink : m_sinks)
            RpcDispatcher::subscribe(RpcType, sink, "onRpc");
    }

    // Records per second, each record delivered to every subscriber.
    double dispatchRate(int records)
    {
        const rtc::MsgInfo msg = groupMessage();
        return run(records, [msg, records](rtc::RtcMediaCallback &callback) {
            for (int i = 0; i < records; ++i)
                callback.onGroupMsg(msg.receiver, msg);
        });
    }

    double queuedInvokeRate(int records)
    {
        const std::vector<Sink *> sinks = m_sinks;
        return run(records, [sinks, records](rtc::RtcMediaCallback &) {
            const Sdk::Rpc rpc = recordOf(groupMessage());
            for (int i = 0; i < records; ++i) {
                for (Sink *sink : sinks)
                    QMetaObject::invokeMethod(sink, "onRpc", Qt::QueuedConnection, Q_ARG(Sdk::Rpc, rpc));
            }
        });
    }

private:
    // The record the dispatcher builds from the engine message.
    static Sdk::Rpc recordOf(const rtc::MsgInfo &msg)
    {
        Sdk::Rpc rpc(msg.type, QString::fromStdString(msg.sender), QString::fromStdString(msg.receiver),
                     QString::fromStdString(msg.content));
        rpc.setId(QString::fromStdString(msg.msgId));
        rpc.setTimeStamp(quint64(msg.createTime));
        rpc.setBinary(QByteArray::fromStdString(msg.content));
        return rpc;
    }

    double run(int records, const lb::Task &producer)
    {
        m_delivered = 0;
        m_expected = records * int(m_sinks.size());
        QElapsedTimer timer;
        timer.start();
        lb::post(producer, lb::signallingThread());
        m_loop.exec();
        const qint64 ns = timer.nsecsElapsed();
        return double(records) * 1e9 / double(ns);
    }

    int m_delivered = 0;
    int m_expected = 0;
    QEventLoop m_loop;
    std::vector<std::unique_ptr<Sink>> m_sinksOwner;
    std::vector<Sink *> m_sinks;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    silenceSdkDebugLog();

    lb::reset();
    lb::setMode(lb::Mode::Test);
    lb::setCallLogEnabled(false);
    SdkSession::initSdk(QStringLiteral("bench"), 0);
    SdkSession::getInstance()->setUseArm(false);
    RpcDispatcher::init();

    std::printf("# RPC dispatch from an engine thread; " SDK_DEBUG_LOG_OFF "; %d paired rounds "
                "(dispatch, invoke, dispatch, ...), median rates and median of the paired ratios [range]\n",
                Rounds);
    printTableHeader();

    Bench bench;
    for (int subscribers : {1, 10, 100}) {
        bench.setSubscribers(subscribers);
        const int records = std::max(1000, 100000 / subscribers);
        bench.dispatchRate(records / 10); // warm-up
        bench.queuedInvokeRate(records / 10);
        // Costs in seconds per record, so that the paired ratio is dispatch/invoke.
        const PairedFigures figures = pairedRounds(Rounds, [&] { return 1 / bench.dispatchRate(records); },
                                                   [&] { return 1 / bench.queuedInvokeRate(records); });
        const QString figure = QStringLiteral("rpc dispatch to %1 subscriber%2")
                                   .arg(subscribers)
                                   .arg(subscribers == 1 ? "" : "s");
        printRow(figure, 1 / figures.medianA, 0, "records/s",
                 QStringLiteral("invoke = %1").arg(1 / figures.medianB, 0, 'f', 0), figures.ratioCell(), subscribers == 1 ? "<= 1.2" : "<= 1.5");
    }
    bench.setSubscribers(0);
    return 0;
}

#include "bench_rpc_dispatch.moc"
