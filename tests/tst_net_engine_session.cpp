// The networked engine's requests made before its session with the service
// opens: they wait for it however long the broker takes to let the
// connection in (a storm of connects waits in the broker's listen queue),
// keep their order, and fail when no session comes.

#include "tst_engine_classroom.h"

#include "../tools/common/mosquittolaunch.h"

#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The engine's bound on waiting for an answer (NetLink::AnswerTimeoutMs).
constexpr int AnswerTimeoutMs = 10000;

// A loopback port whose connections the kernel completes at once but that
// nobody accepts until release(): the client's CONNECT waits unread, as in
// a broker's full listen queue. Released, it relays each accepted
// connection to the broker.
class HeldDoor
{
public:
    HeldDoor()
        : m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (m_listener >= 0 && (m_port = MosquittoLaunch::bindLoopbackPort(m_listener)) != 0)
            ::listen(m_listener, 16);
    }
    ~HeldDoor()
    {
        m_stopping = true;
        if (m_relay.joinable())
            m_relay.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    HeldDoor(const HeldDoor &) = delete;
    HeldDoor &operator=(const HeldDoor &) = delete;

    int port() const { return m_port; }

    void release(int brokerPort)
    {
        m_relay = std::thread([this, brokerPort] { relay(brokerPort); });
    }

private:
    void relay(int brokerPort)
    {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        while (!m_stopping) {
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int broker = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in address = MosquittoLaunch::loopbackAddress(brokerPort);
                if (client >= 0 && broker >= 0
                    && ::connect(broker, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                    fds.push_back({client, POLLIN, 0});
                    fds.push_back({broker, POLLIN, 0});
                }
            }
            // Pairs after the listener: client, broker.
            for (std::size_t i = 1; i + 1 < fds.size(); i += 2) {
                for (std::size_t side = 0; side < 2; ++side) {
                    pollfd &from = fds[i + side];
                    if (!(from.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[16384];
                    const ssize_t got = ::read(from.fd, buffer, sizeof buffer);
                    if (got > 0)
                        ::send(fds[i + 1 - side].fd, buffer, std::size_t(got), MSG_NOSIGNAL);
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }

    int m_listener;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_relay;
};

} // namespace

class TestNetEngineSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void requestsWaitForTheSession_data();
    void requestsWaitForTheSession();

private:
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
};

void TestNetEngineSession::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
}

void TestNetEngineSession::cleanupTestCase()
{
    QVERIFY(m_service.terminate());
}

void TestNetEngineSession::requestsWaitForTheSession_data()
{
    QTest::addColumn<int>("heldMs"); // -1: never let in
    // Longer than the engine's sweep of its requests (500 ms) and than the
    // kernel's first SYN retry (1 s), which a full listen queue costs.
    QTest::newRow("held 1.5 s") << 1500;
    QTest::newRow("never let in") << -1;
}

void TestNetEngineSession::requestsWaitForTheSession()
{
    QFETCH(int, heldMs);
    HeldDoor door;
    QVERIFY(door.port() != 0);
    NetConsole console("mqtt://127.0.0.1:" + std::to_string(door.port()));
    QVERIFY(console.engine);
    rtc::LoginUserInfo info;
    info.userId = "held-user";
    console.engine->login(info);
    rtc::JoinRoomInfo room;
    room.roomId = "held-room";
    console.engine->joinRoom(room);

    if (heldMs < 0) {
        // They fail, never wait for ever: the attempt ends with the
        // keep-alive ("network"), or the requests time out.
        QVERIFY(console.recorder.waitFor("onLoginCallBack", 1, AnswerTimeoutMs + 5000));
        const Event login = console.recorder.events("onLoginCallBack").front();
        QCOMPARE(login.arg<bool>(0), false);
        QVERIFY(!login.arg<std::string>(1).empty());
        QVERIFY(console.recorder.waitFor("onJoinRoomCallBack"));
        QCOMPARE(console.recorder.events("onJoinRoomCallBack").front().arg<bool>(1), false);
        return;
    }
    QThread::msleep(heldMs);
    QCOMPARE(console.recorder.count("onLoginCallBack"), std::size_t(0));
    door.release(m_broker.port());
    QVERIFY(console.recorder.waitFor("onLoginCallBack"));
    const Event login = console.recorder.events("onLoginCallBack").front();
    QVERIFY2(login.arg<bool>(0), login.arg<std::string>(1).c_str());
    QVERIFY(console.recorder.waitFor("onJoinRoomCallBack"));
    QVERIFY(console.recorder.events("onJoinRoomCallBack").front().arg<bool>(1));
    // In the order asked: the login was answered before the join.
    const std::vector<std::string> names = console.recorder.names();
    const auto loginAt = std::find(names.begin(), names.end(), "onLoginCallBack");
    const auto joinAt = std::find(names.begin(), names.end(), "onJoinRoomCallBack");
    QVERIFY(loginAt < joinAt);
}

QTEST_GUILESS_MAIN(TestNetEngineSession)
#include "tst_net_engine_session.moc"
