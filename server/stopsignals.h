#ifndef LUMOCLASSROOM_STOPSIGNALS_H
#define LUMOCLASSROOM_STOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

namespace LumoClassroom {

// Turns SIGTERM and SIGINT into a signal of the event loop, through a pipe
// written by the signal handler (the one thing a handler may safely do).
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace LumoClassroom

#endif
