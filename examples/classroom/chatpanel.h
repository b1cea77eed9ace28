#ifndef CHATPANEL_H
#define CHATPANEL_H

#include <sdkmsg.h>

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// Room chat and private chat: the conversation as it comes, and a line to
// write to the whole room or to one participant. Arrivals and departures
// are noted in the conversation too.
class ChatPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ChatPanel(QWidget *parent = nullptr);

    // The lines shown, oldest first.
    QStringList lines() const;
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
    void addLine(const QString &text, bool emphasised = false);
    void onRoomMessage(const Sdk::Msg &msg);
    void onPrivateMessage(const Sdk::Msg &msg);
    void refreshRecipients();
    QString nameOf(const QString &userId, const QString &fallback) const;

    QListWidget *m_view;
    QComboBox *m_recipients;
    QLineEdit *m_input;
    QPushButton *m_send;
};

#endif
