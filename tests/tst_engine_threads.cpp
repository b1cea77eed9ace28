// Threads of the loopback engine: where and in which order callbacks are
// delivered, waiting for delivery, dropping queued work, and a clean exit.

#include "tst_engine_recorder.h"

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediasdk.h>

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <set>

namespace lb = rtc::loopback;

namespace {

rtc::RtcMediaSdk *engine()
{
    return rtc::RtcMediaSdk::getInstance();
}

rtc::LoginUserInfo loginRecord(const std::string &userId)
{
    rtc::LoginUserInfo info;
    info.userId = userId;
    info.userName = userId + " name";
    return info;
}

// Holds every engine thread inside a task until released, so that nothing
// the engine queues meanwhile can be delivered.
class ThreadBlock
{
public:
    // Posts one task to each engine thread and returns only when every one of them is inside its
    // task. From then on, whatever is queued stays queued until release.
    ThreadBlock()
        : m_released(m_release.get_future().share())
    {
        std::vector<std::future<void>> entered;
        for (int i = 0; i < lb::threadCount(); ++i) {
            // Shared, because the task may still be inside set_value when the wait below has
            // returned and this constructor has finished. Sharing also keeps the task copyable,
            // which a promise by itself is not.
            auto started = std::make_shared<std::promise<void>>();
            entered.push_back(started->get_future());
            // The task takes its own copy of the shared future, so it does not reach into this
            // object while it waits.
            lb::post([started, released = m_released](rtc::RtcMediaCallback &) {
                started->set_value();
                released.wait();
            }, i);
        }
        for (auto &future : entered)
            future.wait();
    }
    // A failing check returns from the test early; the destructor then still frees the engine
    // threads, which would otherwise stay blocked for the tests that follow.
    ~ThreadBlock() { release(); }

    // May be called more than once: a test can release early and the destructor calls it again. A
    // second set_value would throw, and out of a destructor that ends the process. The flag is a
    // plain bool, so call this from one thread only.
    void release()
    {
        if (!m_done)
            m_release.set_value();
        m_done = true;
    }

private:
    // Must stay declared before m_released, whose initialiser takes its future from this promise;
    // members are initialised in declaration order.
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    bool m_done = false;
};

// Child process of exitWhileDelivering: a callback object that lives as long
// as the process, as the SDK's does, while frames and posts keep the engine
// threads busy until main returns.
struct ExitCallback : rtc::RtcMediaCallback {
    // Static and without a destructor of its own, so engine threads can still read it after the
    // callback object is gone. Atomic because the exiting thread writes it while they read.
    static std::atomic<bool> gone;
    ~ExitCallback() override { gone = true; }
    // Aborting turns a late callback into a crash of the child, which the parent sees as an exit
    // that is not normal. The child runs no test framework that could report it otherwise.
    void check() { if (gone) std::abort(); }
    void onLocalYuv(const std::string &, int, unsigned char *, int, int, int) override { check(); }
    void onLocalCameraYuv(int, unsigned char *, int, int, int) override { check(); }
    void localAudioFrame(unsigned char *, int, int, int) override { check(); }
    void onConnectResult(bool, const std::string &) override { check(); }
};
std::atomic<bool> ExitCallback::gone{false};

// Ends with work still queued on purpose. A flush, a reset or withdrawing the callback before the
// return would leave nothing to deliver during exit, and the test would pass without testing
// anything.
int runExitChild()
{
    // As in the SDK: the engine exists before the callback object, so the
    // object is destroyed first at exit.
    rtc::RtcMediaSdk *sdk = engine();
    static ExitCallback callback;
    sdk->setCallback(&callback);
    lb::MediaConfig config;
    // 500 frames a second is one every 2 ms, with audio every millisecond, so a delivery is likely
    // to be under way whenever exit begins.
    config.fps = 500;
    config.audioFrameMs = 1;
    config.roomId = "room";
    lb::setMediaConfig(config);
    lb::startFrames();
    for (int i = 0; i < 1000; ++i) {
        // Each round adds this post and the answer to startConnect, which arrives through the same
        // callback and so passes the same check.
        lb::post([](rtc::RtcMediaCallback &cb) { cb.onConnectResult(true, std::string()); }, i);
        sdk->startConnect();
    }
    return 0;
}

} // namespace

class TestEngineThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void callbacksArriveOnEngineThreadsAfterTheCall_data();
    void callbacksArriveOnEngineThreadsAfterTheCall();
    void eachEngineThreadDeliversInPostingOrder();
    void engineAnswersKeepTheirPlaceInTheQueue();
    void postAndWaitRunsOnTheChosenThread();
    void postAndWaitFromAnEngineThread();
    void resetDropsQueuedWork();
    void destroyedCallbackIsWithdrawn();
    void exitWhileDelivering();

private:
    Recorder m_recorder;
};

// Sets no mode, because the tests here rely on the engine answering calls such as startConnect and
// login by itself.
void TestEngineThreads::init()
{
    lb::reset();
    engine()->setCallback(&m_recorder);
    m_recorder.clear();
    m_recorder.onEvent = nullptr;
}

// A reset keeps the registered callback, so the recorder has to be withdrawn separately.
void TestEngineThreads::cleanup()
{
    lb::reset();
    engine()->setCallback(nullptr);
}

// The first column selects a branch of the test and the second names the callback to wait for. A
// name that matches no branch ends up in the last one, the plain post, so a new row needs its own
// branch.
void TestEngineThreads::callbacksArriveOnEngineThreadsAfterTheCall_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("callback");
    QTest::newRow("connect") << "connect" << "onConnectResult";
    QTest::newRow("login") << "login" << "onLoginCallBack";
    QTest::newRow("join") << "join" << "onGroupUserNumChanged";
    QTest::newRow("group chat") << "chat" << "onGroupChatMsgAck";
    QTest::newRow("history") << "history" << "onGroupChatSaveCallback";
    QTest::newRow("participant") << "participant" << "onGroupChatMsg";
    QTest::newRow("post") << "post" << "onDisconnect";
}

void TestEngineThreads::callbacksArriveOnEngineThreadsAfterTheCall()
{
    QFETCH(QString, operation);
    QFETCH(QString, callback);

    // Every row starts logged in. The answer is awaited and cleared, so that it cannot be mistaken
    // for one that arrived while the threads were held.
    engine()->login(loginRecord("teacher"));
    QVERIFY(m_recorder.waitFor("onLoginCallBack"));
    m_recorder.clear();
    rtc::JoinRoomInfo join;
    join.roomId = "room_video";
    std::string msgId;

    {
        // With every engine thread held, the call must still return, and
        // nothing may be delivered before the threads run again: an answer
        // made inside the call would show up here.
        ThreadBlock block;
        if (operation == "connect")
            QCOMPARE(engine()->startConnect(), 0);
        else if (operation == "login")
            QCOMPARE(engine()->login(loginRecord("teacher")), 0);
        else if (operation == "join")
            QCOMPARE(engine()->joinRoom(join), 0);
        else if (operation == "chat")
            QCOMPARE(engine()->sendGroupChatMsg("room_video", rtc::CHAT_TYPE_TEXT, "hi", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, true), 0);
        else if (operation == "history")
            QCOMPARE(engine()->getSaveGroupChatMsg("room_video", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, msgId), 0);
        else if (operation == "participant")
            lb::participantChat("room_video", "student", "hello");
        else
            lb::post([](rtc::RtcMediaCallback &cb) { cb.onDisconnect(7, "gone"); });
        // Still inside the block's scope; the threads resume at the closing brace below.
        QVERIFY(m_recorder.events().empty());
    }

    QVERIFY(m_recorder.waitFor(callback.toStdString()));
    // An operation can bring more callbacks than the one awaited. They are collected too, since
    // the loop below checks the thread of every event.
    lb::flush();
    // Lists two engine threads. With more of them, callbacks on the others would count as coming
    // from a foreign thread.
    const std::set<std::thread::id> engineThreads{lb::engineThreadId(0), lb::engineThreadId(1)};
    for (const Event &event : m_recorder.events()) {
        QVERIFY2(engineThreads.count(event.thread) == 1, event.name.c_str());
        QVERIFY(event.engineThread >= 0);
    }
}

