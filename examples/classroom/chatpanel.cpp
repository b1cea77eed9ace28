/*
 * Sorts chat messages and notices into threads and shows one of them at a time. New rows of the
 * chat model pass through takeMessages() to addToThread(), which stores each line in m_threads and
 * then either shows it or counts it as unread. The chooser's current item data is the only record
 * of which thread is shown, so rebuilding the chooser must keep that choice. send() does not add a
 * line itself; the user's own message comes back through the model.
 */
#include "chatpanel.h"

#include <chatmodel.h>
#include <loginsession.h>
#include <msgsession.h>
#include <rtc/rtctypes.h>
#include <usersession.h>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using LumoSdk::ChatModel;

namespace {

// Both a null time and one at 0 ms since the epoch count as missing.
QString timeText(const QDateTime &time)
{
    // A record without a creation time was made just now.
    const QDateTime shown = time.isValid() && time.toMSecsSinceEpoch() > 0 ? time : QDateTime::currentDateTime();
    return shown.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

ChatPanel::ChatPanel(QWidget *parent)
    : QWidget(parent)
    , m_model(new ChatModel(this))
    , m_heading(new QLabel(this))
    , m_view(new QListWidget(this))
    , m_recipients(new QComboBox(this))
    , m_input(new QLineEdit(this))
    , m_send(new QPushButton(tr("&Send"), this))
{
    m_view->setAccessibleName(tr("Conversation"));
    m_view->setWordWrap(true);
    // Lines are laid out again when the width changes, so that wrapped
    // lines leave no gaps.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_recipients->setAccessibleName(tr("Conversation thread"));
    m_recipients->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_input->setAccessibleName(tr("Message"));
    m_input->setPlaceholderText(tr("Write a message"));
    m_send->setAccessibleName(tr("Send message"));
    m_send->setDefault(true);

    m_heading->setBuddy(m_input);
    auto *toLabel = new QLabel(tr("&To:"), this);
    toLabel->setBuddy(m_recipients);
    auto *threadRow = new QHBoxLayout;
    threadRow->addWidget(toLabel);
    threadRow->addWidget(m_recipients, 1);
    auto *writeRow = new QHBoxLayout;
    writeRow->addWidget(m_input, 1);
    writeRow->addWidget(m_send);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_heading);
    layout->addLayout(threadRow);
    layout->addWidget(m_view, 1);
    layout->addLayout(writeRow);
    setTabOrder(m_recipients, m_input);
    setTabOrder(m_input, m_send);
    // The conversation comes last in the tab order although it stands above the input line, so Tab
    // leads from the chooser straight to writing.
    setTabOrder(m_send, m_view);

    connect(m_send, &QPushButton::clicked, this, &ChatPanel::send);
    connect(m_input, &QLineEdit::returnPressed, this, &ChatPanel::send);
    connect(m_recipients, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ChatPanel::showCurrentThread);
    // This is the single way messages enter the panel, whether the user's own or someone else's,
    // room or private.
    connect(m_model, &ChatModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { takeMessages(first, last); });

    MsgSession *msgs = MsgSession::getInstance();
    // A send can be accepted by send() and still fail later; that failure arrives here, for room
    // and private messages alike.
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
    // Filling the chooser is silent, and the choice counts as unchanged because it is empty before
    // and after. The heading and the conversation are therefore set by a call of their own.
    refreshRecipients();
    showCurrentThread();
}

QString ChatPanel::senderText(const QString &userId, const QString &fallbackName) const
{
    UserSession *users = UserSession::getInstance();
    // The user's own role comes from the session itself, so no lookup in the user list is needed.
    if (userId == users->self().userId())
        return users->isMaster() ? tr("You (teacher)") : tr("You (student)");
    const Sdk::User user = users->getUserById(userId);
    // Someone who has left is named as the message names them, without a role.
    if (user.userId().isEmpty())
        return fallbackName.isEmpty() ? userId : fallbackName;
    const QString name = user.userName().isEmpty() ? userId : user.userName();
    return users->isMaster(user) ? tr("%1 (teacher)").arg(name) : tr("%1 (student)").arg(name);
}

void ChatPanel::takeMessages(int first, int last)
{
    const QString self = UserSession::getInstance()->self().userId();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        const QString sender = index.data(ChatModel::SenderRole).toString();
        QString thread;
        // A private thread is keyed by the other person. A message from "ann" and a reply to "ann"
        // both give "ann"; for a room message the key stays empty.
        if (index.data(ChatModel::PrivateRole).toBool())
            thread = sender == self ? index.data(ChatModel::ReceiverRole).toString() : sender;
        // The three values go in with one arg() call, so a "%2" typed in a message or a name stays
        // as typed. Chained calls could replace it.
        const QString line = tr("%1  %2: %3")
                                 .arg(timeText(index.data(ChatModel::TimeRole).toDateTime()),
                                      senderText(sender, index.data(ChatModel::SenderNameRole).toString()),
                                      index.data(ChatModel::TextRole).toString());
        if (!thread.isEmpty() && !m_names.contains(thread))
            m_names.insert(thread, index.data(ChatModel::SenderNameRole).toString());
        addToThread(thread, line, false);
    }
}

void ChatPanel::addToThread(const QString &thread, const QString &line, bool notice)
{
    // The line is stored before the chooser is refreshed, because fillRecipients() lists the
    // threads it finds in m_threads; a first message from someone thus gets its entry at once.
    m_threads[thread].append({line, notice});
    if (thread != currentThread()) {
        // Notices for a thread that is not shown are kept for later without being counted. After
        // two messages the entry reads, for instance, "Ann (2 unread)".
        if (!notice) {
            ++m_unread[thread];
            refreshRecipients();
        }
        return;
    }
    showLine({line, notice});
    m_view->scrollToBottom();
}

