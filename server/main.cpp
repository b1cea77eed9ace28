// lumo-classroomd: the classroom service of the networked engines, against
// an existing broker and database.

#include "classroomservice.h"
#include "classroomstore.h"
#include "memorypresence.h"
#include "servicelog.h"
#include "servicesettings.h"
#include "sqlpresence.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>

// Runs the setup in dependency order and turns a failure into an exit code: 2 for settings that do
// not parse, 1 for a file or database step that fails. Once the event loop has started, its own
// result is the exit code, which is 0 after quit().
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-classroomd"));

    LumoClassroom::ServiceSettings settings;
    QString error;
    QString aclFile;
    if (!settings.parse(app.arguments(), &error, &aclFile)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Writing the ACL file is a run of its own: the process ends here, before the database is
    // opened.
    if (!aclFile.isEmpty()) {
        QFile file(aclFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(aclFile));
            return 1;
        }
        // Without a user name the text is made out for the client id.
        file.write(LumoClassroom::aclText(settings.userName.isEmpty() ? settings.clientId : settings.userName).toUtf8());
        return 0;
    }

    LumoClassroom::ClassroomStore store;
    if (!store.open(settings.database, &error)) {
        std::fprintf(stderr, "lumo-classroomd: cannot open the database: %s\n", qPrintable(error));
        return 1;
    }
    // Instances that share the database share its presence; one alone
    // keeps it in memory.
    std::unique_ptr<LumoClassroom::PresenceStore> presence;
    if (settings.scaleOut) {
        auto shared = std::make_unique<LumoClassroom::SqlPresence>(store);
        if (!shared->createSchema()) {
            std::fprintf(stderr, "lumo-classroomd: cannot prepare the database: %s\n", qPrintable(store.lastError()));
            return 1;
        }
        presence = std::move(shared);
    } else {
        presence = std::make_unique<LumoClassroom::MemoryPresence>();
    }
    // Declared after the store and the presence it is given, so it is destroyed before them.
    LumoClassroom::ClassroomService service(settings, store, *presence);
    if (!service.prepare(&error)) {
        std::fprintf(stderr, "lumo-classroomd: cannot prepare the database: %s\n", qPrintable(error));
        return 1;
    }
    // Connected before start(), so a ready signal emitted during that call is not missed.
    QObject::connect(&service, &LumoClassroom::ClassroomService::ready, [] {
        std::printf("lumo-classroomd ready\n");
        // Stdout to a pipe or file is usually block buffered; without the flush a process waiting
        // for this line might not see it until exit.
        std::fflush(stdout);
    });
    LumoClassroom::StopSignals stop;
    // The service is stopped while the event loop still exists; quit() then makes exec() return.
    QObject::connect(&stop, &LumoClassroom::StopSignals::received, &app, [&service] {
        service.stop();
        QCoreApplication::quit();
    });
    service.start();
    return app.exec();
}
