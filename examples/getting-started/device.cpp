// Getting started, device mode: log in, find the classroom device on an MQTT
// broker, start the class, and ask a student a question by RPC; the answer
// comes back through a callable. Run it against lumo-device-sim and a
// broker, e.g.
//   mosquitto -p 1883 &  lumo-device-sim --port 1883 --students 2 &
//   ./device 1883
// Built like the engine-mode program; no moc needed.
#include <LumoSdk/LumoSdk>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

constexpr int Question = 7; // an RPC type of this application

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1883;

    SdkSession::initSdk(QStringLiteral("getting-started"), 0);
    SdkSession::getInstance()->setUseArm(true);
    SdkSession::getInstance()->setMqttPort(port);
    RpcDispatcher::init();
    LoginSession *login = LoginSession::getInstance();
    // The device-path topics are named after the local user's record: set
    // it before the class starts.
    const Sdk::User teacher(QStringLiteral("teacher-1"), 1, QStringLiteral("Ada"), true, true, false, false, false,
                            false, false);
    UserSession::getInstance()->setUser(teacher);
    LumoSdk::RosterModel roster;

    QObject::connect(login, &LoginSession::connectResult, &app, [login, teacher](bool ok, const QString &) {
        if (ok)
            login->login(teacher.userId(), teacher.userName(), QStringLiteral("desk-7"));
    });
    QObject::connect(login, &LoginSession::loginResult, &app, [login](bool ok, const QString &err, const QString &) {
        std::printf("logged in: %s %s\n", ok ? "yes" : "no", qPrintable(err));
        if (ok)
            login->findMqttArm(QStringLiteral("127.0.0.1"));
    });
    // Every detection answer on the broker comes here, also those asked for
    // by other consoles: ask for the class once.
    auto classAsked = std::make_shared<bool>(false);
    QObject::connect(login, &LoginSession::findMqttArmRS, &app,
                     [login, teacher, classAsked](int status, const QString &armId, const QString &) {
                         if (status < 0 || *classAsked)
                             return;
                         *classAsked = true;
                         std::printf("device %s found\n", qPrintable(armId));
                         login->joinMqttRoom(QStringLiteral("room-1"), teacher.toJson(),
                                             {{QStringLiteral("teachername"), teacher.userName()}});
                     });
    QObject::connect(login, &LoginSession::joinRoomResult, &app,
                     [&app](const QString &roomId, bool ok, const QString &err) {
                         std::printf("class %s: %s %s\n", qPrintable(roomId), ok ? "started" : "refused", qPrintable(err));
                         if (!ok)
                             app.exit(1);
                     });
    // The device sends the class's roster once the class has started; ask
    // the first student.
    QObject::connect(UserSession::getInstance(), &UserSession::userList, &app, [&roster, teacher] {
        for (int row = 0; row < roster.rowCount(); ++row) {
            const QString userId = roster.index(row).data(LumoSdk::RosterModel::UserIdRole).toString();
            std::printf("  in the class: %s\n", qPrintable(roster.index(row).data().toString()));
            if (userId == teacher.userId())
                continue;
            Sdk::Rpc question(Question, teacher.userId(), userId);
            question.append(QStringLiteral("question"), QStringLiteral("ready?"));
            MsgSession::getInstance()->sendUserRpc(question, false, false, 0);
            return;
        }
    });
    RpcDispatcher::subscribe(Question, &app, [&app, login](const Sdk::Rpc &answer) {
        std::printf("%s answered: %s\n", qPrintable(answer.sender()), qPrintable(answer.data()));
        login->leaveRoom();
        app.exit(0);
    });
    QTimer::singleShot(15000, &app, [&app] {
        std::printf("no answer from the device\n");
        app.exit(2);
    });

    login->startConnect();
    return app.exec();
}
