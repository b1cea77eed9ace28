#ifndef SELFTEST_H
#define SELFTEST_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ClassroomWindow;
class ScriptedClass;

// A short lesson on the loopback engine or with a classroom device, checked
// through what the window shows: the roster's names and states, chat lines both ways, room and
// private, video tiles whose pixels change between frames, strokes on the
// board from a student and from the user, a visitor's departure, the tab
// order and accessible names. Writes a screenshot of the window, then loses
// the service and checks the status line and the banner. With a device:
// the device's room and students, the small note in place of video, chat,
// a confirmed request and a stroke through the device, then the end of the
// class.
class SelfTest : public QObject
{
    Q_OBJECT

public:
    // Without scripted students the lesson is held with a classroom device.
    SelfTest(ClassroomWindow &window, ScriptedClass *students, const QString &userName,
             const QString &screenshot, QObject *parent = nullptr);

    // Plays the lesson with nested event loops; returns 0 when every check holds.
    int run();

private:
    void playTheScriptedLesson();
    void holdTheDeviceLesson();
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000);
    void check(const QString &what, bool passed);
    bool showsLine(const QString &line) const;
    bool showsMessage(const QString &thread, const QString &sender, const QString &text) const;
    QString userIdOf(const QString &name) const;
    bool conversationHasNoGaps() const;
    void sendChat(const QString &thread, const QString &text);
    void drawOnBoard(qreal lift = 0);
    void useTheBoardTools();
    void redrawTheBoard();
    void clearTheBoard();
    bool videoChanges();
    bool busyWindowDropsFrames();
    void teachTheRaisedHand();
    bool keyboardReachesEveryControl();
    bool mnemonicsAreUnique() const;
    void loseTheService();

    ClassroomWindow &m_window;
    ScriptedClass *m_class;
    QStringList m_students;
    QString m_visitor;
    QString m_userName;
    QString m_screenshot;
    int m_failed = 0;
};

#endif
