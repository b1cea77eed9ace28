// Delivery of engine RPCs to subscribers: subscription rules, the order of
// delivery, stale and broken subscribers, subscribers on other threads and
// the device-mode rule for user messages. Every message enters through a
// real engine thread and reaches the dispatcher through the callback bridge.
#include "logcapture.h"
#include "rpcdispatcher.h"
#include "sdkrpc.h"
#include "sdksession.h"
#include "workerthread.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lb = rtc::loopback;

namespace {

// Types used by the cases; each case keeps to its own so that subscriptions
// left by earlier cases do not interfere.
enum RpcType {
    // The delivery cases use types from 10 to 80, so a probe does not add to the counts or
    // journals they check.
    ProbeType = 900, // the end-of-delivery marker, see deliverAndSettle
};

// Keeps every record it receives and the thread it ran on; a std::mutex
// guards them, since a subscriber on another thread is read from this one.
// Appends its name to a shared journal for every record, so that the order
// between subscribers on one thread is visible.
class Subscriber : public QObject
{
    Q_OBJECT

public:
    // The journal is not owned and has no lock of its own, so it must outlive the subscriber and
    // suits just those that run on the test's thread. With null, records are kept but no name is
    // written.
    explicit Subscriber(const QString &name, QStringList *journal = nullptr)
        : m_name(name)
        , m_journal(journal)
    {
    }

    // Subscriptions give the method as text, so it has to be Q_INVOKABLE to be found through the
    // meta-object.
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc)
    {
        // The name goes into the journal after record() returns, so whatever onDelivery does comes
        // before the entry for this record.
        record(rpc);
        if (m_journal)
            m_journal->append(m_name);
    }

    // The by-value form of the contract.
    Q_INVOKABLE void onRpcByValue(Sdk::Rpc rpc) { record(rpc); }

    int count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }

    // Hands out a copy made under the lock, so the caller can read it while a delivery on another
    // thread appends to the original.
    QList<Sdk::Rpc> received() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    // Null until the first record arrives, so a case has to wait for a delivery before it compares
    // this.
    QThread *lastThread() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

    // Run on every delivery, after the record is kept.
    std::function<void()> onDelivery;

private:
    void record(const Sdk::Rpc &rpc)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(rpc);
            m_thread = QThread::currentThread();
        }
        // The lock is released first because std::mutex is not recursive: a hook that called
        // count() or received() with it held would deadlock. The hook runs on the delivering
        // thread and finishes before record() returns, which subscriberDestroyedDuringDelivery()
        // relies on.
        if (onDelivery)
            onDelivery();
    }

    QString m_name;
    QStringList *m_journal;
    // Mutable so that the const readers can lock it. The list and the thread are written under one
    // lock, so a reader that sees the new count also finds the thread set.
    mutable std::mutex m_mutex;
    QList<Sdk::Rpc> m_received;
    QThread *m_thread = nullptr;
};

// Besides the content, the type is what varies, and it also shapes the id: type 11 gives "msg-11".
// Two messages of one type share an id, so cases tell them apart by content.
rtc::MsgInfo engineMessage(int type, const std::string &content)
{
    rtc::MsgInfo msg;
    msg.sender = "teacher";
    msg.receiver = "room1_video";
    msg.msgId = "msg-" + std::to_string(type);
    msg.content = content;
    msg.type = type;
    // Too large for 32 bits, so a conversion that cut it short would show in the timestamp check
    // of buildsTheRecordFromTheEngineMessage().
    msg.createTime = 1700000000123;
    return msg;
}

// The message is captured by value, so the callback works on its own copy. Its receiver doubles as
// the group argument.
bool postGroupMsg(const rtc::MsgInfo &msg)
{
    return lb::postAndWait([msg](rtc::RtcMediaCallback &callback) { callback.onGroupMsg(msg.receiver, msg); },
                           lb::signallingThread());
}

// Goes through the same signalling thread as postGroupMsg(), so the group probe that settle()
// posts later also follows user messages.
bool postUserMsg(const rtc::MsgInfo &msg)
{
    return lb::postAndWait([msg](rtc::RtcMediaCallback &callback) { callback.onUserMsg(msg); },
                           lb::signallingThread());
}

} // namespace

