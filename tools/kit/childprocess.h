#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

// A helper process of the console (the private broker, the simulated
// device) that is terminated with the console, also when the console itself
// is killed. A broker that drops its privileges at start loses this tie.
class ChildProcess : public QProcess
{
public:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    ChildProcess() { setChildProcessModifier(&dieWithParent); }
#endif

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override { dieWithParent(); }
#endif

private:
    // Runs in the child between fork and exec.
    static void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

#endif
