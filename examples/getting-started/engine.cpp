// Getting started, engine mode: log in on the loopback engine, enter a room,
// and follow it through the roster and chat models and an RPC callable. The
// loopback engine's control interface plays a student who joins, says hello
// and raises a hand. No moc needed: build it with
//   g++ -std=c++17 engine.cpp $(pkg-config --cflags --libs lumosdk)
#include <LumoSdk/LumoSdk>
#include <LumoSdk/LumoSdkVersion>
#include <rtc/loopbackcontrol.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace lb = rtc::loopback;

constexpr int HandRaised = 7; // an RPC type of this application

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Lumo SDK %s, built with the headers of %s\n", LumoSdk::versionString(), LUMOSDK_VERSION_STRING);

    SdkSession::initSdk(QStringLiteral("getting-started"), 0);
    RpcDispatcher::init();
    LoginSession *login = LoginSession::getInstance();
    const Sdk::User teacher(QStringLiteral("teacher-1"), 1, QStringLiteral("Ada"), true, true, false, false, false,
                            false, false);
    UserSession::getInstance()->setUser(teacher);
    LumoSdk::RosterModel roster;
    LumoSdk::ChatModel chat;

    QObject::connect(login, &LoginSession::connectResult, &app, [login](bool ok, const QString &err) {
        std::printf("connected: %s %s\n", ok ? "yes" : "no", qPrintable(err));
        if (ok)
            login->login(QStringLiteral("teacher-1"), QStringLiteral("Ada"), QStringLiteral("desk-7"));
    });
    QObject::connect(login, &LoginSession::loginResult, &app, [&](bool ok, const QString &err, const QString &) {
        std::printf("logged in: %s %s\n", ok ? "yes" : "no", qPrintable(err));
        if (ok)
            login->joinRoom(QStringLiteral("room-1"), teacher.toJson(), QString());
    });
    QObject::connect(login, &LoginSession::joinRoomResult, &app, [&](const QString &roomId, bool ok, const QString &) {
        std::printf("entered %s: %s\n", qPrintable(roomId), ok ? "yes" : "no");
        if (!ok)
            return app.exit(1);
        // The student, played by the loopback engine.
        const std::string room = roomId.toStdString();
        const Sdk::User student(QStringLiteral("s1"), 2, QStringLiteral("Sam"), true, true, false, false, false,
                                false, false);
        lb::joinParticipant(room, "s1", student.toJson().toStdString(), "Sam");
        lb::participantChat(room, "s1", "hello");
        lb::participantGroupMsg(room, "s1", HandRaised, R"({"hand":true})");
    });

    // Records arrive in the order they were sent: when the hand goes up, the
    // roster and the chat hold the student and the greeting.
    RpcDispatcher::subscribe(HandRaised, &app, [&](const Sdk::Rpc &rpc) {
        std::printf("hand raised by %s\n", qPrintable(rpc.sender()));
        for (int row = 0; row < roster.rowCount(); ++row)
            std::printf("  in the room: %s\n", qPrintable(roster.index(row).data().toString()));
        for (int row = 0; row < chat.rowCount(); ++row)
            std::printf("  said: %s\n", qPrintable(chat.index(row).data().toString()));
        app.exit(roster.rowCount() == 2 && chat.rowCount() == 1 ? 0 : 1);
    });
    QTimer::singleShot(10000, &app, [&app] {
        std::printf("no answer from the engine\n");
        app.exit(2);
    });

    login->startConnect();
    return app.exec();
}
