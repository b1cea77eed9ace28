#ifndef ROSTERPANEL_H
#define ROSTERPANEL_H

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;
class RosterTable;

namespace Sdk {
class Rpc;
}

namespace LumoSdk {
class RosterModel;
}

// The live roster of the room on the SDK's roster model: who is in it, who
// is the teacher, raised hands, who is speaking, cameras and microphones,
// with the room's head count. Below it the teacher's actions on the chosen
// student: invite to speak, end speaking, lower the hand. Each is an RPC to
// the student's application, which changes the student's record and
// confirms with an RPC of the same type; the roster shows the change when
// the record comes back.
class RosterPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RosterPanel(QWidget *parent = nullptr);

    // The names shown, top to bottom.
    QStringList names() const;
    // The text in a column of the named user's row; null if no such row.
    QString cellText(const QString &name, int column) const;
    // Chooses the named user's row; false if there is none.
    bool select(const QString &name);
    QTreeView *view() const { return m_view; }
    QList<QPushButton *> actions() const;
    QPushButton *inviteButton() const { return m_invite; }
    QPushButton *endSpeakingButton() const { return m_endSpeaking; }
    QPushButton *lowerHandButton() const { return m_lowerHand; }
    // Off once the user is out of the room: no action can reach anyone.
    void setActionsAllowed(bool allowed);

Q_SIGNALS:
    // An action the service refused.
    void failed(const QString &error);
    // A student's application confirmed a request.
    void confirmed(const QString &text);

private:
    void updateCount();
    void updateActions();
    int rowOf(const QString &name) const;
    void ask(int rpcType);
    void onConfirmation(const Sdk::Rpc &rpc);

    LumoSdk::RosterModel *m_model;
    RosterTable *m_table;
    QLabel *m_heading;
    QTreeView *m_view;
    QPushButton *m_invite;
    QPushButton *m_endSpeaking;
    QPushButton *m_lowerHand;
    bool m_allowed = true;
    uint m_announced = 0; // the room's count as the service last reported it
};

#endif
