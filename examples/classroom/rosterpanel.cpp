#include "rosterpanel.h"

#include <usersession.h>

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString cameraText(UserSession::CameraState state)
{
    switch (state) {
    case UserSession::CameraOn:
        return RosterPanel::tr("on");
    case UserSession::CameraOff:
        return RosterPanel::tr("off");
    case UserSession::CameraMuted:
        return RosterPanel::tr("muted");
    case UserSession::CameraNone:
        break;
    }
    return RosterPanel::tr("none");
}

QString micText(UserSession::MicState state)
{
    switch (state) {
    case UserSession::MicOn:
        return RosterPanel::tr("on");
    case UserSession::MicOff:
        return RosterPanel::tr("off");
    case UserSession::MicMuted:
        break;
    }
    return RosterPanel::tr("muted");
}

} // namespace

RosterPanel::RosterPanel(QWidget *parent)
    : QWidget(parent)
    , m_heading(new QLabel(this))
    , m_view(new QTreeWidget(this))
{
    m_view->setColumnCount(4);
    m_view->setHeaderLabels({tr("Name"), tr("Role"), tr("Camera"), tr("Mic")});
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    // Names get the room the states leave.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->setAccessibleName(tr("Participants"));
    m_heading->setBuddy(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_heading);
    layout->addWidget(m_view);

    UserSession *users = UserSession::getInstance();
    connect(users, &UserSession::userList, this, &RosterPanel::refresh);
    // An arrival or departure makes the service's last count stale until
    // it sends the next one.
    const auto changed = [this] {
        m_announced = 0;
        refresh();
    };
    connect(users, &UserSession::userIn, this, changed);
    connect(users, &UserSession::userOut, this, changed);
    connect(users, &UserSession::userAbnormal, this, changed);
    connect(users, &UserSession::userUpdate, this, &RosterPanel::refresh);
    connect(users, &UserSession::selfChanged, this, &RosterPanel::refresh);
    connect(users, &UserSession::userNumChanged, this, &RosterPanel::setCount);
    refresh();
}

void RosterPanel::setCount(uint count)
{
    m_announced = count;
    refresh();
}

void RosterPanel::refresh()
{
    UserSession *users = UserSession::getInstance();
    const QList<Sdk::User> list = users->getUserList();
    m_view->clear();
    for (const Sdk::User &user : list) {
        const bool master = users->isMaster(user);
        auto *item = new QTreeWidgetItem(m_view, {user.userName().isEmpty() ? user.userId() : user.userName(),
                                                  master ? tr("teacher") : tr("student"),
                                                  cameraText(users->cameraState(user)),
                                                  micText(users->micState(user))});
        item->setToolTip(0, user.userId());
        if (master) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
    }
    // The service's own count, once it has given one.
    const int count = m_announced > 0 ? int(m_announced) : list.size();
    m_heading->setText(tr("&Participants: %1").arg(count));
}

QStringList RosterPanel::names() const
{
    QStringList shown;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i)
        shown.append(m_view->topLevelItem(i)->text(0));
    return shown;
}
