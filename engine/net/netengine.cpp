#include "netengine.h"

#include "deliverer.h"
#include "mediadevices.h"
#include "netlink.h"
#include "netmedia.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QThread>

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <mutex>

namespace rtc {
namespace net {

namespace {

const char VersionText[] = "lumo-net 1.0.0";

// LUMO_MEDIA_ADDRESS keeps the media to one local address (a host with
// several networks); otherwise every interface but loopback is offered.
std::string mediaAddress()
{
    return qEnvironmentVariable("LUMO_MEDIA_ADDRESS").toStdString();
}

QString newClientId()
{
    const quint64 bits = QRandomGenerator::system()->generate64();
    return QStringLiteral("lumo-") + QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
}

// One networked engine: calls are turned into requests on the I/O thread,
// answers and events into callbacks on the signalling thread.
class NetEngine final : public RtcMediaSdk
{
public:
    explicit NetEngine(const EngineAddress &address)
        : m_idPrefix("msg-" + address.mqtt.clientId.mid(5).toStdString() + "-")
    {
        auto *link = new NetLink(address, m_deliverer);
        m_link = link;
        m_media = createNetMedia(m_deliverer, [link](const QString &op, const QJsonObject &body,
                                                     NetMedia::Answer done) {
            link->post([op, body, done](NetLink &l) { l.mediaRequest(op, body, done); });
        }, mediaAddress());
        link->setMedia(m_media.get());
        link->moveToThread(&m_thread);
        endOnThread(link);
        m_thread.setObjectName(QStringLiteral("lumo-net-io"));
        m_thread.start();
    }

    ~NetEngine() override
    {
        shutdown();
    }

    // Ends the connection and the threads; no callback runs afterwards.
    void shutdown()
    {
        std::call_once(m_shutDown, [this] {
            // The media first: it asks the link.
            if (m_media)
                m_media->shutdown();
            m_deliverer.stop();
            // While the application object lives, the link ends in the
            // thread's event loop, after what was queued to it before.
            NetLink *link = m_link.exchange(nullptr);
            if (QThread::currentThread() != &m_thread) {
                QMetaObject::invokeMethod(link, [link] {
                    link->shutdown();
                    delete link;
                }, Qt::BlockingQueuedConnection);
            }
            m_thread.quit();
            m_thread.wait();
        });
    }

    int initSdk(const std::string &, const std::string &, int, const std::string &, int, bool, bool) override
    {
        return 0;
    }

    void setCallback(RtcMediaCallback *callback) override;

    int startConnect() override { return run([](NetLink &l) { l.startConnect(); }); }
    int disConnect() override { return run([](NetLink &l) { l.disConnect(); }); }
    int login(const LoginUserInfo &info) override { return run([info](NetLink &l) { l.login(info); }); }
    int logout() override { return run([](NetLink &l) { l.logout(); }); }
    int getLoginUserList(const std::string &userId) override
    {
        return run([userId](NetLink &l) { l.loginList(userId); });
    }
    int joinRoom(const JoinRoomInfo &info) override { return run([info](NetLink &l) { l.join(info); }); }
    int leaveRoom(const std::string &roomId) override { return run([roomId](NetLink &l) { l.leave(roomId); }); }
    int getGroupList(const GroupListRequest &request) override
    {
        return run([request](NetLink &l) { l.groupList(request); });
    }
    int updateLoginUserName(const std::string &userName, const std::string &loginId, bool notify) override
    {
        return run([userName, loginId, notify](NetLink &l) { l.rename(userName, loginId, notify); });
    }
    int updateGroupUserInfo(const std::string &roomId, const std::string &userInfo, const std::string &,
                            bool notify) override
    {
        return run([roomId, userInfo, notify](NetLink &l) { l.updateMember(roomId, userInfo, notify); });
    }

