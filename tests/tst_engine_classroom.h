#ifndef TST_ENGINE_CLASSROOM_H
#define TST_ENGINE_CLASSROOM_H

// The classroom that the engine tests run in: the loopback engine's
// in-memory service with its scripted participants, or (LUMO_TEST_ENGINE=net)
// the networked engine against a real mosquitto and a real lumo-classroomd,
// whose participants are further networked engines. One suite runs on both.

#include "classroomdprocess.h"
#include "mosquittobroker.h"
#include "tst_engine_recorder.h"

#include <classroomstore.h>
#include <netengine.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediasdk.h>

#include <QDir>
#include <QFile>

#include <map>
#include <memory>
#include <string>
#include <vector>

// One networked engine with its callback object, as one console holds them.
struct NetConsole {
    std::unique_ptr<rtc::RtcMediaSdk> engine;
    Recorder recorder;
    rtc::LoginUserInfo login;

    explicit NetConsole(const std::string &url)
    {
        std::string error;
        engine = rtc::net::createEngine(url, &error);
        if (engine)
            engine->setCallback(&recorder);
    }

    ~NetConsole() { drop(); }

    // Ends the engine without a goodbye, as a killed console would.
    void drop()
    {
        if (!engine)
            return;
        engine->setCallback(nullptr);
        engine.reset();
    }

    bool logIn(const rtc::LoginUserInfo &info)
    {
        const std::size_t before = recorder.count("onLoginCallBack");
        engine->login(info);
        if (!recorder.waitFor("onLoginCallBack", before + 1))
            return false;
        const Event answer = recorder.events("onLoginCallBack").back();
        login = answer.arg<rtc::LoginUserInfo>(2);
        return answer.arg<bool>(0);
    }

    rtc::LoginUserInfo logIn(const std::string &userId, int clientType = 1, const std::string &deviceId = {})
    {
        rtc::LoginUserInfo info;
        info.userId = userId;
        info.userName = userId + " name";
        info.clientType = clientType;
        info.deviceId = deviceId;
        return logIn(info) ? login : rtc::LoginUserInfo();
    }

    bool join(const std::string &roomId, const std::string &userInfo = "{}", bool isGroup = false)
    {
        rtc::JoinRoomInfo info;
        info.roomId = roomId;
        info.userInfo = userInfo;
        info.isGroup = isGroup;
        const std::size_t before = recorder.count("onJoinRoomCallBack");
        const std::size_t counts = recorder.count("onGroupUserNumChanged");
        engine->joinRoom(info);
        // The join's count change is the last of its four callbacks.
        return recorder.waitFor("onJoinRoomCallBack", before + 1)
            && recorder.events("onJoinRoomCallBack").back().arg<bool>(1)
            && recorder.waitFor("onGroupUserNumChanged", counts + 1);
    }

    bool leave(const std::string &roomId)
    {
        const std::size_t before = recorder.count("onLeaveRoomCallBack");
        engine->leaveRoom(roomId);
        return recorder.waitFor("onLeaveRoomCallBack", before + 1)
            && recorder.events("onLeaveRoomCallBack").back().arg<bool>(1);
    }
};

class EngineClassroom
{
public:
    enum class Kind { Loopback, Networked };

    static Kind selected()
    {
        return qEnvironmentVariable("LUMO_TEST_ENGINE") == QLatin1String("net") ? Kind::Networked : Kind::Loopback;
    }

    bool networked() const { return m_kind == Kind::Networked; }

    // Starts the broker and the service of the networked classroom.
    bool start(QString *error)
    {
        if (!networked())
            return true;
        if (MosquittoBroker::executable().isEmpty()) {
            *error = QStringLiteral("mosquitto is not installed");
            return false;
        }
        if (!m_broker.start()) {
            *error = m_broker.errorString();
            return false;
        }
        return true;
    }

