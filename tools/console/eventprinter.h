#ifndef EVENTPRINTER_H
#define EVENTPRINTER_H

#include <QObject>
#include <QString>
#include <QStringList>

class RpcInbox;
class Timeline;

namespace Sdk {
class Msg;
class User;
}

// Puts everything the SDK reports on the timeline: one connection per
// public signal of the sessions, the way an application listens to them.
class EventPrinter : public QObject
{
    Q_OBJECT

public:
    EventPrinter(Timeline &timeline, RpcInbox *inbox, QObject *parent = nullptr);

    static QString describe(const Sdk::User &user);
    static QString describe(const Sdk::Msg &msg);
    // The display name of a user in the roster, or the id.
    static QString nameOf(const QString &userId);
    // "Ben, Chloe, Dev and 27 more": the first few names of a long list.
    static QString nameList(const QStringList &names);

private:
    void watchLogin();
    void watchUsers();
    void watchMessages();
    void watchMedia();
    void watchBroker();

    Timeline &m_timeline;
};

#endif
