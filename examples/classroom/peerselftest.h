#ifndef PEERSELFTEST_H
#define PEERSELFTEST_H

#include <QObject>
#include <QString>

#include <functional>

class ClassroomWindow;

// A short lesson on the networked engine between this window and another
// one, held by another lumo-classroom that runs the same test: each sees
// the other in the roster and the other's video move in its tile, writes
// a screenshot of the window with that video, then greets the other in
// the room chat and waits for the other's greeting before leaving, so that
// neither leaves before the other has seen it. The window that serves the
// room waits for the other to leave first.
class PeerSelfTest : public QObject
{
    Q_OBJECT

public:
    PeerSelfTest(ClassroomWindow &window, const QString &userName, const QString &peerName,
                 const QString &screenshot, bool servesTheRoom, QObject *parent = nullptr);

    // Plays the lesson with nested event loops; returns 0 when every check holds.
    int run();

private:
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);
    void check(const QString &what, bool passed);
    bool peerVideoMoves();
    bool showsGreetingOf(const QString &name) const;
    static QString greeting(const QString &name);

    ClassroomWindow &m_window;
    QString m_userName;
    QString m_peerName;
    QString m_screenshot;
    bool m_servesTheRoom;
    int m_failed = 0;
};

#endif