    // A fresh classroom for each test: the loopback engine reset, or a new
    // service on an empty database and a new engine under test.
    bool reset(QString *error)
    {
        rtc::loopback::reset();
        if (!networked())
            return true;
        m_participants.clear();
        m_store.reset();
        m_engine.reset();
        m_service.kill();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_service.databasePath() + QLatin1String(suffix));
        if (!m_service.start(m_broker.host(), m_broker.port())) {
            *error = m_service.errorString();
            return false;
        }
        std::string failure;
        m_engine = rtc::net::createEngine(url(), &failure);
        *error = QString::fromStdString(failure);
        return bool(m_engine);
    }

    void finish()
    {
        rtc::loopback::reset();
        if (engine())
            engine()->setCallback(nullptr);
        m_participants.clear();
        m_engine.reset();
    }

    rtc::RtcMediaSdk *engine() { return networked() ? m_engine.get() : rtc::RtcMediaSdk::getInstance(); }

    // Every callback asked for so far has been delivered.
    void flush()
    {
        if (networked()) {
            for (auto &participant : m_participants)
                rtc::net::flush(participant->engine.get(), 10000);
            rtc::net::flush(m_engine.get(), 10000);
        } else {
            rtc::loopback::flush();
        }
    }

    // Names of the callbacks on the signalling thread, in order. The
    // networked engine delivers every callback there.
    std::vector<std::string> signallingNames(const Recorder &recorder) const
    {
        std::vector<std::string> names;
        for (const Event &event : recorder.events()) {
            if (networked() || event.engineThread == rtc::loopback::signallingThread())
                names.push_back(event.name);
        }
        return names;
    }

    // Another login (another console).
    std::string addLogin(const rtc::LoginUserInfo &info)
    {
        if (!networked())
            return rtc::loopback::addLogin(info);
        NetConsole &console = participant();
        return console.logIn(info) ? console.login.loginId : std::string();
    }

    // Ends a login with a reason: 5 displaces the engine's own login by a
    // conflicting one, any other is an ordinary logout of another console.
    bool removeLogin(const std::string &loginId, int reason, const rtc::LoginUserInfo &local)
    {
        if (!networked())
            return rtc::loopback::removeLogin(loginId, reason);
        if (reason == 5 && loginId == local.loginId) {
            rtc::LoginUserInfo rival = local;
            rival.deviceId = "rival";
            return participant().logIn(rival);
        }
        for (auto &console : m_participants) {
            if (console->engine && console->login.loginId == loginId) {
                console->engine->logout();
                console->login = rtc::LoginUserInfo();
                return console->recorder.waitFor("onLogoutCallBack");
            }
        }
        return false;
    }

    // A participant joins: the login id of its member record.
    std::string joinParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo,
                                const std::string &userName = std::string())
    {
        if (!networked())
            return rtc::loopback::joinParticipant(roomId, userId, extInfo, userName);
        NetConsole *console = participantOf(userId);
        if (!console) {
            console = &participant();
            rtc::LoginUserInfo info;
            info.userId = userId;
            info.userName = userName;
            if (!console->logIn(info))
                return std::string();
        }
        return console->join(roomId, extInfo) ? console->login.loginId : std::string();
    }

    // A participant leaves: ordinarily, or by losing its connection. The
    // networked classroom cannot make a participant time out.
    bool leaveParticipant(const std::string &roomId, const std::string &userId, rtc::EOffReason reason)
    {
        if (!networked())
            return rtc::loopback::leaveParticipant(roomId, userId, reason);
        NetConsole *console = participantOf(userId);
        if (!console)
            return false;
        if (reason == rtc::OFF_REASON_NETWORK) {
            console->drop();
            return true;
        }
        return console->leave(roomId);
    }

    // A participant in the room says something to it (stored), or sends
    // it an RPC: the message id.
    std::string participantChat(const std::string &roomId, const std::string &userId, const std::string &text)
    {
        if (!networked())
            return rtc::loopback::participantChat(roomId, userId, text);
        NetConsole *console = participantOf(userId);
        std::string msgId;
        if (console)
            console->engine->sendGroupChatMsg(roomId, rtc::CHAT_TYPE_TEXT, text, rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                              false);
        return msgId;
    }

    std::string participantGroupMsg(const std::string &roomId, const std::string &userId, int type,
                                    const std::string &data)
    {
        if (!networked())
            return rtc::loopback::participantGroupMsg(roomId, userId, type, data);
        NetConsole *console = participantOf(userId);
        std::string msgId;
        if (console)
            console->engine->sendGroupMsg(roomId, type, data, false, msgId, false, rtc::MSG_GROUP_SAVE_ALWAYS, false);
        return msgId;
    }

    // The address the SDK is given to run on this classroom's networked
    // engine (empty on the loopback).
    QString engineAddress() const { return networked() ? QString::fromStdString(url()) : QString(); }

    bool canTimeOutParticipants() const { return !networked(); }
    bool hasMedia() const { return !networked(); }
    bool scriptsFailures() const { return !networked(); }
    // The loopback writes the next history cursor at call time; the
    // networked engine can only give it in the answer.
    bool writesCursorAtCall() const { return !networked(); }

    void storeMessage(const rtc::loopback::Message &message)
    {
        if (networked())
            store().store(rtc::net::WireKind(int(message.kind)), message.msg);
        else
            rtc::loopback::storeMessage(message);
    }

    std::vector<rtc::loopback::Message> storedMessages()
    {
        if (!networked())
            return rtc::loopback::storedMessages();
        std::vector<rtc::loopback::Message> messages;
        for (const auto &[kind, msg] : store().storedMessages())
            messages.push_back(rtc::loopback::Message{rtc::loopback::MsgKind(int(kind)), msg});
        return messages;
    }

private:
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_broker.port()); }

    NetConsole &participant()
    {
        m_participants.push_back(std::make_unique<NetConsole>(url()));
        return *m_participants.back();
    }

    NetConsole *participantOf(const std::string &userId)
    {
        for (auto &console : m_participants) {
            if (console->engine && console->login.userId == userId)
                return console.get();
        }
        return nullptr;
    }

    LumoClassroom::ClassroomStore &store()
    {
        if (!m_store) {
            m_store = std::make_unique<LumoClassroom::ClassroomStore>();
            QString error;
            m_store->open(m_service.databasePath(), &error);
        }
        return *m_store;
    }

    Kind m_kind = selected();
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    ClassroomdProcess m_service;
    std::unique_ptr<rtc::RtcMediaSdk> m_engine;
    std::vector<std::unique_ptr<NetConsole>> m_participants;
    std::unique_ptr<LumoClassroom::ClassroomStore> m_store;
};

#endif