class TestRpcDispatcher : public QObject
{
    Q_OBJECT

private:
    // Posts a probe group message after whatever the case posted on the same
    // engine thread and waits for it: the bridge keeps the order, so once the
    // probe has arrived every earlier message has been dealt with.
    bool settle()
    {
        // Read before the post, because the count grows through the whole run: if it stands at 7,
        // the wait ends at 8. Read afterwards, it could already include the probe, and the wait
        // would run out.
        const int before = m_probe->count();
        if (!postGroupMsg(engineMessage(ProbeType, "{}")))
            return false;
        // qWaitFor() processes events while it waits, which lets calls queued to this thread run.
        // It gives false after 10 seconds, so a lost probe fails the case instead of hanging it.
        return QTest::qWaitFor([&] { return m_probe->count() > before; }, 10000);
    }

    // Null until refusesSubscriptionsBeforeInit() creates it. settle() dereferences it, so that
    // case has to come before the ones that settle.
    std::unique_ptr<Subscriber> m_probe;

private Q_SLOTS:
    // Sets the common starting state but leaves the dispatcher uninitialised for the first case.
    // Engine mode is the baseline that engineMessagesByMode() returns to.
    void initTestCase()
    {
        lb::reset();
        lb::setMode(lb::Mode::Test);
        SdkSession::initSdk(QStringLiteral("test"), 0);
        SdkSession::getInstance()->setUseArm(false);
    }

    // Must run first: the dispatcher is inert until init().
    void refusesSubscriptionsBeforeInit()
    {
        LogCapture log;
        Subscriber early(QStringLiteral("early"));
        RpcDispatcher::subscribe(ProbeType, &early, "onRpc");
        RpcDispatcher::unsubscribe(ProbeType, &early, "onRpc");
        // One subscribe and one unsubscribe by name account for the two lines. The callable form
        // is tried after this count and reports its refusal through an invalid connection.
        QCOMPARE(log.count(QStringLiteral("RpcDispatcher not init!")), 2);
        QVERIFY(log.contains(QStringLiteral("before RpcDispatcher::init(): dropped")));
        QVERIFY(!RpcDispatcher::subscribe(ProbeType, &early, [](const Sdk::Rpc &) {}));

        // init() is called here and not in initTestCase() so that the calls above meet an inert
        // dispatcher. The probe is subscribed straight after it because settle() needs one.
        RpcDispatcher::init();
        m_probe = std::make_unique<Subscriber>(QStringLiteral("probe"));
        RpcDispatcher::subscribe(ProbeType, m_probe.get(), "onRpc");
        QVERIFY(settle());
        // settle() has just sent a record of the type that was asked for above, so a subscription
        // kept from before init() would have counted it.
        QCOMPARE(early.count(), 0);
    }

    void initTwiceKeepsSubscriptions()
    {
        LogCapture log;
        RpcDispatcher::init();
        QCOMPARE(log.count(QStringLiteral("RpcDispatcherPrivate")), 0);
        // The probe was subscribed before this second init(), so settling succeeds just if that
        // subscription is still there.
        QVERIFY(settle());
    }

    void deliversNewestSubscriptionFirst()
    {
        QStringList journal;
        Subscriber a(QStringLiteral("A"), &journal);
        Subscriber b(QStringLiteral("B"), &journal);
        Subscriber c(QStringLiteral("C"), &journal);
        RpcDispatcher::subscribe(10, &a, "onRpc");
        RpcDispatcher::subscribe(10, &b, "onRpc");
        RpcDispatcher::subscribe(10, &c, "onRpc");

        QVERIFY(postGroupMsg(engineMessage(10, "{\"n\":1}")));
        QVERIFY(postGroupMsg(engineMessage(10, "{\"n\":2}")));
        QVERIFY(settle());
        // Subscribed as A, B, C and served in reverse. The first record reaches the three of them
        // before the second one starts, so the journal is two full rounds and not C, C, B, B, A,
        // A.
        QCOMPARE(journal, QStringList({"C", "B", "A", "C", "B", "A"}));
        QCOMPARE(a.received().at(1).value(QStringLiteral("n")).toInt(), 2);

        // A null method removes whatever the object has subscribed under this type. The
        // subscribers live on the stack while the dispatcher lives on, so they are taken out
        // before the case ends.
        RpcDispatcher::unsubscribe(10, &a, nullptr);
        RpcDispatcher::unsubscribe(10, &b, nullptr);
        RpcDispatcher::unsubscribe(10, &c, nullptr);
    }

