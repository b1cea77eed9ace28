#ifndef CHATPANEL_H
#define CHATPANEL_H

#include <QHash>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace LumoSdk {
class ChatModel;
}

// Room chat and private chat threads on the SDK's chat model. The thread
// chooser lists the room ("Everyone") and one private thread per
// participant, each with its count of unread messages; the conversation
// shows the chosen thread, every line with its time, the sender's name and
// role, and the line below writes into it. Arrivals, departures and errors
// are noted in the room's thread.
class ChatPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ChatPanel(QWidget *parent = nullptr);

    // The lines of the thread shown, oldest first.
    QStringList lines() const;
    // The lines of a thread: the room's for an empty id, else the private
    // thread with that user.
    QStringList threadLines(const QString &userId) const;
    int unread(const QString &userId) const { return m_unread.value(userId); }
    // Shows the private thread with this user (the room's for an empty id).
    void showThread(const QString &userId);
    QString currentThread() const;

    QLineEdit *input() const { return m_input; }
    QComboBox *recipients() const { return m_recipients; }
    QPushButton *sendButton() const { return m_send; }
    QListWidget *view() const { return m_view; }

    void addNotice(const QString &text);

Q_SIGNALS:
    // A send the service refused or could not deliver.
    void failed(const QString &error);

private:
    void send();
    void takeMessages(int first, int last);
    void addToThread(const QString &thread, const QString &line, bool notice);
    void showCurrentThread();
    void refreshRecipients();
    void fillRecipients(const QString &chosen);
    QString senderText(const QString &userId, const QString &fallbackName) const;

    LumoSdk::ChatModel *m_model;
    QLabel *m_heading;
    QListWidget *m_view;
    QComboBox *m_recipients;
    QLineEdit *m_input;
    QPushButton *m_send;
    struct Line
    {
        QString text;
        bool notice;
    };
    void showLine(const Line &line);
    QHash<QString, QList<Line>> m_threads; // by the other user's id; "" is the room
    QHash<QString, int> m_unread;
    QHash<QString, QString> m_names;       // thread id to the name it had when last seen
};

#endif