    int sendChatMsg(const std::string &userId, ChatType type, const std::string &content,
                    MsgUserSaveType saveType, std::string &msgId, bool self) override
    {
        return send(WireKind::UserChat, userId, type, content, false, msgId, self, saveType, false);
    }
    int sendGroupChatMsg(const std::string &roomId, ChatType type, const std::string &content,
                         MsgGroupSaveType saveType, std::string &msgId, bool self) override
    {
        return send(WireKind::GroupChat, roomId, type, content, false, msgId, self, saveType, false);
    }
    int sendUserMsg(const std::string &userId, int type, const std::string &data, bool binary, std::string &msgId,
                    bool self, MsgUserSaveType saveType) override
    {
        return send(WireKind::UserRpc, userId, type, data, binary, msgId, self, saveType, false);
    }
    int sendGroupMsg(const std::string &roomId, int type, const std::string &data, bool binary, std::string &msgId,
                     bool self, MsgGroupSaveType saveType, bool transmit) override
    {
        return send(WireKind::GroupRpc, roomId, type, data, binary, msgId, self, saveType, transmit);
    }
    int sendGroupPaintMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                          std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit) override
    {
        return send(WireKind::GroupPaint, roomId, type, data, binary, msgId, self, saveType, transmit);
    }

    int getSaveUserChatMsg(const std::string &userId, ChatType type, uint64_t startTime, uint64_t endTime,
                           int maxNum, int option, std::string &msgId) override
    {
        return history(WireKind::UserChat, userId, type, startTime, endTime, maxNum, option, msgId);
    }
    int getSaveGroupChatMsg(const std::string &roomId, ChatType type, uint64_t startTime, uint64_t endTime,
                            int maxNum, int option, std::string &msgId) override
    {
        return history(WireKind::GroupChat, roomId, type, startTime, endTime, maxNum, option, msgId);
    }
    int getSaveUserMsg(const std::string &userId, int type, uint64_t startTime, uint64_t endTime, int maxNum,
                       int option, std::string &msgId) override
    {
        return history(WireKind::UserRpc, userId, type, startTime, endTime, maxNum, option, msgId);
    }
    int getSaveGroupMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime, int maxNum,
                        int option, std::string &msgId) override
    {
        return history(WireKind::GroupRpc, roomId, type, startTime, endTime, maxNum, option, msgId);
    }
    int getSaveGroupPaintMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                             int maxNum, int option, std::string &msgId) override
    {
        return history(WireKind::GroupPaint, roomId, type, startTime, endTime, maxNum, option, msgId);
    }

    int deleteSaveChatMsg(const MsgDeleteRequest &request) override
    {
        return run([request](NetLink &l) { l.erase(true, request); });
    }
    int deleteSaveMsg(const MsgDeleteRequest &request) override
    {
        return run([request](NetLink &l) { l.erase(false, request); });
    }

    bool flush(int timeoutMs)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        run([done](NetLink &l) { l.ping([done] { done->set_value(); }); });
        return finished.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

    // The local frame of the room's published stream; dropped without media.
    int pushPublishVideoData(unsigned char *data, int len, int width, int height, const std::string &roomId, int,
                             int) override
    {
        if (m_media)
            m_media->push(data, len, width, height, roomId);
        return 0;
    }

private:
    // A link still there ends, and the I/O thread's OpenSSL state (an
    // mqtts:// connection's random generators) is freed, on the I/O thread
    // as it finishes, before wait() returns: a call queued to the thread is
    // not delivered once the application object is gone, as at the
    // process's exit, and OpenSSL frees a thread's state by itself only
    // when the thread has ended, after wait() has returned, which raced
    // OpenSSL's own exit handler (the state leaked when the handler came
    // first). The link's connection goes with the link.
    void endOnThread(NetLink *link)
    {
        QObject::connect(&m_thread, &QThread::finished, link, [link] {
            link->shutdown();
            delete link;
        }, Qt::DirectConnection);
        QObject::connect(&m_thread, &QThread::finished, [] { OPENSSL_thread_stop(); });
    }

