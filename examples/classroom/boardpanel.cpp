/*
 * Joins the drawing tools to the whiteboard and the whiteboard to the room's board records. A
 * drawn stroke, an undo or a clear is only sent; the board changes when the record comes back
 * through receive() and apply(). After loadHistory() the stored records arrive as separate
 * answers, and live records wait in m_meanwhile until the last answer is in. finishHistory() then
 * replays both lists on an empty board, with m_applied keeping a record that is in both from being
 * drawn twice.
 */
#include "boardpanel.h"

#include "boardedit.h"
#include "boardstroke.h"
#include "whiteboard.h"

#include <loginsession.h>
#include <msgsession.h>
#include <rpcmsghistory.h>
#include <rtc/rtctypes.h>
#include <sdkrpc.h>
#include <sdksession.h>
#include <usersession.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

BoardPanel::BoardPanel(QWidget *parent)
    : QWidget(parent)
    , m_board(new Whiteboard(this))
    , m_colors(new QComboBox(this))
    , m_width(new QSpinBox(this))
    , m_eraser(new QPushButton(tr("Erase&r"), this))
    , m_undo(new QPushButton(tr("&Undo"), this))
    , m_clear(new QPushButton(tr("Cle&ar"), this))
{
    // Each colour is stored as its item's data, where choosePen() reads it, so the translated
    // names can change freely.
    const QList<QPair<QString, QColor>> pens{{tr("Blue"), QColor(20, 60, 170)},
                                             {tr("Red"), QColor(190, 30, 30)},
                                             {tr("Green"), QColor(30, 120, 50)},
                                             {tr("Orange"), QColor(200, 100, 0)},
                                             {tr("Black"), QColor(Qt::black)}};
    for (const auto &pen : pens)
        m_colors->addItem(pen.first, pen.second);
    m_colors->setAccessibleName(tr("Pen colour"));
    m_width->setRange(1, 16);
    m_width->setValue(3);
    m_width->setAccessibleName(tr("Pen width"));
    m_eraser->setCheckable(true);
    m_eraser->setAccessibleName(tr("Eraser"));
    m_undo->setAccessibleName(tr("Undo your last stroke"));
    m_undo->setShortcut(QKeySequence::Undo);
    m_clear->setAccessibleName(tr("Clear the board for everyone"));
    m_board->setAccessibleName(tr("Whiteboard"));

    auto *heading = new QLabel(tr("&Whiteboard"), this);
    heading->setBuddy(m_colors);
    auto *widthLabel = new QLabel(tr("Wi&dth:"), this);
    widthLabel->setBuddy(m_width);
    auto *tools = new QHBoxLayout;
    tools->addWidget(heading);
    tools->addStretch(1);
    tools->addWidget(m_colors);
    tools->addWidget(widthLabel);
    tools->addWidget(m_width);
    tools->addWidget(m_eraser);
    tools->addWidget(m_undo);
    tools->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(tools);
    layout->addWidget(m_board, 1);
    // The local layout hides the method of the same name, hence this->. Each pass links one
    // neighbouring pair: five tools take four calls.
    const QList<QWidget *> order = this->tools();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // All three controls lead to one slot that reads them all afresh, so the value carried by the
    // signal is not needed.
    connect(m_colors, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BoardPanel::choosePen);
    connect(m_width, QOverload<int>::of(&QSpinBox::valueChanged), this, &BoardPanel::choosePen);
    connect(m_eraser, &QPushButton::toggled, this, &BoardPanel::choosePen);
    // The newest own stroke is looked up at the click, not remembered from when the button was
    // enabled. If there is none by then, nothing is sent.
    connect(m_undo, &QPushButton::clicked, this, [this] {
        const QString own = m_board->lastStrokeOf(UserSession::getInstance()->self().userId());
        if (!own.isEmpty())
            send(BoardEdit::RecordType, BoardEdit::undo(own).toBytes());
    });
    connect(m_clear, &QPushButton::clicked, this,
            [this] { send(BoardEdit::RecordType, BoardEdit::clear().toBytes()); });
    // Sent with the self flag: the stroke comes back like everyone else's.
    connect(m_board, &Whiteboard::strokeDrawn, this,
            [this](const BoardStroke &stroke) { send(BoardStroke::RecordType, stroke.toBytes()); });
    connect(m_board, &Whiteboard::changed, this, &BoardPanel::updateTools);
    // Engine whiteboard messages are signalled on the engine's thread; the
    // board receives them through the event loop.
    connect(MsgSession::getInstance(), &MsgSession::groupPaintRpc, this, &BoardPanel::receive);
    connect(MsgSession::getInstance(), &MsgSession::groupPaintHistory, this, &BoardPanel::takeHistory);
    // The controls got their first values before they were connected, so the pen has to be set
    // from them once by hand.
    choosePen();
    updateTools();
}

QList<QWidget *> BoardPanel::tools() const
{
    return {m_colors, m_width, m_eraser, m_undo, m_clear};
}

