#ifndef CLASSROOMLESSON_H
#define CLASSROOMLESSON_H

#include "exitcode.h"
#include "steprunner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ConsoleContext;

// The scripted lesson of `lumo-console demo`: each step makes the SDK calls
// an application makes for one part of a lesson and waits for the answer
// the SDK delivers. Engine mode and device mode differ only where the
// transports do (entering and leaving the room, and what acknowledges a
// message); each step shows both.
class ClassroomLesson : public QObject
{
    Q_OBJECT

public:
    ClassroomLesson(ConsoleContext &context, QObject *parent = nullptr);

    void start();

Q_SIGNALS:
    void finished(ExitCode code);

private:
    void initialise(StepRun &run);
    void connectToService(StepRun &run);
    void logIn(StepRun &run);
    void findDevice(StepRun &run);
    void startDeviceClass(StepRun &run);
    void joinRoom(StepRun &run);
    void studentsArrive(StepRun &run);
    void chatWithRoom(StepRun &run);
    void chatWithStudent(StepRun &run);
    void askStudent(StepRun &run);
    void restartBroker(StepRun &run);
    void drawOnBoard(StepRun &run);
    void watchVideo(StepRun &run);
    void readHistory(StepRun &run);
    void leaveRoom(StepRun &run);
    void logOut(StepRun &run);

    void addSteps();
    void add(const QString &title, const QString &awaiting, void (ClassroomLesson::*step)(StepRun &),
             ExitCode timeoutCode = ExitCode::Timeout);
    void followTheLesson();
    void runNext();
    void onStepFinished(bool passed, ExitCode code, const QString &text);
    void abortLesson(ExitCode code, const QString &reason);
    void finish(ExitCode code);
    void printSummary(ExitCode code);

    QString brokerAddress() const;
    QString firstStudent() const;
    bool rosterComplete() const;

    ConsoleContext &m_context;
    StepRunner m_runner;
    QList<Step> m_steps;
    int m_next = 0;
    int m_passed = 0;
    bool m_finished = false;
    QString m_failure;

    // What the lesson saw, for the summary.
    QString m_deviceRoom;     // the room the device reported
    int m_announcedCount = 0; // the room's user count as last reported
    int m_rosterSize = 0;
    QStringList m_rosterNames;
    int m_chatsSent = 0;
    int m_chatsReceived = 0;
    int m_rpcsSent = 0;
    int m_rpcsDelivered = 0;
    int m_strokesSent = 0;
    int m_strokesReceived = 0;
    bool m_published = false;
    QString m_video;
    int m_historyEntries = -1;
};

#endif
