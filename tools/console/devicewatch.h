#ifndef DEVICEWATCH_H
#define DEVICEWATCH_H

#include <QObject>
#include <QString>

// Tells the two ways a device room ends without the console asking: the
// broker connection is lost (the SDK reports a device search with status -1,
// then the end of the device room with error "-1"), or the device ends the
// class (the end of the device room with the device's reason). Armed once
// the device has been found, so that a failed first search is reported by
// the search itself. With automatic reconnection a lost connection is an
// interruption instead: lost only if the class does not come back.
class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit DeviceWatch(QObject *parent = nullptr);

    void arm() { m_armed = true; }
    void disarm() { m_armed = false; }

Q_SIGNALS:
    void lost(const QString &reason);
    void classEnded(const QString &roomId, const QString &reason);
    void interrupted();
    void recovered(const QString &roomId);

private:
    bool m_armed = false;
    bool m_lost = false;
    bool m_interrupted = false;
};

#endif
