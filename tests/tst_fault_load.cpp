// Load on the callback bridge: a million engine callbacks from four engine
// threads at once while the owner thread runs its event loop. Every one must
// arrive exactly once and, per engine thread, in the order it was made, both
// at a queued receiver of the bridge and through the roster session's public
// signal; and the memory taken by the flood must be given back afterwards.
// Each engine thread stays at most MaxBacklog callbacks ahead of the owner
// thread, so that the queue's peak, and with it what the allocator keeps of
// it, does not depend on how the machine schedules the threads.

#include "loginsession.h"
#include "rtcsipdispatcher.h"
#include "sanitizedbuild.h"
#include "sdksession.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QObject>
#include <QtTest>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace lb = rtc::loopback;

namespace {

constexpr int EngineThreads = 4;
constexpr quint32 PerThread = 250000;
constexpr quint32 WarmUpPerThread = 5000;
constexpr qint64 MaxBacklog = 16384;
// The flood queues two events per callback (one per queued receiver) and
// all of it is freed again; what stays may not exceed this.
constexpr qint64 RssMarginKiB = 64 * 1024;

// Sanitizer allocators hold freed memory back (ASan's quarantine) and give
// nothing to malloc_trim, so resident memory says nothing there; ASan's
// leak check at exit covers what this test checks with it.
constexpr bool ResidentMemoryTells = !SanitizedBuild;
const QString Room = QStringLiteral("load_video");

// The engine thread travels in the top byte of the count, the callback's
// sequence number on that thread in the rest.
constexpr quint32 encode(int thread, quint32 sequence)
{
    return quint32(thread) << 24 | sequence;
}

// A memory figure of this process from /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Freed memory that the allocator keeps in its arenas is not held by us.
qint64 residentAfterTrimKiB()
{
    malloc_trim(0);
    return statusKiB("VmRSS");
}

void quietSdkDebug(QLoggingCategory *category)
{
    if (qstrcmp(category->categoryName(), "lumo.sdk") == 0 || qstrcmp(category->categoryName(), "lumo.mqtt") == 0)
        category->setEnabled(QtDebugMsg, false);
}

} // namespace

// Checks one stream of counts: per engine thread, each number must be the
// next one.
class Tally : public QObject
{
    Q_OBJECT

public:
    void expectFromStart()
    {
        for (std::atomic<quint32> &next : m_next)
            next.store(0);
        m_total = 0;
        m_faults = 0;
        m_firstFault.clear();
    }

    quint64 total() const { return m_total; }
    quint64 faults() const { return m_faults; }
    QString firstFault() const { return m_firstFault; }
    // Read by the engine threads as well, to pace themselves.
    quint32 next(int thread) const { return m_next.at(thread).load(); }

public Q_SLOTS:
    void onBridgeCount(QString roomId, uint num)
    {
        if (roomId != Room)
            fault(QStringLiteral("room %1").arg(roomId));
        count(num);
    }

    void onSessionCount(uint num) { count(num); }

private:
    void count(uint num)
    {
        ++m_total;
        const int thread = int(num >> 24);
        const quint32 sequence = num & 0xffffff;
        if (thread >= EngineThreads) {
            fault(QStringLiteral("thread %1").arg(thread));
            return;
        }
        if (sequence != next(thread))
            fault(QStringLiteral("thread %1: %2 after %3").arg(thread).arg(sequence).arg(next(thread)));
        m_next[thread].store(sequence + 1);
    }

    void fault(const QString &what)
    {
        if (m_faults++ == 0)
            m_firstFault = what;
    }

    std::array<std::atomic<quint32>, EngineThreads> m_next {};
    quint64 m_total = 0;
    quint64 m_faults = 0;
    QString m_firstFault;
};

// Callbacks of `thread` made and not yet counted by the slower tally; signed,
// as a tally that saw a fault may be ahead.
static qint64 backlog(const Tally *const (&tallies)[2], int thread, quint32 sent)
{
    return qint64(sent) - qint64(std::min(tallies[0]->next(thread), tallies[1]->next(thread)));
}

class TestFaultLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void millionCallbacksFromFourThreads();

private:
    // Makes `perThread` callbacks on each engine thread, all threads at
    // once, and runs the event loop until both tallies have them all.
    bool flood(quint32 perThread);

    Tally m_bridge;
    Tally m_session;
};

void TestFaultLoad::initTestCase()
{
    QLoggingCategory::installFilter(quietSdkDebug);
    SdkSession::initSdk(QStringLiteral("load"), 0);
    lb::setMode(lb::Mode::Test);
    lb::setThreadCount(EngineThreads);
    QCOMPARE(lb::threadCount(), EngineThreads);

    // The roster session passes on counts for the current room only.
    LoginSession::getInstance()->joinRoom(QStringLiteral("load"), QStringLiteral(R"({"userId":"load-self"})"),
                                          QString());
    QCOMPARE(LoginSession::getInstance()->roomId(), Room);

    QVERIFY(connect(LumoSdk::RtcSipDispatcher::getInstance(), SIGNAL(userNumChanged(QString,uint)), &m_bridge,
                    SLOT(onBridgeCount(QString,uint)), Qt::QueuedConnection));
    QVERIFY(connect(UserSession::getInstance(), SIGNAL(userNumChanged(uint)), &m_session, SLOT(onSessionCount(uint)),
                    Qt::DirectConnection));
}

void TestFaultLoad::cleanupTestCase()
{
    lb::reset();
}

bool TestFaultLoad::flood(quint32 perThread)
{
    m_bridge.expectFromStart();
    m_session.expectFromStart();
    const std::string room = Room.toStdString();
    const Tally *tallies[] = {&m_bridge, &m_session};
    for (int thread = 0; thread < EngineThreads; ++thread) {
        lb::post([thread, perThread, room, tallies](rtc::RtcMediaCallback &callback) {
            for (quint32 sequence = 0; sequence < perThread; ++sequence) {
                while (backlog(tallies, thread, sequence) >= MaxBacklog)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                callback.onGroupUserNumChanged(room, encode(thread, sequence));
            }
        }, thread);
    }
    const quint64 expected = quint64(perThread) * EngineThreads;
    const QDeadlineTimer deadline(240 * 1000);
    while (m_bridge.total() < expected || m_session.total() < expected) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    // Anything delivered twice would be waiting behind the last callback.
    lb::flush();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

void TestFaultLoad::millionCallbacksFromFourThreads()
{
    // The first round sizes Qt's event queues and the allocator's arenas.
    QVERIFY(flood(WarmUpPerThread));
    const qint64 baseline = residentAfterTrimKiB();
    QVERIFY(baseline > 0);

    QVERIFY(flood(PerThread));
    const qint64 after = residentAfterTrimKiB();

    for (Tally *tally : {&m_bridge, &m_session}) {
        const char *which = tally == &m_bridge ? "bridge" : "session";
        QVERIFY2(tally->faults() == 0,
                 qPrintable(QStringLiteral("%1: %2 out of order, first %3")
                                .arg(which).arg(tally->faults()).arg(tally->firstFault())));
        QCOMPARE(tally->total(), quint64(PerThread) * EngineThreads);
        for (int thread = 0; thread < EngineThreads; ++thread)
            QCOMPARE(tally->next(thread), PerThread);
    }
    qInfo("resident memory: %lld KiB after the warm-up, %lld KiB after %u callbacks (peak %lld KiB)", baseline,
          after, PerThread * EngineThreads, statusKiB("VmHWM"));
    if (!ResidentMemoryTells)
        return;
    QVERIFY2(after - baseline < RssMarginKiB,
             qPrintable(QStringLiteral("%1 KiB more than before the flood").arg(after - baseline)));
}

QTEST_GUILESS_MAIN(TestFaultLoad)
#include "tst_fault_load.moc"
