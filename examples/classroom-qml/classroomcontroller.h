#ifndef CLASSROOMCONTROLLER_H
#define CLASSROOMCONTROLLER_H

#include <QObject>
#include <QString>

class ClassroomSession;

// What the Qt Quick window needs of the session besides the SDK's roster
// and chat models: the room's name, the connection's state, the banner when
// the class is over, sending room chat, the teacher's requests to a
// student's application (the widget window's RPCs) and leaving the room.
class ClassroomController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString roomName READ roomName NOTIFY roomNameChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(bool inRoom READ inRoom NOTIFY inRoomChanged)
    Q_PROPERTY(bool leavingEndsTheClass READ leavingEndsTheClass CONSTANT)

public:
    explicit ClassroomController(ClassroomSession &session, QObject *parent = nullptr);

    QString roomName() const { return m_roomName; }
    QString status() const { return m_status; }
    QString banner() const { return m_banner; }
    bool inRoom() const { return m_inRoom; }
    bool leavingEndsTheClass() const;

    // Sends room chat (an empty `thread`) or private chat to the user
    // `thread`; false if there was nothing to send or it was refused.
    Q_INVOKABLE bool sendChat(const QString &text, const QString &thread);
    // "You (teacher)", "Ben (student)", or the message's own name for
    // someone no longer in the room.
    Q_INVOKABLE QString senderText(const QString &userId, const QString &fallbackName) const;
    Q_INVOKABLE void leave();
    // The teacher's requests to a student's application.
    Q_INVOKABLE void inviteToSpeak(const QString &userId);
    Q_INVOKABLE void endSpeaking(const QString &userId);
    Q_INVOKABLE void lowerHand(const QString &userId);
    // True when the local user is the teacher and `userId` another user.
    Q_INVOKABLE bool mayAskOf(const QString &userId) const;

Q_SIGNALS:
    void roomNameChanged();
    void statusChanged();
    void bannerChanged();
    void inRoomChanged();

private:
    void setStatus(const QString &status);
    void setBanner(const QString &text);
    void ask(const QString &userId, int rpcType);

    ClassroomSession &m_session;
    QString m_roomName;
    QString m_status;
    QString m_banner;
    bool m_inRoom = false;
};

#endif
