// lumo-classroom: a classroom window on the Lumo SDK.
//
//   lumo-classroom                             asks for mode, broker, user and room
//   lumo-classroom --room ID ...               a lesson on the loopback engine
//                                              with scripted students
//   lumo-classroom --device --broker HOST[:PORT]
//                                              a class with a classroom device
//   lumo-classroom --engine mqtt://HOST:PORT ...
//                                              a lesson on the networked engine with
//                                              the people who join the room
//   lumo-classroom --server ...                the same with a lumo-server of its own
//   lumo-classroom --self-test [--device] --screenshot FILE
//                                              a short checked lesson in the window,
//                                              with a private classroom device
#include "classroomoptions.h"
#include "classroomserver.h"
#include "classroomsession.h"
#include "classroomwindow.h"
#include "devicelab.h"
#include "peerselftest.h"
#include "scriptedclass.h"
#include "selftest.h"
#include "signindialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *help : {"-h", "--help", "-?", "--help-all"}) {
            if (std::strcmp(argv[i], help) == 0)
                return true;
        }
    }
    return false;
}

// Qt's X11 platform takes -name and --name for its own (the window
// class) and removes them from the arguments; here --name is the user's
// display name, so it is put back when the platform took it.
QStringList withDisplayName(const QStringList &given, QStringList arguments)
{
    for (int i = 0; i + 1 < given.size(); ++i) {
        const QString &option = given.at(i);
        if ((option == QLatin1String("--name") || option == QLatin1String("-name")) && !arguments.contains(option))
            arguments << QStringLiteral("--name") << given.at(i + 1);
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication::setApplicationName(QStringLiteral("lumo-classroom"));
    // Answered by a core application: the widgets' one needs a display.
    if (asksForHelp(argc, argv)) {
        QCoreApplication core(argc, argv);
        std::printf("%s\n", qPrintable(ClassroomOptions::parse(QCoreApplication::arguments()).helpText));
        return 0;
    }
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    QApplication app(argc, argv);
    ClassroomOptions options = ClassroomOptions::parse(withDisplayName(given, QApplication::arguments()));
    if (options.showHelp) {
        std::printf("%s\n", qPrintable(options.helpText));
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "lumo-classroom: %s\n", qPrintable(options.error));
        return 64;
    }
    if (options.signIn) {
        SignInDialog dialog(options);
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        options = dialog.options();
    }
    // The window shows what matters; the SDK's debug log stays off.
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));

    // The device-mode self-test brings its own broker and device.
    DeviceLab lab;
    if (options.selfTest && options.device) {
        if (!lab.start(QStringLiteral("physics"), 3)) {
            std::fprintf(stderr, "lumo-classroom: no classroom device for the self-test: %s\n", qPrintable(lab.error()));
            return 1;
        }
        options.setBroker(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    }
    // A service of the window's own: the others join through the address
    // printed here.
    ClassroomServer server;
    if (options.startServer) {
        if (!server.start()) {
            std::fprintf(stderr, "lumo-classroom: no classroom service: %s\n", qPrintable(server.error()));
            return 1;
        }
        options.engine = server.engineAddress();
        std::printf("lumo-classroom: the room is served at %s\n", qPrintable(options.engine));
        std::fflush(stdout);
    }
    ClassroomSession session(options);
    ClassroomWindow window(session);
    window.show();
    QTimer::singleShot(0, &session, &ClassroomSession::start);

    int code = 0;
    if (options.selfTest && options.networked()) {
        PeerSelfTest test(window, options.userName, options.peer, options.screenshot, options.startServer);
        QTimer::singleShot(0, &test, [&test] { QApplication::exit(test.run()); });
        code = app.exec();
    } else if (options.selfTest) {
        SelfTest test(window, session.scriptedClass(), options.userName, options.screenshot);
        QTimer::singleShot(0, &test, [&test] { QApplication::exit(test.run()); });
        code = app.exec();
    } else {
        code = app.exec();
    }
    // No engine thread may deliver a frame to the window once it is gone.
    session.leave();
    return code;
}
