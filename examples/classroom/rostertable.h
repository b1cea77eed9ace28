#ifndef ROSTERTABLE_H
#define ROSTERTABLE_H

#include <QIdentityProxyModel>

// The SDK's roster (a list, one row per user) as a table for a tree view:
// one column per thing a teacher looks at. Every column of a row reads the
// user's record from the roster's row.
class RosterTable : public QIdentityProxyModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, RoleColumn, HandColumn, StageColumn, CameraColumn, MicColumn, ColumnCount };

    explicit RosterTable(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(int column, const QModelIndex &source) const;
};

#endif
