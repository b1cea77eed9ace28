// lumo-classroom-qml: the classroom window in Qt Quick, on the SDK's roster
// and chat models.
//
//   lumo-classroom-qml [--room ID --user ID --name NAME --students N]
//                                              a lesson on the loopback engine
//   lumo-classroom-qml --device --broker HOST[:PORT]
//                                              a class with a classroom device
//   lumo-classroom-qml --self-test --screenshot FILE
//                                              a short checked lesson in the window
#include "chatthreadmodel.h"
#include "classroomcontroller.h"
#include "classroomoptions.h"
#include "classroomsession.h"
#include "qmlselftest.h"
#include "scriptedclass.h"

#include <chatmodel.h>
#include <rostermodel.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication::setApplicationName(QStringLiteral("lumo-classroom-qml"));
    QGuiApplication app(argc, argv);
    const ClassroomOptions options = ClassroomOptions::parse(QGuiApplication::arguments());
    if (options.showHelp) {
        std::printf("%s\n", qPrintable(options.helpText));
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "lumo-classroom-qml: %s\n", qPrintable(options.error));
        return 64;
    }
    if (options.selfTest && options.device) {
        std::fprintf(stderr, "lumo-classroom-qml: the self-test runs on the loopback engine: leave out --device\n");
        return 64;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));
    // A private X server has no OpenGL to speak of: the self-test draws in
    // software.
    if (options.selfTest) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#else
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
#endif
    }

    ClassroomSession session(options);
    LumoSdk::RosterModel roster;
    LumoSdk::ChatModel chat;
    ChatThreadModel chatThreads(&chat);
    ClassroomController classroom(session);
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("roster"), &roster);
    engine.rootContext()->setContextProperty(QStringLiteral("chatThreads"), &chatThreads);
    engine.rootContext()->setContextProperty(QStringLiteral("classroom"), &classroom);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "lumo-classroom-qml: the window did not load\n");
        return 1;
    }
    QTimer::singleShot(0, &session, &ClassroomSession::start);

    int code = 0;
    if (options.selfTest) {
        QmlSelfTest test(*window, *session.scriptedClass(), chatThreads, options.screenshot);
        QTimer::singleShot(0, &test, [&test] { QGuiApplication::exit(test.run()); });
        code = app.exec();
    } else {
        code = app.exec();
    }
    // No engine thread may deliver a frame once the window is gone.
    session.leave();
    return code;
}