    // A call after shutdown (an exit handler's, say) fails instead of
    // reaching the link, which is gone.
    template<typename Call>
    int run(Call call)
    {
        NetLink *link = m_link.load();
        if (!link)
            return -1;
        link->post(call);
        return 0;
    }

    // The id is made here, before the call returns, as the interface asks.
    int send(WireKind kind, const std::string &target, int type, const std::string &content, bool binary,
             std::string &msgId, bool self, int saveType, bool transmit)
    {
        msgId = m_idPrefix + std::to_string(++m_msgCounter);
        const std::string id = msgId;
        return run([=](NetLink &l) { l.send(kind, target, type, content, binary, id, self, saveType, transmit); });
    }

    // The next cursor is known only when the service answers: it arrives in
    // the answer's msgId, and the caller's msgId is left as it was.
    int history(WireKind kind, const std::string &target, int type, uint64_t startTime, uint64_t endTime,
                int maxNum, int option, const std::string &cursor)
    {
        return run([=](NetLink &l) { l.history(kind, target, type, startTime, endTime, maxNum, option, cursor); });
    }

    const std::string m_idPrefix;
    std::atomic<std::uint64_t> m_msgCounter{0};
    Deliverer m_deliverer;
    QThread m_thread;
    std::atomic<NetLink *> m_link{nullptr};
    std::unique_ptr<NetMedia> m_media;
    std::once_flag m_shutDown;
};

NetEngine *processEngine = nullptr;

void shutdownProcessEngine()
{
    processEngine->shutdown();
}

void NetEngine::setCallback(RtcMediaCallback *callback)
{
    // The process's engine is kept to the end of the process; its threads
    // must end before the callback object, a static object of the SDK, is
    // destroyed, and before OpenSSL's exit handler frees the state that an
    // mqtts:// connection uses (its thread's random generators would leak,
    // and a live connection would use freed state). Exit handlers run in
    // the reverse order of their registration: the callback object exists
    // by now, and OpenSSL, which libmosquitto initialises only at its first
    // TLS connection, is initialised here, before this handler (loading its
    // configuration as libmosquitto asks; a call that asks for no option
    // returns at once and registers nothing).
    static std::once_flag registered;
    if (this == processEngine && callback) {
        std::call_once(registered, [] {
            OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
            std::atexit(shutdownProcessEngine);
        });
    }
    m_deliverer.setCallback(callback);
    if (m_media)
        m_media->setCallback(callback);
}

} // namespace

std::unique_ptr<RtcMediaSdk> createEngine(const std::string &url, std::string *error)
{
    const EngineAddress address = EngineAddress::parse(QString::fromStdString(url), newClientId());
    if (!address.valid) {
        if (error)
            *error = address.error.toStdString();
        return nullptr;
    }
    return std::make_unique<NetEngine>(address);
}

bool flush(RtcMediaSdk *engine, int timeoutMs)
{
    auto *networked = dynamic_cast<NetEngine *>(engine);
    return networked && networked->flush(timeoutMs);
}

std::string version()
{
    return VersionText;
}

std::vector<CameraInfo> cameraList()
{
    return videoCameras();
}

} // namespace net
} // namespace rtc

extern "C" rtc::RtcMediaSdk *lumortc_net_engine(const char *url)
{
    static std::once_flag made;
    std::call_once(made, [url] {
        std::string error;
        std::unique_ptr<rtc::RtcMediaSdk> engine = rtc::net::createEngine(url ? url : "", &error);
        if (!engine)
            return;
        rtc::net::processEngine = static_cast<rtc::net::NetEngine *>(engine.release());
    });
    return rtc::net::processEngine;
}

extern "C" const char *lumortc_net_version()
{
    return rtc::net::VersionText;
}

extern "C" int lumortc_net_cameras(void (*each)(const char *, const char *, void *), void *context)
{
    const std::vector<rtc::CameraInfo> cameras = rtc::net::cameraList();
    for (const rtc::CameraInfo &camera : cameras) {
        if (each)
            each(camera.deviceId.c_str(), camera.name.c_str(), context);
    }
    return int(cameras.size());
}
