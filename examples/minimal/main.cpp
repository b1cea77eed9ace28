// The smallest Lumo application: initialise the SDK, connect, log in, and
// print what the session reports. Runs against whatever engine library
// LumoSdk was installed with (the loopback engine by default).
#include <lumosdk.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    SdkSession::initSdk(QStringLiteral("example"), 0);
    LoginSession *login = LoginSession::getInstance();

    QObject::connect(login, &LoginSession::connectResult, [login](bool ok, const QString &err) {
        std::printf("connected: %s %s\n", ok ? "yes" : "no", qPrintable(err));
        if (ok)
            login->login(QStringLiteral("teacher-1"), QStringLiteral("Ada"), QStringLiteral("desk-7"));
    });
    QObject::connect(login, &LoginSession::loginResult, [&app](bool ok, const QString &err, const QString &loginId) {
        std::printf("logged in: %s %s login id %s\n", ok ? "yes" : "no", qPrintable(err), qPrintable(loginId));
        app.exit(ok ? 0 : 1);
    });
    QTimer::singleShot(10000, &app, [&app] {
        std::printf("no answer from the engine\n");
        app.exit(2);
    });

    login->startConnect();
    return app.exec();
}
