#ifndef CHATTHREADMODEL_H
#define CHATTHREADMODEL_H

#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantList>

// One thread of the SDK's chat model for a QML list view: the room's chat
// (thread "") or the private chat with one user. Lists the threads there
// are, the room's and one per participant or past private partner, each
// with its name and count of messages not read, that is, that came while
// another thread was shown.
class ChatThreadModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString thread READ thread WRITE setThread NOTIFY threadChanged)
    Q_PROPERTY(QVariantList threads READ threads NOTIFY threadsChanged)

public:
    explicit ChatThreadModel(QAbstractItemModel *chat, QObject *parent = nullptr);

    QString thread() const { return m_thread; }
    void setThread(const QString &thread);
    // {"id", "name", "label", "unread"} of each thread, the room's first;
    // the label is the name with the unread count.
    QVariantList threads() const;
    int unread(const QString &thread) const { return m_unread.value(thread); }

Q_SIGNALS:
    void threadChanged();
    void threadsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString threadOf(int sourceRow) const;
    void countArrivals(int first, int last);

    QString m_thread;
    QHash<QString, int> m_unread;
    QHash<QString, QString> m_partners; // private partners by id, with their names
};

#endif
