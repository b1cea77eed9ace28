#ifndef CLASSROOMWINDOW_H
#define CLASSROOMWINDOW_H

#include <QMainWindow>
#include <QString>

class BoardPanel;
class ChatPanel;
class ClassroomSession;
class FrameConverter;
class QLabel;
class QPushButton;
class RosterPanel;
class VideoWall;
class Whiteboard;

// The classroom window: the room's name and the button to leave it (or,
// for the teacher of a classroom device, to end the class) on top, the
// roster on the left, the participants' video
// above the whiteboard in the middle, the chat on the right, and a status
// line for the connection, the room and the latest error. A banner across
// the top tells when the class is over without the user asking.
class ClassroomWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ClassroomWindow(ClassroomSession &session, QWidget *parent = nullptr);
    ~ClassroomWindow() override;

    RosterPanel *roster() const { return m_roster; }
    ChatPanel *chat() const { return m_chat; }
    BoardPanel *boardPanel() const { return m_boardPanel; }
    Whiteboard *board() const;
    VideoWall *videoWall() const { return m_video; }
    QString statusText() const;
    quint64 droppedFrames() const;
    QString bannerText() const;
    QString roomTitle() const;
    QPushButton *leaveButton() const { return m_leave; }
    // The controls in keyboard order, the disabled ones included.
    QList<QWidget *> keyboardOrder() const;

private:
    void buildStatusLine();
    void followVideo();
    void nameVideoTiles();
    void showProblem(const QString &text);
    void showEnded(const QString &reason);
    void showLeft(const QString &text);
    void stopSending();
    void showBanner(const QString &text, const QString &background);

    ClassroomSession &m_session;
    FrameConverter *m_converter;
    RosterPanel *m_roster;
    ChatPanel *m_chat;
    BoardPanel *m_boardPanel;
    VideoWall *m_video;
    QLabel *m_banner;
    QLabel *m_title;
    QPushButton *m_leave;
    QLabel *m_connection = nullptr;
    QLabel *m_room = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_dropped = nullptr;
};

#endif