void TestEngineThreads::eachEngineThreadDeliversInPostingOrder()
{
    lb::setThreadCount(3);
    QCOMPARE(lb::threadCount(), 3);
    // The media thread is the last one here: index 2 of 3.
    QCOMPARE(lb::mediaThread(), 2);
    const std::set<std::thread::id> ids{lb::engineThreadId(0), lb::engineThreadId(1), lb::engineThreadId(2)};
    QCOMPARE(ids.size(), std::size_t(3));

    // Guards the three maps, which tasks on three engine threads fill at the same time.
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    std::map<int, std::set<std::thread::id>> threads;
    std::map<int, std::set<int>> reportedIndex;
    constexpr int Tasks = 600;
    // Posted from two threads at once; each thread's tasks keep their order.
    auto poster = [&](int first) {
        // One poster sends the even numbers and the other the odd ones. Steps of 2 reach all three
        // targets, as 0, 2, 4 go to threads 0, 2, 1, so each thread gets 100 tasks from each
        // poster.
        for (int i = first; i < Tasks; i += 2) {
            const int target = i % 3;
            // The tasks refer to locals of this test, so they must all have run before it returns.
            // That is why no check that could return early stands between here and the flush.
            lb::post([&, i, target](rtc::RtcMediaCallback &) {
                std::lock_guard<std::mutex> lock(mutex);
                reportedIndex[target].insert(lb::engineThreadIndex());
                seen[target].push_back(i);
                threads[target].insert(std::this_thread::get_id());
            }, target);
        }
    };
    std::thread other(poster, 1);
    poster(0);
    // Joined before the flush, which could otherwise finish while this thread is still posting.
    other.join();
    lb::flush();

    std::lock_guard<std::mutex> lock(mutex);
    int total = 0;
    for (int target = 0; target < 3; ++target) {
        QCOMPARE(threads[target], std::set<std::thread::id>{lb::engineThreadId(target)});
        QCOMPARE(reportedIndex[target], std::set<int>{target});
        std::vector<int> even, odd;
        // How the two posters interleave is not fixed, so each one's numbers are checked
        // separately. On thread 0 the order 3, 0, 9, 6 is fine, while 6 before 0 is not.
        for (int i : seen[target])
            (i % 2 == 0 ? even : odd).push_back(i);
        QVERIFY(std::is_sorted(even.begin(), even.end()));
        QVERIFY(std::is_sorted(odd.begin(), odd.end()));
        total += int(seen[target].size());
    }
    // The order checks would also pass with tasks missing, so the number that ran is compared as
    // well.
    QCOMPARE(total, Tasks);
}

void TestEngineThreads::engineAnswersKeepTheirPlaceInTheQueue()
{
    // The answers to startConnect and login are queued on this thread. Posting the two markers to
    // the same one makes the order of all four certain; across threads it would not be.
    const int signalling = lb::signallingThread();
    lb::post([](rtc::RtcMediaCallback &cb) { cb.onDisconnect(1, "before"); }, signalling);
    engine()->startConnect();
    engine()->login(loginRecord("teacher"));
    lb::post([](rtc::RtcMediaCallback &cb) { cb.onDisconnect(2, "after"); }, signalling);
    // Waits for the second onDisconnect. It is last in the queue, so everything queued before it
    // has been delivered by then.
    QVERIFY(m_recorder.waitFor("onDisconnect", 2));
    const std::vector<std::string> expected{"onDisconnect", "onConnectResult", "onLoginCallBack", "onDisconnect"};
    QCOMPARE(m_recorder.names(), expected);
    // The list of names cannot tell the two onDisconnect events apart; their text can.
    QCOMPARE(m_recorder.events("onDisconnect").front().arg<std::string>(1), std::string("before"));
}

void TestEngineThreads::postAndWaitRunsOnTheChosenThread()
{
    for (int index = 0; index < lb::threadCount(); ++index) {
        // Plain locals are enough here, since the task is finished before postAndWait returns and
        // nothing else touches them.
        std::thread::id ranOn;
        rtc::RtcMediaCallback *given = nullptr;
        QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &cb) {
            ranOn = std::this_thread::get_id();
            given = &cb;
        }, index));
        // Written by the task before postAndWait returned.
        QVERIFY(ranOn == lb::engineThreadId(index));
        QCOMPARE(given, static_cast<rtc::RtcMediaCallback *>(&m_recorder));
    }
    QCOMPARE(lb::registeredCallback(), static_cast<rtc::RtcMediaCallback *>(&m_recorder));

    engine()->setCallback(nullptr);
    bool ran = false;
    // With no callback registered there is no object to hand to the task, so it is not run and the
    // result is false instead of an endless wait.
    QVERIFY(!lb::postAndWait([&](rtc::RtcMediaCallback &) { ran = true; }));
    QVERIFY(!ran);
}

