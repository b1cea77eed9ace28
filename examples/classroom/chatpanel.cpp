#include "chatpanel.h"

#include <loginsession.h>
#include <msgsession.h>
#include <rtc/rtctypes.h>
#include <usersession.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ChatPanel::ChatPanel(QWidget *parent)
    : QWidget(parent)
    , m_view(new QListWidget(this))
    , m_recipients(new QComboBox(this))
    , m_input(new QLineEdit(this))
    , m_send(new QPushButton(tr("&Send"), this))
{
    m_view->setAccessibleName(tr("Conversation"));
    m_view->setWordWrap(true);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_recipients->setAccessibleName(tr("Recipient"));
    m_input->setAccessibleName(tr("Message"));
    m_input->setPlaceholderText(tr("Write a message"));
    m_send->setAccessibleName(tr("Send message"));
    m_send->setDefault(true);

    auto *heading = new QLabel(tr("C&hat"), this);
    heading->setBuddy(m_input);
    auto *toLabel = new QLabel(tr("&To:"), this);
    toLabel->setBuddy(m_recipients);
    auto *row = new QHBoxLayout;
    row->addWidget(toLabel);
    row->addWidget(m_recipients);
    row->addWidget(m_input, 1);
    row->addWidget(m_send);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading);
    layout->addWidget(m_view, 1);
    layout->addLayout(row);
    setTabOrder(m_recipients, m_input);
    setTabOrder(m_input, m_send);
    setTabOrder(m_send, m_view);

    connect(m_send, &QPushButton::clicked, this, &ChatPanel::send);
    connect(m_input, &QLineEdit::returnPressed, this, &ChatPanel::send);

    MsgSession *msgs = MsgSession::getInstance();
    connect(msgs, &MsgSession::roomChatMsg, this, [this](const QString &, const Sdk::Msg &msg) { onRoomMessage(msg); });
    connect(msgs, &MsgSession::chatMsg, this, &ChatPanel::onPrivateMessage);
    const auto reportAck = [this](bool result, const QString &err) {
        if (!result)
            Q_EMIT failed(tr("message not delivered: %1").arg(err));
    };
    connect(msgs, &MsgSession::groupMsgAck, this, reportAck);
    connect(msgs, &MsgSession::chatMsgAck, this, reportAck);

    UserSession *users = UserSession::getInstance();
    connect(users, &UserSession::userIn, this, [this](const Sdk::User &user) {
        addNotice(tr("%1 joined").arg(user.userName()));
        refreshRecipients();
    });
    connect(users, &UserSession::userOut, this, [this](const Sdk::User &user) {
        addNotice(tr("%1 left").arg(user.userName()));
        refreshRecipients();
    });
    connect(users, &UserSession::userAbnormal, this, [this](const Sdk::User &user) {
        addNotice(tr("%1 dropped out").arg(user.userName()));
        refreshRecipients();
    });
    connect(users, &UserSession::userList, this, &ChatPanel::refreshRecipients);
    connect(users, &UserSession::userUpdate, this, &ChatPanel::refreshRecipients);
    refreshRecipients();
}

QString ChatPanel::nameOf(const QString &userId, const QString &fallback) const
{
    const QString name = UserSession::getInstance()->getUserById(userId).userName();
    if (!name.isEmpty())
        return name;
    return fallback.isEmpty() ? userId : fallback;
}

void ChatPanel::refreshRecipients()
{
    const QString chosen = m_recipients->currentData().toString();
    const QString self = UserSession::getInstance()->self().userId();
    m_recipients->clear();
    m_recipients->addItem(tr("Everyone"), QString());
    for (const Sdk::User &user : UserSession::getInstance()->getUserList()) {
        if (user.userId() != self)
            m_recipients->addItem(user.userName().isEmpty() ? user.userId() : user.userName(), user.userId());
    }
    m_recipients->setCurrentIndex(qMax(0, m_recipients->findData(chosen)));
}

void ChatPanel::send()
{
    const QString text = m_input->text().trimmed();
    if (text.isEmpty())
        return;
    const Sdk::User &self = UserSession::getInstance()->self();
    const QString to = m_recipients->currentData().toString();
    MsgSession *msgs = MsgSession::getInstance();
    Sdk::Msg msg(self.userId(), to, rtc::CHAT_TYPE_TEXT, text);
    msg.setSenderName(self.userName());
    int code = 0;
    if (to.isEmpty()) {
        const QString room = LoginSession::getInstance()->roomId();
        msg.setReceiver(room);
        code = msgs->sendGroupChatMsg(room, msg, false, rtc::MSG_GROUP_SAVE_ALWAYS);
    } else {
        code = msgs->sendChatMsg(msg, false, rtc::MSG_USER_SAVE_ALWAYS);
    }
    if (code != 0) {
        Q_EMIT failed(tr("the message was refused (code %1)").arg(code));
        return;
    }
    addLine(to.isEmpty() ? tr("You: %1").arg(text) : tr("You to %1 (private): %2").arg(nameOf(to, to), text));
    m_input->clear();
}

void ChatPanel::onRoomMessage(const Sdk::Msg &msg)
{
    // Own messages are shown when sent.
    if (msg.sender() == UserSession::getInstance()->self().userId())
        return;
    addLine(tr("%1: %2").arg(nameOf(msg.sender(), msg.senderName()), msg.content()));
}

void ChatPanel::onPrivateMessage(const Sdk::Msg &msg)
{
    if (msg.sender() == UserSession::getInstance()->self().userId())
        return;
    addLine(tr("%1 to you (private): %2").arg(nameOf(msg.sender(), msg.senderName()), msg.content()), true);
}

void ChatPanel::addNotice(const QString &text)
{
    auto *item = new QListWidgetItem(text, m_view);
    item->setForeground(QColor(90, 90, 90));
    m_view->scrollToBottom();
}

void ChatPanel::addLine(const QString &text, bool emphasised)
{
    auto *item = new QListWidgetItem(text, m_view);
    if (emphasised) {
        QFont font = item->font();
        font.setItalic(true);
        item->setFont(font);
    }
    m_view->scrollToBottom();
}

QStringList ChatPanel::lines() const
{
    QStringList shown;
    for (int i = 0; i < m_view->count(); ++i)
        shown.append(m_view->item(i)->text());
    return shown;
}
