#ifndef WORKERTHREAD_H
#define WORKERTHREAD_H

#include <QThread>

// A thread with its own event loop from construction on, stopped and joined
// however the scope that owns it ends.
class WorkerThread : public QThread
{
public:
    WorkerThread() { start(); }
    ~WorkerThread() override
    {
        quit();
        wait();
    }
};

#endif