    void buildsTheRecordFromTheEngineMessage()
    {
        Subscriber s(QStringLiteral("s"));
        // Takes the record through the by-value method, so this case also covers that signature.
        RpcDispatcher::subscribe(11, &s, "onRpcByValue");
        QVERIFY(postGroupMsg(engineMessage(11, "{\"k\":\"v\"}")));
        QVERIFY(settle());
        QCOMPARE(s.count(), 1);
        const Sdk::Rpc rpc = s.received().first();
        QCOMPARE(rpc.type(), 11);
        QCOMPARE(rpc.sender(), QStringLiteral("teacher"));
        QCOMPARE(rpc.receiver(), QStringLiteral("room1_video"));
        QCOMPARE(rpc.id(), QStringLiteral("msg-11"));
        QCOMPARE(rpc.timestamp(), quint64(1700000000123));
        QCOMPARE(rpc.data(), QStringLiteral("{\"k\":\"v\"}"));
        // The text and the raw bytes agree here because the content holds no zero byte;
        // cutsBinaryAtTheFirstZeroByte() shows where they part.
        QCOMPARE(rpc.binary(), QByteArray("{\"k\":\"v\"}"));
        RpcDispatcher::unsubscribe(11, &s, nullptr);
    }

    void cutsBinaryAtTheFirstZeroByte()
    {
        Subscriber s(QStringLiteral("s"));
        RpcDispatcher::subscribe(12, &s, "onRpc");
        // The length is passed because the constructor would otherwise stop at the zero and hold
        // just "ab". The same goes for fromUtf8() below.
        const std::string content("ab\0cd", 5);
        QVERIFY(postGroupMsg(engineMessage(12, content)));
        QVERIFY(settle());
        QCOMPARE(s.count(), 1);
        const Sdk::Rpc rpc = s.received().first();
        QCOMPARE(rpc.data(), QString::fromUtf8(content.data(), int(content.size())));
        QCOMPARE(rpc.data().size(), 5);
        // Of the five bytes, data() keeps five characters with the zero among them, while binary()
        // ends before the zero and has two.
        QCOMPARE(rpc.binary(), QByteArray("ab"));
        RpcDispatcher::unsubscribe(12, &s, nullptr);
    }

    void storesASubscriptionOnce()
    {
        LogCapture log;
        Subscriber s(QStringLiteral("s"));
        RpcDispatcher::subscribe(20, &s, "onRpc");
        RpcDispatcher::subscribe(20, &s, "onRpc");
        QCOMPARE(log.count(QStringLiteral("contains")), 1);
        // The same object and method under another type is a subscription
        // of its own, and so is another method under the same type.
        RpcDispatcher::subscribe(21, &s, "onRpc");
        RpcDispatcher::subscribe(20, &s, "onRpcByValue");
        QCOMPARE(log.count(QStringLiteral("contains")), 1);

        QVERIFY(postGroupMsg(engineMessage(20, "{}")));
        QVERIFY(settle());
        // One record of type 20 arrives once through onRpc and once through onRpcByValue. A stored
        // duplicate would make it 3. The type 21 record then adds one more.
        QCOMPARE(s.count(), 2);
        QVERIFY(postGroupMsg(engineMessage(21, "{}")));
        QVERIFY(settle());
        QCOMPARE(s.count(), 3);

        RpcDispatcher::unsubscribe(20, &s, nullptr);
        RpcDispatcher::unsubscribe(21, &s, nullptr);
    }

    void unsubscribe_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("ownRemaining"); // deliveries to s of one type-30 record afterwards