void TestEngineThreads::postAndWaitFromAnEngineThread()
{
    // From a task on thread 0: waiting for thread 0 runs inline, waiting for
    // thread 1 really waits for it.
    std::vector<int> order;
    QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &) {
        order.push_back(1);
        // If this were queued, thread 0 would wait for a task that only thread 0 could run, and
        // the test would hang.
        QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &) { order.push_back(2); }, 0));
        QVERIFY(lb::postAndWait([&](rtc::RtcMediaCallback &) {
            QCOMPARE(lb::engineThreadIndex(), 1);
            order.push_back(3);
        }, 1));
        order.push_back(4);
    }, 0));
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(order, (std::vector<int>{1, 2, 3, 4}));
}

void TestEngineThreads::resetDropsQueuedWork()
{
    std::atomic<int> queuedRan{0};
    std::future<bool> waiting;
    {
        ThreadBlock block;
        for (int i = 0; i < 5; ++i)
            lb::post([&](rtc::RtcMediaCallback &) { ++queuedRan; });
        // Its answer is queued on thread 0 behind the five posts, and its record in the call log
        // has to disappear with the reset as well.
        engine()->startConnect();
        waiting = std::async(std::launch::async, [&] {
            return lb::postAndWait([&](rtc::RtcMediaCallback &) { ++queuedRan; });
        });
        // Five posts, one answer and the waiter's task make 7; the blocking task is already
        // running and not counted. The check is repeated because the waiter posts from its own
        // thread at its own time.
        QTRY_COMPARE(lb::queuedTasks(0), std::size_t(7));
        lb::startFrames();

        // Runs on another thread because reset waits for the task that this thread has yet to
        // release. Called directly, it would never return.
        auto resetting = std::async(std::launch::async, [] { lb::reset(); });
        // Its task dropped, the waiter returns while thread 0 is still held;
        // reset itself waits for the running task.
        QVERIFY(!waiting.get());
        QCOMPARE(lb::queuedTasks(0), std::size_t(0));
        // Released by hand instead of at the end of the scope, since the reset awaited on the next
        // line cannot finish before it.
        block.release();
        resetting.get();
    }
    // Gives the threads the chance to run anything that survived the reset, so that the zero below
    // means dropped and not merely late.
    lb::flush();
    QCOMPARE(queuedRan.load(), 0);
    QVERIFY(m_recorder.events().empty());
    QVERIFY(lb::calls().empty());
    QCOMPARE(lb::registeredCallback(), static_cast<rtc::RtcMediaCallback *>(&m_recorder));
}

void TestEngineThreads::destroyedCallbackIsWithdrawn()
{
    // Allocated by hand so that the test decides when it is destroyed while still registered.
    auto *transient = new Recorder;
    engine()->setCallback(transient);
    // Shows that the object really was in use before it is deleted, so the null pointer below is
    // the effect of its destruction.
    QVERIFY(lb::postAndWait([](rtc::RtcMediaCallback &cb) { cb.onConnectResult(true, std::string()); }));
    QCOMPARE(transient->count("onConnectResult"), std::size_t(1));
    delete transient;

    // A destroyed callback object is no longer called.
    QCOMPARE(lb::registeredCallback(), static_cast<rtc::RtcMediaCallback *>(nullptr));
    bool ran = false;
    QVERIFY(!lb::postAndWait([&](rtc::RtcMediaCallback &) { ran = true; }));
    QVERIFY(!ran);
}

// The behaviour at exit needs a process of its own, so the test starts its own executable with the
// switch that main handles.
void TestEngineThreads::exitWhileDelivering()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--exit-child"});
    // A child that hangs on exit fails here after 60 seconds.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    // Decided before any application object or test exists, so the child holds only the engine and
    // its callback. Returning from main then starts the destruction of static objects.
    if (argc > 1 && std::string(argv[1]) == "--exit-child")
        return runExitChild();
    // Needed in the parent for the path of the executable and for running the child process.
    QCoreApplication app(argc, argv);
    TestEngineThreads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_threads.moc"