void BoardPanel::choosePen()
{
    m_board->setPenColor(m_colors->currentData().value<QColor>());
    m_board->setPenWidth(m_width->value());
    m_board->setErasing(m_eraser->isChecked());
}

void BoardPanel::updateTools()
{
    // Runs after each change the board signals, since both buttons depend on what is drawn: undo
    // needs a stroke of one's own, clear needs the teacher's role and at least one stroke.
    UserSession *users = UserSession::getInstance();
    m_undo->setEnabled(!m_board->lastStrokeOf(users->self().userId()).isEmpty());
    m_clear->setEnabled(users->isMaster() && m_board->strokeCount() > 0);
}

void BoardPanel::loadHistory()
{
    if (SdkSession::getInstance()->useArm())
        return;
    m_history.clear();
    m_pendingAnswers = 0;
    const QString room = LoginSession::getInstance()->roomId();
    for (int type : {BoardStroke::RecordType, BoardEdit::RecordType}) {
        // All of them, oldest first.
        QString cursor;
        // Only a query that was accepted is waited for. With both accepted the count is 2 and the
        // second answer brings it to 0; with both refused it stays 0 and the board is left as it
        // is.
        if (MsgSession::getInstance()->getBoardData(room, type, 0, 0, cursor, 1, 0) == 0)
            ++m_pendingAnswers;
    }
}

void BoardPanel::takeHistory(const RpcMsgHistory &history)
{
    // An answer nobody is waiting for is dropped; counting it would take the number below zero.
    if (m_pendingAnswers == 0)
        return;
    if (history.code == 0)
        m_history += history.rpcs;
    else
        Q_EMIT failed(tr("the board's stored records are out of reach: %1").arg(history.error));
    // A failed answer counts as well. Otherwise one error would keep the board waiting and hold
    // back live records for good.
    if (--m_pendingAnswers == 0)
        finishHistory();
}

void BoardPanel::finishHistory()
{
    // Strokes and edits come in two answers: the time stamps put an undo or
    // a clear after the strokes it concerns.
    std::stable_sort(m_history.begin(), m_history.end(),
                     [](const Sdk::Rpc &a, const Sdk::Rpc &b) { return a.timestamp() < b.timestamp(); });
    // The board and the set of ids are emptied together: an id left in the set would make apply()
    // skip a record whose stroke has just been wiped.
    m_board->clear();
    m_applied.clear();
    for (const Sdk::Rpc &rpc : qAsConst(m_history))
        apply(rpc);
    // Live records follow in order of arrival. One that the stored answers already held is
    // recognised by its id and skipped.
    for (const Sdk::Rpc &rpc : qAsConst(m_meanwhile))
        apply(rpc);
    m_history.clear();
    m_meanwhile.clear();
}

void BoardPanel::receive(const Sdk::Rpc &rpc)
{
    // Applied at once, a live record would be wiped when finishHistory() clears the board, and an
    // undo could come before the stroke it names.
    if (m_pendingAnswers > 0)
        m_meanwhile.append(rpc);
    else
        apply(rpc);
}

void BoardPanel::apply(const Sdk::Rpc &rpc)
{
    // Records without an id cannot be told apart, so they are applied each time they come.
    if (!rpc.id().isEmpty()) {
        if (m_applied.contains(rpc.id()))
            return;
        m_applied.insert(rpc.id());
    }
    if (rpc.type() == BoardStroke::RecordType) {
        BoardStroke stroke = BoardStroke::fromBytes(rpc.binary());
        if (!stroke.isValid())
            return;
        // The author is taken from the record's sender, since the payload has none. lastStrokeOf()
        // and takeBack() are asked by that same user id.
        stroke.setAuthor(rpc.sender());
        m_board->addStroke(stroke);
    } else if (rpc.type() == BoardEdit::RecordType) {
        const BoardEdit edit = BoardEdit::fromBytes(rpc.binary());
        UserSession *users = UserSession::getInstance();
        const bool fromTeacher = rpc.sender() == users->self().userId()
            ? users->isMaster()
            : users->isMaster(users->getUserById(rpc.sender()));
        // Anyone may take back their own stroke; only the teacher clears.
        if (edit.kind() == BoardEdit::Undo)
            m_board->takeBack(edit.strokeId(), rpc.sender());
        else if (edit.kind() == BoardEdit::Clear && fromTeacher)
            m_board->clear();
    }
}

void BoardPanel::send(int type, const QByteArray &bytes)
{
    // Nothing is drawn here. A code other than 0 means the record was refused, so the board stays
    // as it was and the error is passed on.
    const int code = MsgSession::getInstance()->sendBoardData(LoginSession::getInstance()->roomId(), type, bytes,
                                                              true, true, rtc::MSG_GROUP_SAVE_ALWAYS, true);
    if (code != 0)
        Q_EMIT failed(tr("the board record was refused (code %1)").arg(code));
}
