/*
 * Shows the participants in a table and lets the teacher invite a student to speak, end the turn
 * or lower a hand. RosterModel feeds RosterTable, which the view displays, and changes in the
 * selection or the rows decide anew which buttons are enabled. A click sends a request to the
 * chosen student and changes nothing in the table itself; the student's answer comes back through
 * RpcDispatcher and is passed on as a signal. The heading prefers the participant count announced
 * by the service over the number of rows.
 */
#include "rosterpanel.h"

#include "classroomrpc.h"
#include "rostertable.h"

#include <msgsession.h>
#include <rostermodel.h>
#include <rpcdispatcher.h>
#include <rtc/rtctypes.h>
#include <sdkrpc.h>
#include <usersession.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using LumoSdk::RosterModel;

RosterPanel::RosterPanel(QWidget *parent)
    : QWidget(parent)
    , m_model(new RosterModel(this))
    , m_table(new RosterTable(this))
    , m_heading(new QLabel(this))
    , m_view(new QTreeView(this))
    , m_invite(new QPushButton(tr("&Invite to speak"), this))
    , m_endSpeaking(new QPushButton(tr("&End speaking"), this))
    , m_lowerHand(new QPushButton(tr("&Lower hand"), this))
{
    m_table->setSourceModel(m_model);
    // The model has to be set before the connections below, because setModel() gives the view a
    // new selection model.
    m_view->setModel(m_table);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setAllColumnsShowFocus(true);
    // Names get the room the states leave.
    m_view->header()->setStretchLastSection(false);
    // This sets every column, so the exception for the name column must follow it.
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->header()->setSectionResizeMode(RosterTable::NameColumn, QHeaderView::Stretch);
    m_view->setAccessibleName(tr("Participants"));
    // As the label's buddy, the view gets the focus from the shortcut marked by "&" in the
    // heading.
    m_heading->setBuddy(m_view);
    m_invite->setAccessibleName(tr("Invite the chosen student to speak"));
    m_endSpeaking->setAccessibleName(tr("End the chosen student's turn to speak"));
    m_lowerHand->setAccessibleName(tr("Lower the chosen student's hand"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : actions())
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_heading);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // Keyboard order follows the layout: the table first, then the buttons from left to right.
    setTabOrder(m_view, m_invite);
    setTabOrder(m_invite, m_endSpeaking);
    setTabOrder(m_endSpeaking, m_lowerHand);

    // Confirmations carry the same type numbers as the requests, so one handler serves all three
    // and tells them apart by type.
    for (int type : {ClassroomRpc::InviteToSpeak, ClassroomRpc::EndSpeaking, ClassroomRpc::LowerHand})
        RpcDispatcher::subscribe(type, this, [this](const Sdk::Rpc &rpc) { onConfirmation(rpc); });
    connect(m_invite, &QPushButton::clicked, this, [this] { ask(ClassroomRpc::InviteToSpeak); });
    connect(m_endSpeaking, &QPushButton::clicked, this, [this] { ask(ClassroomRpc::EndSpeaking); });
    connect(m_lowerHand, &QPushButton::clicked, this, [this] { ask(ClassroomRpc::LowerHand); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RosterPanel::updateActions);
    // A hand raised or a turn begun changes the data of a row without moving the selection, so the
    // buttons have to follow this signal too.
    connect(m_table, &QAbstractItemModel::dataChanged, this, &RosterPanel::updateActions);
    connect(m_table, &QAbstractItemModel::rowsRemoved, this, &RosterPanel::updateActions);

    UserSession *users = UserSession::getInstance();
    // An arrival or departure makes the service's last count stale until
    // it sends the next one.
    const auto changed = [this] {
        // Zero marks the count as unknown. If the service said 30 and somebody arrives, the
        // heading shows the number of rows until the next userNumChanged.
        m_announced = 0;
        updateCount();
    };
    connect(m_table, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_table, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(users, &UserSession::userNumChanged, this, [this](uint count) {
        m_announced = count;
        updateCount();
    });
    updateCount();
    updateActions();
}

void RosterPanel::updateCount()
{
    // The service's own count, once it has given one.
    const int count = m_announced > 0 ? int(m_announced) : m_model->rowCount();
    m_heading->setText(tr("&Participants: %1").arg(count));
}

// The one list of the buttons, in the order in which the layout shows them.
QList<QPushButton *> RosterPanel::actions() const
{
    return {m_invite, m_endSpeaking, m_lowerHand};
}

void RosterPanel::updateActions()
{
    // Only the teacher acts on others, and only on a student.
    const QModelIndex current = m_view->currentIndex();
    // A student here is any row that is neither a teacher nor this user.
    const bool student = current.isValid() && !current.data(RosterModel::MasterRole).toBool()
        && current.data(RosterModel::UserIdRole).toString() != UserSession::getInstance()->self().userId();
    const bool teacher = m_allowed && UserSession::getInstance()->isMaster();
    // Without a current row, data() yields an invalid value that reads as false, and the student
    // test keeps the buttons disabled. Inviting and ending exclude each other: a student on stage
    // can only be ended, one off stage only invited.
    const bool speaking = current.data(RosterModel::StageRole).toBool();
    m_invite->setEnabled(teacher && student && !speaking);
    m_endSpeaking->setEnabled(teacher && student && speaking);
    m_lowerHand->setEnabled(teacher && student && current.data(RosterModel::HandRole).toBool());
}

// A switch on top of the role check: while it is off, even the teacher's buttons stay disabled.
void RosterPanel::setActionsAllowed(bool allowed)
{
    m_allowed = allowed;
    updateActions();
}

void RosterPanel::ask(int rpcType)
{
    // With no row chosen the ID is empty, and no request is sent.
    const QString student = m_view->currentIndex().data(RosterModel::UserIdRole).toString();
    if (student.isEmpty())
        return;
    Sdk::Rpc rpc(rpcType, UserSession::getInstance()->self().userId(), student);
    const int code = MsgSession::getInstance()->sendUserRpc(rpc, false, false, rtc::MSG_USER_SAVE_NONE);
    // A nonzero code means the request was not accepted for sending. Zero says nothing about the
    // student yet; that answer arrives in onConfirmation().
    if (code != 0)
        Q_EMIT failed(tr("the request to %1 was refused (code %2)")
                          .arg(m_view->currentIndex().data(Qt::DisplayRole).toString())
                          .arg(code));
}

// Handles the answer to a request made by ask(), where sender and receiver have changed places.
void RosterPanel::onConfirmation(const Sdk::Rpc &rpc)
{
    UserSession *users = UserSession::getInstance();
    const Sdk::User student = users->getUserById(rpc.sender());
    // Ignores messages meant for someone else, senders without a known user ID, and teachers,
    // whose messages of these types are requests and not confirmations.
    if (rpc.receiver() != users->self().userId() || student.userId().isEmpty() || users->isMaster(student))
        return;
    // The user ID stands in for a missing display name, so the message always names somebody.
    const QString name = student.userName().isEmpty() ? student.userId() : student.userName();
    switch (rpc.type()) {
    case ClassroomRpc::InviteToSpeak:
        Q_EMIT confirmed(tr("%1 confirmed the invitation to speak").arg(name));
        break;
    case ClassroomRpc::EndSpeaking:
        Q_EMIT confirmed(tr("%1 confirmed the end of the turn").arg(name));
        break;
    case ClassroomRpc::LowerHand:
        Q_EMIT confirmed(tr("%1 confirmed lowering the hand").arg(name));
        break;
    }
}

// Searches by the displayed name, which need not be unique: of two participants with the same
// name, the upper row is found. Returns -1 when there is none.
int RosterPanel::rowOf(const QString &name) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->index(row, RosterTable::NameColumn).data().toString() == name)
            return row;
    }
    return -1;
}

// An unknown name gives an empty string, which a caller cannot tell from an empty cell.
QString RosterPanel::cellText(const QString &name, int column) const
{
    const int row = rowOf(name);
    return row < 0 ? QString() : m_table->index(row, column).data().toString();
}

bool RosterPanel::select(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0)
        return false;
    // Making the row current also runs updateActions() through currentRowChanged, so the buttons
    // fit the new choice when select() returns. If the row was current already, nothing changes.
    m_view->setCurrentIndex(m_table->index(row, RosterTable::NameColumn));
    return true;
}

// Reads the table and not the source model, so the names come in the order the view shows.
QStringList RosterPanel::names() const
{
    QStringList shown;
    for (int row = 0; row < m_table->rowCount(); ++row)
        shown.append(m_table->index(row, RosterTable::NameColumn).data().toString());
    return shown;
}
