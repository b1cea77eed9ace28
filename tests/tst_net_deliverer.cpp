// The networked engine's callback delivery: the I/O thread's events run in
// place when nothing waits, and the order of all deliveries holds whichever
// thread runs them; clearing the callback object or stopping waits for a
// delivery in place on another thread.

#include "deliverer.h"

#include <QtTest>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

using rtc::net::Deliverer;

namespace {

struct Sink : rtc::RtcMediaCallback {
};

// What ran, in order, and on which thread.
class Journal
{
public:
    void record(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.push_back(n);
        m_threads.push_back(std::this_thread::get_id());
    }
    Deliverer::Task entry(int n)
    {
        return [this, n](rtc::RtcMediaCallback &) { record(n); };
    }
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    std::thread::id thread(int index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.at(index);
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_order;
    std::vector<std::thread::id> m_threads;
};

// A delivery that holds its thread until released.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    Deliverer::Task task()
    {
        return [this](rtc::RtcMediaCallback &) {
            entered.set_value();
            released.wait();
        };
    }
};

} // namespace

class TestNetDeliverer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsInPlaceWhenIdle();
    void waitsBehindAQueuedDelivery();
    void laterPostsWaitForADeliveryInPlace();
    void endingWaitsForADeliveryInPlace_data();
    void endingWaitsForADeliveryInPlace();
};

void TestNetDeliverer::runsInPlaceWhenIdle()
{
    Sink sink;
    Deliverer deliverer;
    deliverer.setCallback(&sink);
    Journal journal;
    deliverer.postOrRun(journal.entry(1));
    // Ran before the call returned, on the caller's thread.
    QCOMPARE(journal.order(), std::vector<int>{1});
    QVERIFY(journal.thread(0) == std::this_thread::get_id());
}

void TestNetDeliverer::waitsBehindAQueuedDelivery()
{
    Sink sink;
    Deliverer deliverer;
    deliverer.setCallback(&sink);
    Journal journal;
    Gate gate;
    deliverer.post(gate.task());
    gate.entered.get_future().wait();
    deliverer.post(journal.entry(1));
    deliverer.postOrRun(journal.entry(2));
    QVERIFY(journal.order().empty());
    gate.release.set_value();
    deliverer.flush();
    QCOMPARE(journal.order(), (std::vector<int>{1, 2}));
    QVERIFY(journal.thread(1) != std::this_thread::get_id());
}

void TestNetDeliverer::laterPostsWaitForADeliveryInPlace()
{
    Sink sink;
    Deliverer deliverer;
    deliverer.setCallback(&sink);
    Journal journal;
    Gate gate;
    std::thread io([&] {
        deliverer.postOrRun(gate.task());
        deliverer.postOrRun(journal.entry(3));
    });
    gate.entered.get_future().wait();
    deliverer.post(journal.entry(1));
    deliverer.postMarker([&journal] { journal.record(2); });
    // The deliverer's thread must not overtake the delivery in place.
    QTest::qWait(50);
    QVERIFY(journal.order().empty());
    gate.release.set_value();
    io.join();
    deliverer.flush();
    QCOMPARE(journal.order(), (std::vector<int>{1, 2, 3}));
}

void TestNetDeliverer::endingWaitsForADeliveryInPlace_data()
{
    QTest::addColumn<bool>("stopping");
    QTest::newRow("callback cleared") << false;
    QTest::newRow("stopped") << true;
}

// The callback object may be destroyed once it is cleared: a delivery to it
// still running on the I/O thread has to end first.
void TestNetDeliverer::endingWaitsForADeliveryInPlace()
{
    QFETCH(bool, stopping);
    Sink sink;
    Deliverer deliverer;
    deliverer.setCallback(&sink);
    Gate gate;
    std::thread io([&] { deliverer.postOrRun(gate.task()); });
    gate.entered.get_future().wait();
    std::future<void> ended = std::async(std::launch::async, [&] {
        if (stopping)
            deliverer.stop();
        else
            deliverer.setCallback(nullptr);
    });
    QVERIFY(ended.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
    gate.release.set_value();
    QVERIFY(ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    io.join();
    QCOMPARE(deliverer.callback(), static_cast<rtc::RtcMediaCallback *>(nullptr));
}

QTEST_GUILESS_MAIN(TestNetDeliverer)

#include "tst_net_deliverer.moc"
