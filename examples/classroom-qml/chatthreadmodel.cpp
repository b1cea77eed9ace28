/*
 * Splits one chat model into threads by working out a key for each source row and accepting the
 * rows whose key equals the chosen one. The key is empty for room chat and the other party's user
 * id for private chat. Newly inserted rows also go through countArrivals, which remembers private
 * partners and counts messages outside the shown thread. threads() joins those records with the
 * session's current users to build the list for a chooser.
 */
#include "chatthreadmodel.h"

#include <chatmodel.h>
#include <usersession.h>

#include <QVariantMap>

using LumoSdk::ChatModel;

ChatThreadModel::ChatThreadModel(QAbstractItemModel *chat, QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(chat);
    // Listens to the source model because rows of hidden threads don't show up in the proxy's own
    // signals. Rows already present at this point are filtered but not counted.
    connect(chat, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { countArrivals(first, last); });
    UserSession *users = UserSession::getInstance();
    // A braced list needs one common type, so the signals in this loop must share a signature.
    // Each of them can change the names or users that threads() reports.
    for (auto signal : {&UserSession::userIn, &UserSession::userOut, &UserSession::userUpdate,
                        &UserSession::userAbnormal})
        connect(users, signal, this, &ChatThreadModel::threadsChanged);
    connect(users, &UserSession::userList, this, &ChatThreadModel::threadsChanged);
}

QString ChatThreadModel::threadOf(int sourceRow) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0);
    if (!index.data(ChatModel::PrivateRole).toBool())
        return QString();
    const QString sender = index.data(ChatModel::SenderRole).toString();
    // Both directions of a conversation get the same key: for the local user t1, a message from t1
    // to s1 and one from s1 to t1 both give s1.
    return sender == UserSession::getInstance()->self().userId() ? index.data(ChatModel::ReceiverRole).toString()
                                                                 : sender;
}

bool ChatThreadModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return threadOf(sourceRow) == m_thread;
}

void ChatThreadModel::countArrivals(int first, int last)
{
    // The range is inclusive: first 4 and last 4 mean one row.
    for (int row = first; row <= last; ++row) {
        const QString thread = threadOf(row);
        if (!thread.isEmpty() && !m_partners.contains(thread)) {
            const QModelIndex index = sourceModel()->index(row, 0);
            UserSession *users = UserSession::getInstance();
            // An own message carries the local user's name as sender, so the partner's name has to
            // be looked up instead. The name found first is kept for later messages.
            const bool own = index.data(ChatModel::SenderRole).toString() == users->self().userId();
            m_partners.insert(thread, own ? users->getUserById(thread).userName()
                                          : index.data(ChatModel::SenderNameRole).toString());
        }
        if (thread != m_thread)
            ++m_unread[thread];
    }
    Q_EMIT threadsChanged();
}

void ChatThreadModel::setThread(const QString &thread)
{
    if (thread == m_thread)
        return;
    // The order matters: filterAcceptsRow reads m_thread during the refiltering, and listeners to
    // threadsChanged must find the count already gone.
    m_thread = thread;
    m_unread.remove(thread);
    invalidateFilter();
    Q_EMIT threadChanged();
    Q_EMIT threadsChanged();
}

QVariantList ChatThreadModel::threads() const
{
    UserSession *users = UserSession::getInstance();
    const QString self = users->self().userId();
    QVariantList list;
    const auto add = [this, &list](const QString &id, const QString &name) {
        const int unread = m_unread.value(id);
        const QString label = unread > 0 ? tr("%1 (%2 unread)").arg(name).arg(unread) : name;
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("unread"), unread}});
    };
    add(QString(), tr("Everyone"));
    QStringList listed;
    for (const Sdk::User &user : users->getUserList()) {
        if (user.userId() == self)
            continue;
        add(user.userId(), user.userName().isEmpty() ? user.userId() : user.userName());
        listed.append(user.userId());
    }
    // Someone who has left keeps the thread held with them.
    for (auto it = m_partners.cbegin(); it != m_partners.cend(); ++it) {
        // Skips partners who are still present, so they appear once, under their current name. The
        // hash gives the remaining ones no particular order.
        if (!listed.contains(it.key()))
            add(it.key(), it.value().isEmpty() ? it.key() : it.value());
    }
    return list;
}
