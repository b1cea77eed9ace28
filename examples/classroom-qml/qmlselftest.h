#ifndef QMLSELFTEST_H
#define QMLSELFTEST_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ChatThreadModel;
class QQuickItem;
class QQuickWindow;
class ScriptedClass;

// A short lesson on the loopback engine, checked through the Qt Quick
// window: the roster's rows, chat both ways with time, name and role,
// private threads and their unread marks, a
// raised hand and the teacher's invitation to speak, the room's name, the tab order and accessible names; writes
// a screenshot, then leaves the room and checks that the window says so.
class QmlSelfTest : public QObject
{
    Q_OBJECT

public:
    QmlSelfTest(QQuickWindow &window, ScriptedClass &students, ChatThreadModel &chat,
                const QString &screenshot, QObject *parent = nullptr);

    // Plays the lesson with nested event loops; returns 0 when every check holds.
    int run();

private:
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000);
    void check(const QString &what, bool passed);
    QQuickItem *item(const char *name) const;
    QStringList delegateTexts(const char *view) const;
    bool chatShows(const QString &sender, const QString &text) const;
    void askTheRaisedHand();
    void chatInPrivate(const QString &student, const QString &other);
    void choose(const QString &threadName);
    bool keyboardReachesEveryControl() const;

    QQuickWindow &m_window;
    ScriptedClass &m_class;
    ChatThreadModel &m_chat;
    QString m_screenshot;
    int m_failed = 0;
};

#endif