void ChatPanel::showLine(const Line &line)
{
    auto *item = new QListWidgetItem(line.text, m_view);
    // Notices are told apart by their slant, not by a faint colour, so
    // that they stay as readable as the messages.
    if (line.notice) {
        QFont font = m_view->font();
        font.setItalic(true);
        item->setFont(font);
    }
}

void ChatPanel::addNotice(const QString &text)
{
    addToThread(QString(), text, true);
}

QString ChatPanel::currentThread() const
{
    return m_recipients->currentData().toString();
}

void ChatPanel::showThread(const QString &userId)
{
    // An id that is not in the chooser leaves the current thread in place. Otherwise the index
    // change itself triggers showCurrentThread().
    const int index = m_recipients->findData(userId);
    if (index >= 0)
        m_recipients->setCurrentIndex(index);
}

void ChatPanel::showCurrentThread()
{
    const QString thread = currentThread();
    m_view->clear();
    // value() is used rather than [] because [] would create an empty thread, and fillRecipients()
    // would go on listing it after that participant left.
    for (const Line &line : m_threads.value(thread))
        showLine(line);
    m_view->scrollToBottom();
    // The unread count is cut from the label: "Ann (2 unread)" gives "Ann".
    const QString name = m_recipients->currentText().section(QStringLiteral(" ("), 0, 0);
    m_heading->setText(thread.isEmpty() ? tr("C&hat with everyone") : tr("C&hat with %1, private").arg(name));
    // take() removes the count and returns it, or 0 if there was none. The refresh then only drops
    // the count from the label: the thread stays the same, so it does not call back into this
    // method.
    if (m_unread.take(thread) > 0)
        refreshRecipients();
}

void ChatPanel::refreshRecipients()
{
    // The choice is read before the rebuild, which empties the chooser. Comparing it afterwards
    // shows whether the entry survived.
    const QString chosen = currentThread();
    fillRecipients(chosen);
    // The thread shown went with its participant: the room's is shown.
    if (currentThread() != chosen)
        showCurrentThread();
}

void ChatPanel::fillRecipients(const QString &chosen)
{
    // Clearing and refilling would otherwise signal index changes, and showCurrentThread() would
    // run for threads nobody chose and wipe their unread counts.
    const QSignalBlocker blocker(m_recipients);
    const QString self = UserSession::getInstance()->self().userId();
    // Names are noted while people are present, so that a thread still has its label after the
    // other person has gone.
    for (const Sdk::User &user : UserSession::getInstance()->getUserList()) {
        if (user.userId() != self)
            m_names.insert(user.userId(), user.userName().isEmpty() ? user.userId() : user.userName());
    }
    // Everyone in the room, and whoever a private thread was with.
    QStringList threads{QString()};
    for (const Sdk::User &user : UserSession::getInstance()->getUserList()) {
        if (user.userId() != self)
            threads.append(user.userId());
    }
    // The room's own key is already in the list as the empty string, so it is not added twice. The
    // hash gives the remaining threads in no fixed order.
    for (auto it = m_threads.cbegin(); it != m_threads.cend(); ++it) {
        if (!threads.contains(it.key()))
            threads.append(it.key());
    }
    m_recipients->clear();
    for (const QString &thread : qAsConst(threads)) {
        const QString name = thread.isEmpty() ? tr("Everyone") : m_names.value(thread, thread);
        const int unread = m_unread.value(thread);
        m_recipients->addItem(unread > 0 ? tr("%1 (%2 unread)").arg(name).arg(unread) : name, thread);
    }
    // findData() gives -1 when the chosen thread is gone; qMax turns that into 0, the entry for
    // everyone.
    m_recipients->setCurrentIndex(qMax(0, m_recipients->findData(chosen)));
}

void ChatPanel::send()
{
    // A message of spaces only is not sent, and spaces around the text are dropped.
    const QString text = m_input->text().trimmed();
    if (text.isEmpty())
        return;
    const Sdk::User &self = UserSession::getInstance()->self();
    const QString to = currentThread();
    MsgSession *msgs = MsgSession::getInstance();
    Sdk::Msg msg(self.userId(), to, rtc::CHAT_TYPE_TEXT, text);
    msg.setSenderName(self.userName());
    // Sent with the self flag: the own message comes back into the chat
    // model like everyone else's, with the time the service gave it.
    int code = 0;
    // An empty thread key means the room, which has to be filled in as the receiver because the
    // message was built with the empty key.
    if (to.isEmpty()) {
        const QString room = LoginSession::getInstance()->roomId();
        msg.setReceiver(room);
        code = msgs->sendGroupChatMsg(room, msg, true, rtc::MSG_GROUP_SAVE_ALWAYS);
    } else {
        code = msgs->sendChatMsg(msg, true, rtc::MSG_USER_SAVE_ALWAYS);
    }
    // On refusal the method returns before the input is cleared, so the text stays there for
    // another try.
    if (code != 0) {
        Q_EMIT failed(tr("the message was refused (code %1)").arg(code));
        return;
    }
    m_input->clear();
}

QStringList ChatPanel::threadLines(const QString &userId) const
{
    QStringList shown;
    for (const Line &line : m_threads.value(userId))
        shown.append(line.text);
    return shown;
}

QStringList ChatPanel::lines() const
{
    // Reads the list widget, so it gives what is on screen, whereas threadLines() reads the stored
    // lines of any thread, shown or not.
    QStringList shown;
    for (int i = 0; i < m_view->count(); ++i)
        shown.append(m_view->item(i)->text());
    return shown;
}
