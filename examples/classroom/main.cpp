// lumo-classroom: a classroom window on the Lumo SDK.
//
//   lumo-classroom                             asks for mode, broker, user and room
//   lumo-classroom --room ID ...               a lesson on the loopback engine
//                                              with scripted students
//   lumo-classroom --device --broker HOST[:PORT]
//                                              a class with a classroom device
//   lumo-classroom --self-test [--device] --screenshot FILE
//                                              a short checked lesson in the window,
//                                              with a private classroom device
#include "classroomoptions.h"
#include "classroomsession.h"
#include "classroomwindow.h"
#include "devicelab.h"
#include "scriptedclass.h"
#include "selftest.h"
#include "signindialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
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
    QApplication app(argc, argv);
    ClassroomOptions options = ClassroomOptions::parse(QApplication::arguments());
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
    ClassroomSession session(options);
    ClassroomWindow window(session);
    window.show();
    QTimer::singleShot(0, &session, &ClassroomSession::start);

    int code = 0;
    if (options.selfTest) {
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