        // The object holds two methods under type 30. Taking one away leaves 1 delivery, taking
        // both leaves 0, and a name that was not subscribed leaves the 2 as they were.
        QTest::newRow("one method") << QByteArray("onRpc") << 1;
        QTest::newRow("every method") << QByteArray() << 0;
        QTest::newRow("method not subscribed") << QByteArray("onSomethingElse") << 2;
    }

    void unsubscribe()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, ownRemaining);

        LogCapture log;
        Subscriber s(QStringLiteral("s"));
        Subscriber other(QStringLiteral("other"));
        RpcDispatcher::subscribe(30, &s, "onRpc");
        RpcDispatcher::subscribe(30, &s, "onRpcByValue");
        RpcDispatcher::subscribe(31, &s, "onRpc");
        RpcDispatcher::subscribe(30, &other, "onRpc");

        // constData() of a null QByteArray points to an empty string and is not null, so the null
        // of the "every method" row has to be turned into nullptr by hand.
        RpcDispatcher::unsubscribe(30, &s, method.isNull() ? nullptr : method.constData());
        // Nothing is logged for removals, nor for removing what is absent.
        QVERIFY(log.lines().isEmpty());

        QVERIFY(postGroupMsg(engineMessage(30, "{}")));
        QVERIFY(postGroupMsg(engineMessage(31, "{}")));
        QVERIFY(settle());
        // The type 31 subscription must survive in each row: "one method" gives 1 + 1 = 2, "every
        // method" 0 + 1 = 1, and "method not subscribed" 2 + 1 = 3.
        QCOMPARE(s.count(), ownRemaining + 1); // plus the type-31 record
        QCOMPARE(other.count(), 1);

        RpcDispatcher::unsubscribe(30, &s, nullptr);
        RpcDispatcher::unsubscribe(31, &s, nullptr);
        RpcDispatcher::unsubscribe(30, &other, nullptr);
    }

    // Null means different things in the two arguments: as the method it stands for every method,
    // but as the object it matches no subscription.
    void unsubscribeOfNullObjectRemovesNothing()
    {
        Subscriber s(QStringLiteral("s"));
        RpcDispatcher::subscribe(32, &s, "onRpc");
        RpcDispatcher::unsubscribe(32, nullptr, nullptr);
        QVERIFY(postGroupMsg(engineMessage(32, "{}")));
        QVERIFY(settle());
        QCOMPARE(s.count(), 1);
        RpcDispatcher::unsubscribe(32, &s, nullptr);
    }

    void dropsDestroyedSubscriberAtNextDelivery()
    {
        QStringList journal;
        Subscriber first(QStringLiteral("first"), &journal);
        auto doomed = std::make_unique<Subscriber>(QStringLiteral("doomed"), &journal);
        Subscriber last(QStringLiteral("last"), &journal);
        RpcDispatcher::subscribe(40, &first, "onRpc");
        RpcDispatcher::subscribe(40, doomed.get(), "onRpc");
        RpcDispatcher::subscribe(40, &last, "onRpc");
        // Destroyed before the record is posted and without an unsubscribe, so its entry is still
        // in the dispatcher when delivery starts.
        doomed.reset();

        LogCapture log;
        QVERIFY(postGroupMsg(engineMessage(40, "{}")));
        QVERIFY(settle());
        // The stale entry sits between the two live ones, so this also shows that finding it does
        // not stop the delivery to the older subscriber.
        QCOMPARE(journal, QStringList({"last", "first"}));
        QCOMPARE(log.count(QStringLiteral("obj destroyed")), 1);

        // The entry is gone: the next record logs nothing about it.
        log.clear();
        QVERIFY(postGroupMsg(engineMessage(40, "{}")));
        QVERIFY(settle());
        QCOMPARE(journal, QStringList({"last", "first", "last", "first"}));
        QCOMPARE(log.count(QStringLiteral("obj destroyed")), 0);

        RpcDispatcher::unsubscribe(40, &first, nullptr);
        RpcDispatcher::unsubscribe(40, &last, nullptr);
    }

    // A subscriber that deletes another one, yet to be served, during the
    // same delivery: the snapshot still holds it, and it is found destroyed.
    void subscriberDestroyedDuringDelivery()
    {
        LogCapture log;
        auto victim = std::make_unique<Subscriber>(QStringLiteral("victim"));
        Subscriber killer(QStringLiteral("killer"));
        killer.onDelivery = [&] { victim.reset(); };
        RpcDispatcher::subscribe(41, victim.get(), "onRpc");
        RpcDispatcher::subscribe(41, &killer, "onRpc"); // newest: served first

        QVERIFY(postGroupMsg(engineMessage(41, "{}")));
        QVERIFY(settle());
        QVERIFY(!victim);
        QCOMPARE(killer.count(), 1);
        QCOMPARE(log.count(QStringLiteral("obj destroyed")), 1);

        QVERIFY(postGroupMsg(engineMessage(41, "{}")));
        QVERIFY(settle());
        QCOMPARE(killer.count(), 2);
        // The count stays at 1 while the other subscriber reaches 2: the first delivery removed
        // the dead entry, so the second one has nothing to report.
        QCOMPARE(log.count(QStringLiteral("obj destroyed")), 1);

        RpcDispatcher::unsubscribe(41, &killer, nullptr);
    }

    void keepsSubscriptionWithoutSuchMethod()
    {
        LogCapture log;
        Subscriber s(QStringLiteral("s"));
        // The failure lines checked below carry the object name, which tells whose call failed.
        s.setObjectName(QStringLiteral("broken"));
        RpcDispatcher::subscribe(50, &s, "noSuchMethod");
        RpcDispatcher::subscribe(50, &s, "onRpc");

        QVERIFY(postGroupMsg(engineMessage(50, "{}")));
        QVERIFY(postGroupMsg(engineMessage(50, "{}")));
        QVERIFY(settle());
        QCOMPARE(s.count(), 2);
        const QStringList failures = log.linesStartingWith(QStringLiteral("Call"));
        // Two records give two failures, so a failed call leaves the subscription in place, unlike
        // a destroyed object, whose entry is dropped after one line.
        QCOMPARE(failures.size(), 2);
        for (const QString &line : failures) {
            QVERIFY2(line.contains(QStringLiteral("broken")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("\"noSuchMethod\"")), qPrintable(line));
            QVERIFY2(line.endsWith(QStringLiteral("failed")), qPrintable(line));
        }
        QCOMPARE(log.count(QStringLiteral("obj destroyed")), 0);

        RpcDispatcher::unsubscribe(50, &s, nullptr);
    }

    void queuesCallToSubscriberOnAnotherThread()
    {
        // Locals are destroyed in reverse order, so declaring this before the worker is what makes
        // it outlive the thread.
        auto remote = std::make_unique<Subscriber>(QStringLiteral("remote")); // outlives its thread
        WorkerThread worker;
        remote->moveToThread(&worker);
        Subscriber local(QStringLiteral("local"));
        RpcDispatcher::subscribe(60, remote.get(), "onRpc");
        RpcDispatcher::subscribe(60, &local, "onRpc");

        LogCapture log;
        QVERIFY(postGroupMsg(engineMessage(60, "{\"x\":true}")));
        QVERIFY(settle());
        QCOMPARE(local.lastThread(), QThread::currentThread());
        // settle() covers calls on this thread. The remote call waits in the worker's own event
        // loop and may still be pending, so it needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(remote->count(), 1, 10000);
        QCOMPARE(remote->lastThread(), &worker);
        QCOMPARE(remote->received().first().value(QStringLiteral("x")).toBool(), true);
        QCOMPARE(log.count(QStringLiteral("Call")), 0);

        RpcDispatcher::unsubscribe(60, remote.get(), nullptr);
        RpcDispatcher::unsubscribe(60, &local, nullptr);
    }

    void engineMessagesByMode_data()
    {
        QTest::addColumn<bool>("useArm");
        QTest::addColumn<int>("userDeliveries");

        QTest::newRow("engine mode") << false << 1;
        QTest::newRow("device mode") << true << 0;
    }

    void engineMessagesByMode()
    {
        QFETCH(bool, useArm);
        QFETCH(int, userDeliveries);

        Subscriber user(QStringLiteral("user"));
        Subscriber group(QStringLiteral("group"));
        RpcDispatcher::subscribe(70, &user, "onRpc");
        RpcDispatcher::subscribe(71, &group, "onRpc");
        SdkSession::getInstance()->setUseArm(useArm);

        QVERIFY(postUserMsg(engineMessage(70, "{}")));
        QVERIFY(postGroupMsg(engineMessage(71, "{}")));
        QVERIFY(settle());
        // Restored ahead of the count checks, because a failing QCOMPARE returns from the case at
        // once and would leave device mode on for the cases after it. It has to wait for settle(),
        // so that both messages are handled in the mode under test.
        SdkSession::getInstance()->setUseArm(false);
        QCOMPARE(user.count(), userDeliveries);
        // The group record arrives in both rows, so device mode holds back user messages and not
        // engine messages as a whole.
        QCOMPARE(group.count(), 1);

        RpcDispatcher::unsubscribe(70, &user, nullptr);
        RpcDispatcher::unsubscribe(71, &group, nullptr);
    }

    void callablesRunInTheirContextsThreadAndEndWithIt()
    {
        QStringList journal;
        Subscriber method(QStringLiteral("method"), &journal);
        RpcDispatcher::subscribe(80, &method, "onRpc");
        auto context = std::make_unique<QObject>();
        QList<Sdk::Rpc> local;
        const QMetaObject::Connection first = RpcDispatcher::subscribe(80, context.get(), [&](const Sdk::Rpc &rpc) {
            local.append(rpc);
            journal.append(QStringLiteral("first"));
        });
        RpcDispatcher::subscribe(80, context.get(), [&](const Sdk::Rpc &) { journal.append(QStringLiteral("second")); });
        QVERIFY(first);
        WorkerThread worker;
        // Declared after the worker, so it would be destroyed first, while its thread still runs.
        // That is why the case ends by stopping the worker explicitly.
        QObject remoteContext;
        remoteContext.moveToThread(&worker);
        std::mutex mutex;
        QThread *remoteThread = nullptr;
        // Runs on the worker's thread, so it writes under a mutex and leaves the journal alone,
        // which has no lock.
        const QMetaObject::Connection remote = RpcDispatcher::subscribe(80, &remoteContext, [&](const Sdk::Rpc &) {
            const std::lock_guard<std::mutex> lock(mutex);
            remoteThread = QThread::currentThread();
        });

        QVERIFY(postGroupMsg(engineMessage(80, "{\"n\":1}")));
        QVERIFY(settle());
        // Callables run in the order they were subscribed, the reverse of the newest-first rule
        // for named methods, and here they follow the named method.
        QCOMPARE(journal, QStringList({"method", "first", "second"}));
        QCOMPARE(local.first().value(QStringLiteral("n")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::lock_guard<std::mutex> lock(mutex);
                return remoteThread == &worker;
            }(),
            10000);

        // Gone with the context, with disconnect(), with unsubscribe().
        context.reset();
        QVERIFY(QObject::disconnect(remote));
        const int local0 = local.size();
        QVERIFY(postGroupMsg(engineMessage(80, "{}")));
        QVERIFY(settle());
        QCOMPARE(local.size(), local0);
        QCOMPARE(journal.count(QStringLiteral("second")), 1);

        QObject third;
        int thirdCalls = 0;
        RpcDispatcher::subscribe(80, &third, [&](const Sdk::Rpc &) { ++thirdCalls; });
        RpcDispatcher::unsubscribe(80, &third, nullptr);
        RpcDispatcher::unsubscribe(80, &method, nullptr);
        QVERIFY(postGroupMsg(engineMessage(80, "{}")));
        QVERIFY(settle());
        QCOMPARE(thirdCalls, 0);
        // The first two records reach the named method. The third is posted after its unsubscribe,
        // so the count stays at 2.
        QCOMPARE(journal.count(QStringLiteral("method")), 2);
        QVERIFY(!RpcDispatcher::subscribe(80, nullptr, [](const Sdk::Rpc &) {}));
        // The remote context goes after its thread.
        worker.quit();
        worker.wait();
    }

    void cleanupTestCase()
    {
        RpcDispatcher::unsubscribe(ProbeType, m_probe.get(), nullptr);
        m_probe.reset();
    }
};

// Qt Test runs the private slots in the order they are declared, which the first case depends on.
// The guiless main supplies the application object and event handling without a window system.
QTEST_GUILESS_MAIN(TestRpcDispatcher)

#include "tst_rpc_dispatcher.moc"
