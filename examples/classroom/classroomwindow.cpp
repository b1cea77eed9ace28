/*
 * Builds the classroom's main window and ties its panels to the session and to the SDK's signals.
 * Video frames go from the engine's thread into the converter and come back as images for the
 * video wall, with the user id as the key of a tile throughout. Session signals drive the status
 * line, the title and the banner; when the class ends or the user leaves, stopSending() switches
 * the controls off. The window keeps a reference to the session, which must outlive it, and has to
 * be built before ClassroomSession::start(), or it misses the first states.
 */
#include "classroomwindow.h"

#include "boardpanel.h"
#include "chatpanel.h"
#include "classroomsession.h"
#include "frameconverter.h"
#include "rosterpanel.h"
#include "videowall.h"
#include "whiteboard.h"

#include <lumosdk.h>
#include <rtc/rtctypes.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using LumoSdk::MediaSession;

namespace {

QLabel *statusLabel(const QString &accessibleName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAccessibleName(accessibleName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

ClassroomWindow::ClassroomWindow(ClassroomSession &session, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_converter(new FrameConverter(this))
    , m_roster(new RosterPanel(this))
    , m_chat(new ChatPanel(this))
    , m_boardPanel(new BoardPanel(this))
    , m_video(new VideoWall(this))
    , m_banner(new QLabel(this))
    , m_title(new QLabel(tr("Not in a room yet"), this))
    // Each mnemonic of the window is its own.
    , m_leave(new QPushButton(session.leavingEndsTheClass() ? tr("E&nd the class") : tr("Leave the roo&m"), this))
{
    setWindowTitle(tr("Lumo classroom"));
    m_roster->setAccessibleName(tr("Roster"));
    m_chat->setAccessibleName(tr("Chat"));
    m_video->setAccessibleName(tr("Video"));
    m_banner->setAccessibleName(tr("Class state"));
    m_banner->setWordWrap(true);
    m_banner->hide();
    m_title->setAccessibleName(tr("Room name"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_leave->setAccessibleName(session.leavingEndsTheClass() ? tr("End the class for everyone")
                                                             : tr("Leave the room"));
    m_leave->setEnabled(false);
    auto *top = new QHBoxLayout;
    top->addWidget(m_title, 1);
    top->addWidget(m_leave);

    auto *middle = new QWidget(this);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->addWidget(m_video, 1);
    middleLayout->addWidget(m_boardPanel, 1);
    // The video gets a share of the height by its rows: one row of tiles
    // leaves the board two thirds, no video leaves it nearly all.
    connect(m_video, &VideoWall::rowsChanged, middle, [middleLayout](int rows) {
        // The stretch factors are rows to 2: two rows of tiles share the height evenly with the
        // board, and three give the video three fifths.
        middleLayout->setStretch(0, rows);
        middleLayout->setStretch(1, 2);
    });
    // The lambda runs only when the signal comes, so the present number of rows is applied by
    // hand. This replaces the equal stretch given when the widgets were added.
    middleLayout->setStretch(0, m_video->rows());
    middleLayout->setStretch(1, 2);

    auto *columns = new QSplitter(Qt::Horizontal, this);
    columns->addWidget(m_roster);
    columns->addWidget(middle);
    columns->addWidget(m_chat);
    // The factors 2, 5 and 3 share out the width gained or lost when the window is resized; the
    // starting widths come from setSizes().
    columns->setStretchFactor(0, 2);
    columns->setStretchFactor(1, 5);
    columns->setStretchFactor(2, 3);
    columns->setChildrenCollapsible(false);
    // The widths add up to 1280, the width asked for below. QSplitter treats them as proportions
    // when margins and handles leave it less.
    columns->setSizes({370, 540, 370});

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_banner);
    layout->addWidget(columns, 1);
    setCentralWidget(central);
    // Creates the labels that the slots connected below write to, so it has to come before those
    // connections.
    buildStatusLine();

    // Tab follows the columns: roster and the teacher's actions, the
    // board's tools, the chat, then the button that leaves the room.
    const QList<QWidget *> order = keyboardOrder();
    // setTabOrder() links two widgets at a time, so the chain is built pair by pair. It starts at
    // 1 because each step looks back at the widget before it.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    m_roster->view()->setFocus();

    followVideo();
    connect(m_chat, &ChatPanel::failed, this, &ClassroomWindow::showProblem);
    connect(m_roster, &RosterPanel::failed, this, &ClassroomWindow::showProblem);
    connect(m_roster, &RosterPanel::confirmed, m_chat, &ChatPanel::addNotice);
    connect(m_boardPanel, &BoardPanel::failed, this, &ClassroomWindow::showProblem);
    connect(&session, &ClassroomSession::problem, this, &ClassroomWindow::showProblem);
    connect(&session, &ClassroomSession::ended, this, &ClassroomWindow::showEnded);
    connect(&session, &ClassroomSession::connectionChanged, this,
            [this](const QString &state) { m_connection->setText(tr("Connection: %1").arg(state)); });
    connect(&session, &ClassroomSession::left, this, &ClassroomWindow::showLeft);
    connect(m_leave, &QPushButton::clicked, &session, &ClassroomSession::leaveRoom);
    // The leave button is enabled only here, since leaveRoom() does nothing before the room is
    // entered. The board's history is also asked for only once there is a room.
    connect(&session, &ClassroomSession::roomEntered, this, [this](const QString &name) {
        m_room->setText(tr("Room: %1").arg(name));
        m_title->setText(tr("Room %1").arg(name));
        setWindowTitle(tr("Lumo classroom - %1").arg(name));
        m_leave->setEnabled(true);
        m_boardPanel->loadHistory();
    });
    resize(1280, 720);
}

ClassroomWindow::~ClassroomWindow() = default;

void ClassroomWindow::buildStatusLine()
{
    m_connection = statusLabel(tr("Connection"), this);
    m_room = statusLabel(tr("Room"), this);
    m_error = statusLabel(tr("Last error"), this);
    m_dropped = statusLabel(tr("Dropped video frames"), this);
    m_connection->setText(tr("Connection: not started"));
    m_room->setText(tr("Room: none"));
    statusBar()->addWidget(m_connection);
    statusBar()->addWidget(m_room);
    statusBar()->addWidget(m_error, 1);
    statusBar()->addPermanentWidget(m_dropped);
    auto *clock = new QTimer(this);
    // The count is polled once a second instead of being updated with each dropped frame. The
    // label stays empty until the first tick.
    connect(clock, &QTimer::timeout, this,
            [this] { m_dropped->setText(tr("Video frames dropped: %1").arg(m_converter->droppedFrames())); });
    clock->start(1000);
}

void ClassroomWindow::followVideo()
{
    MediaSession *media = MediaSession::getInstance();
    // The two lambdas below run on the thread that emits the frame. They capture the converter,
    // and for the local video the user id, by value, so they touch neither the window nor its
    // widgets from there.
    FrameConverter *converter = m_converter;
    // Frames come on the engine's thread; the converter takes them there.
    connect(
        media, &MediaSession::remoteYuv, converter,
        [converter](const QString &, const QString &userId, int, int, const QByteArray &frame, int, int width,
                    int height) { converter->submit(userId, frame, width, height); },
        Qt::DirectConnection);
    const QString self = m_session.self().userId();
    connect(
        media, &MediaSession::localYuv, converter,
        [converter, self](const QString &, int, const QByteArray &frame, int, int width, int height) {
            converter->submit(self, frame, width, height);
        },
        Qt::DirectConnection);
    // There is no direct connection here: with the window as context the lambda runs on the
    // window's thread, where widgets may be changed. frameShown() follows showImage(), so the
    // converter hears about a stream only after its image has been handed to the wall.
    connect(converter, &FrameConverter::frameReady, this, [this](const QString &stream, const QImage &image) {
        m_video->showImage(stream, image);
        m_converter->frameShown(stream);
    });
    connect(media, &MediaSession::streamDestroy, this,
            [this](const QString &, const QString &userId, int, MediaSession::MediaType) {
                m_video->removeStream(userId);
            });
    m_video->setTitle(self, tr("You (preview)"));

    UserSession *users = UserSession::getInstance();
    connect(users, &UserSession::userIn, this, &ClassroomWindow::nameVideoTiles);
    connect(users, &UserSession::userList, this, &ClassroomWindow::nameVideoTiles);
    connect(users, &UserSession::userUpdate, this, &ClassroomWindow::nameVideoTiles);
    // A user who goes can also bring a streamDestroy, so removeStream() may be called twice for
    // the same id.
    connect(users, &UserSession::userOut, this, [this](const Sdk::User &user) { m_video->removeStream(user.userId()); });
}

// Goes through the whole user list on each change, which covers arrivals, full lists and renames
// with one slot. The own id is skipped so that the preview keeps its title.
void ClassroomWindow::nameVideoTiles()
{
    const QString self = m_session.self().userId();
    for (const Sdk::User &user : UserSession::getInstance()->getUserList()) {
        if (user.userId() != self)
            m_video->setTitle(user.userId(), user.userName());
    }
}

// The status line holds only the latest error, while the chat keeps a notice of each one. The
// class goes on, so no control is disabled.
void ClassroomWindow::showProblem(const QString &text)
{
    m_error->setText(tr("Error: %1").arg(text));
    m_chat->addNotice(tr("Error: %1").arg(text));
}

// background is pasted into the style sheet as it is, so it must be a colour that Qt style sheets
// understand, such as "#b3261e".
void ClassroomWindow::showBanner(const QString &text, const QString &background)
{
    m_banner->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; padding: 8px; font-weight: bold; }").arg(background));
    m_banner->setText(text);
    m_banner->show();
}

// For an end the user did not ask for: a red banner, and the reason also goes to the error label.
// showLeft() uses blue and leaves that label alone, because leaving is no error.
void ClassroomWindow::showEnded(const QString &reason)
{
    showBanner(tr("The class is over: %1").arg(reason), QStringLiteral("#b3261e"));
    m_error->setText(tr("Error: %1").arg(reason));
    m_chat->addNotice(tr("The class is over: %1").arg(reason));
    stopSending();
}

void ClassroomWindow::showLeft(const QString &text)
{
    showBanner(text, QStringLiteral("#1d4f91"));
    m_chat->addNotice(text);
    stopSending();
}

// Serves both ways a class can end. Nothing in this window switches the input, the board or the
// roster's actions on again, so it stays readable but takes part in no second class.
void ClassroomWindow::stopSending()
{
    // Nothing sent from here would reach anyone any more.
    m_chat->input()->setEnabled(false);
    m_chat->sendButton()->setEnabled(false);
    m_boardPanel->setEnabled(false);
    m_leave->setEnabled(false);
    m_roster->setActionsAllowed(false);
}

// The three parts are always there, even when empty: before the start and without an error the
// text is "Connection: not started | Room: none | ".
QString ClassroomWindow::statusText() const
{
    return QStringList{m_connection->text(), m_room->text(), m_error->text()}.join(QStringLiteral(" | "));
}

Whiteboard *ClassroomWindow::board() const
{
    return m_boardPanel->board();
}

// The constructor turns this list into the tab order, so a control added to the window belongs
// here too. m_leave comes last although it stands at the top, so that tabbing forward reaches the
// lesson's controls first.
QList<QWidget *> ClassroomWindow::keyboardOrder() const
{
    QList<QWidget *> order{m_roster->view()};
    for (QPushButton *action : m_roster->actions())
        order << action;
    order << m_boardPanel->tools() << m_chat->recipients() << m_chat->input() << m_chat->sendButton()
          << m_chat->view() << m_leave;
    return order;
}

QString ClassroomWindow::roomTitle() const
{
    return m_title->text();
}

// isVisible() is also false while the window itself is not shown, so the text stays empty until
// then even if a banner has been set.
QString ClassroomWindow::bannerText() const
{
    return m_banner->isVisible() ? m_banner->text() : QString();
}

// Asks the converter directly, so the number can be ahead of the label, which is up to a second
// old.
quint64 ClassroomWindow::droppedFrames() const
{
    return m_converter->droppedFrames();
}
