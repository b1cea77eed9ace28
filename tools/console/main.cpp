// lumo-console demo: initialises the SDK on the loopback engine, connects,
// logs in and joins a room, printing what comes back.
#include <lumosdk.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char *event, const QString &detail)
{
    std::printf("%-14s %s\n", event, qPrintable(detail));
    std::fflush(stdout);
}

int runDemo(QCoreApplication &app)
{
    SdkSession::initSdk(QStringLiteral("lumo-console"), 0);
    LoginSession *login = LoginSession::getInstance();
    const QString user = QStringLiteral(R"({"userId":"teacher-1","name":"Ada","role":"1"})");

    QObject::connect(login, &LoginSession::connectResult, [login](bool ok, const QString &err) {
        say("connect", ok ? QStringLiteral("ok") : err);
        if (ok)
            login->login(QStringLiteral("teacher-1"), QStringLiteral("Ada"), QStringLiteral("console"));
    });
    QObject::connect(login, &LoginSession::loginResult,
                     [login, user](bool ok, const QString &err, const QString &loginId) {
                         say("login", ok ? loginId : err);
                         if (ok)
                             login->joinRoom(QStringLiteral("demo-room"), user, QString());
                     });
    QObject::connect(login, &LoginSession::joinRoomResult, [&app](const QString &room, bool ok, const QString &err) {
        say("join room", ok ? room : err);
        app.exit(ok ? 0 : 1);
    });
    QTimer::singleShot(10000, &app, [&app] {
        say("timeout", QStringLiteral("no answer from the engine"));
        app.exit(2);
    });
    login->startConnect();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false"));
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args.at(1) == QLatin1String("demo"))
        return runDemo(app);
    std::fprintf(stderr, "usage: lumo-console demo\n");
    return 64;
}
