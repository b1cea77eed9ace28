#ifndef SHELL_H
#define SHELL_H

#include "arrivalbox.h"
#include "exitcode.h"
#include "steprunner.h"

#include <sdkuser.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ConsoleContext;
class LineReader;

// `lumo-console shell`: one command per line, each run like a step of the
// demo (its SDK call, then its answer or a timeout), while everything the
// SDK reports keeps appearing on the timeline. Scripted input stops at the
// first failing command with its exit code; at a keyboard the shell goes on.
// A lost device ends the shell in both cases.
class Shell : public QObject
{
    Q_OBJECT

public:
    Shell(ConsoleContext &context, LineReader &input, bool interactive, QObject *parent = nullptr);

    void start();

Q_SIGNALS:
    void finished(ExitCode code);
    void arrived();

private:
    using Handler = void (Shell::*)(const QStringList &args, StepRun &run);
    struct Command
    {
        QString name;
        QString usage;
        QString awaiting; // the answer it waits for; empty: done at once
        int minArgs;
        Handler handler;
    };

    static const QList<Command> &commands();

    void readNext();
    void execute(const QString &line);
    void onCommandFinished(bool passed, ExitCode code, const QString &text);
    void finish(ExitCode code);
    void prompt();

    void help(const QStringList &args, StepRun &run);
    void connectService(const QStringList &args, StepRun &run);
    void logIn(const QStringList &args, StepRun &run);
    void find(const QStringList &args, StepRun &run);
    void join(const QStringList &args, StepRun &run);
    void leave(const QStringList &args, StepRun &run);
    void say(const QStringList &args, StepRun &run);
    void tell(const QStringList &args, StepRun &run);
    void rpc(const QStringList &args, StepRun &run);
    void board(const QStringList &args, StepRun &run);
    void command(const QStringList &args, StepRun &run);
    void roster(const QStringList &args, StepRun &run);
    void history(const QStringList &args, StepRun &run);
    void erase(const QStringList &args, StepRun &run);
    void sleep(const QStringList &args, StepRun &run);
    void await(const QStringList &args, StepRun &run);
    void awaitMedia(const QStringList &args, StepRun &run);
    void logOut(const QStringList &args, StepRun &run);
    void quit(const QStringList &args, StepRun &run);

    QString brokerHost() const;
    void keepArrivals();
    bool takeArrival(const QString &kind, const QString &from);

    ConsoleContext &m_context;
    LineReader &m_input;
    bool m_interactive;
    StepRunner m_runner;
    Sdk::User m_self;
    QString m_deviceRoom;
    // What arrived from others ("chat", "rpc" or "paint") and has not been
    // awaited yet.
    ArrivalBox m_arrivals;
    ExitCode m_exit = ExitCode::Ok;
    int m_pauseMs = 0;
    bool m_quitting = false;
    bool m_finished = false;
};

#endif
