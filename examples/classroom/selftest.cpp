/*
 * Works the classroom window through its buttons, fields and mouse events, and checks what it
 * shows afterwards. run() plays the scripted lesson when there is a ScriptedClass, otherwise the
 * one in a device's room. Messages, strokes and records come back later, so waitFor() keeps the
 * event loop turning while it polls, and check() prints each result and counts the failures for
 * the exit code. The order of the steps matters: later ones rely on the strokes, the chosen row
 * and the open thread that earlier ones leave behind.
 */
#include "selftest.h"

#include "boardpanel.h"
#include "chatpanel.h"
#include "classroomwindow.h"
#include "rosterpanel.h"
#include "rostertable.h"
#include "scriptedclass.h"
#include "videotile.h"
#include "videowall.h"
#include "whiteboard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeySequence>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include <usersession.h>

#include <algorithm>
#include <cstdio>

namespace {

// Pixels of the board that are not its white background.
int inkedPixels(const QImage &image)
{
    int inked = 0;
    // The border is not ink.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            // Strokes of the eraser are white too, so they count as no ink.
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++inked;
        }
    }
    return inked;
}

// The middle row of a tile's picture, above its caption band.
QVector<QRgb> middleRow(VideoTile *tile)
{
    const QImage image = tile->grab().toImage();
    QVector<QRgb> row;
    // A third of the way down: row 80 of a tile 240 pixels high.
    const int y = image.height() / 3;
    for (int x = 0; x < image.width(); ++x)
        row.append(image.pixel(x, y));
    return row;
}

} // namespace

// `students` may be null, which selects the device lesson in run(); the name lists then stay
// empty. The window is held by reference and must outlive the test.
SelfTest::SelfTest(ClassroomWindow &window, ScriptedClass *students, const QString &userName,
                   const QString &screenshot, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_class(students)
    , m_students(students ? students->studentNames() : QStringList())
    , m_visitor(students ? students->visitorName() : QString())
    , m_userName(userName)
    , m_screenshot(screenshot)
{
}

bool SelfTest::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds passes without any wait.
    // It is called again about every 20 ms and should therefore be cheap and free of side effects.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A short event loop of its own lets timers, queued signals and repaints run between two
        // tests. Sleeping instead would block the very events the condition waits for.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void SelfTest::check(const QString &what, bool passed)
{
    // A failure is counted but does not stop the lesson, so the steps after it still run.
    if (!passed)
        ++m_failed;
    std::printf("%s %s\n", passed ? "PASS" : "FAIL", qPrintable(what));
    // Flushed line by line, so the results so far are out even if a later step crashes.
    std::fflush(stdout);
}

bool SelfTest::showsLine(const QString &line) const
{
    // The whole line has to match, which suits announcements such as "Ben confirmed the invitation
    // to speak". Chat messages start with a time and go through showsMessage().
    return m_window.chat()->threadLines(QString()).contains(line);
}

bool SelfTest::showsMessage(const QString &thread, const QString &sender, const QString &text) const
{
    // Each message line starts with its time of day.
    static const QRegularExpression form(QStringLiteral("^\\d\\d:\\d\\d  (.*)$"));
    // For a line "09:05  Ben (student): Good morning!" the pattern captures "Ben (student): Good
    // morning!", and that must equal the sender and text joined here. The time itself is not
    // compared, only its form.
    const QString wanted = QStringLiteral("%1: %2").arg(sender, text);
    for (const QString &line : m_window.chat()->threadLines(thread)) {
        const QRegularExpressionMatch match = form.match(line);
        if (match.hasMatch() && match.captured(1) == wanted)
            return true;
    }
    return false;
}

QString SelfTest::userIdOf(const QString &name) const
{
    QComboBox *threads = m_window.chat()->recipients();
    for (int i = 0; i < threads->count(); ++i) {
        // An entry may carry an unread mark. Cutting at " (" turns "Ben (1 unread)" into "Ben", so
        // the name is found either way.
        if (threads->itemText(i).section(QStringLiteral(" ("), 0, 0) == name)
            return threads->itemData(i).toString();
    }
    // A null string when no thread has that name.
    return QString();
}

bool SelfTest::conversationHasNoGaps() const
{
    // Consecutive lines touch: none keeps the height of an older layout.
    const QListWidget *view = m_window.chat()->view();
    for (int i = 1; i < view->count(); ++i) {
        const QRect above = view->visualItemRect(view->item(i - 1));
        const QRect below = view->visualItemRect(view->item(i));
        // QRect's bottom() is the last row inside the rectangle. A line at top 0 with a height of
        // 20 has bottom 19, so the next one must start at 20.
        if (below.top() != above.bottom() + 1 || view->item(i)->text().isEmpty())
            return false;
    }
    // An empty list has no gaps to find, so it is made to fail.
    return view->count() > 0;
}

void SelfTest::sendChat(const QString &thread, const QString &text)
{
    ChatPanel *chat = m_window.chat();
    // The thread stays open after sending. The private chat check relies on that when it asks for
    // the current thread.
    chat->showThread(thread);
    chat->input()->setText(text);
    chat->sendButton()->click();
}

void SelfTest::drawOnBoard(qreal lift)
{
    Whiteboard *board = m_window.board();
    // Positions are fractions of the board's size, so the stroke has the same shape at any window
    // size. sendEvent() delivers each event before it returns, which keeps press, moves and
    // release in order.
    const auto send = [board](QEvent::Type type, qreal fx, qreal fy, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF at(board->width() * fx, board->height() * fy);
        QMouseEvent event(type, at, QPointF(board->mapToGlobal(at.toPoint())), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(board, &event);
    };
    // The stroke climbs from (0.15, 0.8) to (0.85, 0.4) when `lift` is 0. A lift of 0.3 moves it
    // up to run from 0.5 to 0.1, which keeps strokes apart.
    send(QEvent::MouseButtonPress, 0.15, 0.8 - lift, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, 0.15 + 0.07 * i, 0.8 - lift - 0.04 * i, Qt::NoButton, Qt::LeftButton);
    // The release falls on the tenth move's point, since 0.15 + 0.07 * 10 = 0.85. By then no
    // button is held, unlike during the moves, where Qt reports the left button as held but none
    // as the cause.
    send(QEvent::MouseButtonRelease, 0.85, 0.4 - lift, Qt::LeftButton, Qt::NoButton);
}

bool SelfTest::videoChanges()
{
    VideoWall *wall = m_window.videoWall();
    VideoTile *tile = nullptr;
    if (!waitFor([&] {
            const QList<VideoTile *> tiles = wall->tiles();
            for (VideoTile *candidate : tiles) {
                // Only a student's tile that has already shown a frame will do; the teacher's own
                // tile is passed over. If several qualify, the last one is taken.
                if (m_students.contains(candidate->title()) && candidate->framesShown() > 0)
                    tile = candidate;
            }
            return tile != nullptr;
        }))
        return false;
    const QVector<QRgb> before = middleRow(tile);
    const quint64 shown = tile->framesShown();
    // Waits for three more frames: from 40 the count must reach 43. Comparing pixels straight away
    // could find the same frame twice.
    if (!waitFor([&] { return tile->framesShown() >= shown + 3; }))
        return false;
    // The counter alone would not prove that the picture changed, so the pixels are compared as
    // well.
    return middleRow(tile) != before;
}

bool SelfTest::busyWindowDropsFrames()
{
    // While the GUI thread is stuck the streams go on; each keeps only its
    // newest frame, so the older ones are dropped rather than queued.
    const quint64 before = m_window.droppedFrames();
    // Blocks this thread on purpose, without an event loop. The count was read before, so whatever
    // is dropped meanwhile shows as an increase.
    QThread::msleep(500);
    // Polled for up to two seconds, as the window gets to handle events again only from here on.
    return waitFor([&] { return m_window.droppedFrames() > before; }, 2000);
}

void SelfTest::teachTheRaisedHand()
{
    RosterPanel *roster = m_window.roster();
    // The script raises the hand of the second student, or of the first in a class of one. This
    // choice has to follow ScriptedClass::step().
    const QString asking = m_students.value(1, m_students.first());
    check(QStringLiteral("a student's raised hand is shown in the roster"), waitFor([&] {
              return roster->cellText(asking, RosterTable::HandColumn) == QLatin1String("raised");
          }));
    // The buttons act on the chosen row, so the student is selected before their state is looked
    // at.
    const bool chosen = roster->select(asking);
    check(QStringLiteral("for a raised hand the teacher may invite to speak or lower it, not end speaking"),
          chosen && roster->inviteButton()->isEnabled() && roster->lowerHandButton()->isEnabled()
              && !roster->endSpeakingButton()->isEnabled());
    roster->inviteButton()->click();
    // The script answers an invitation with one record: on stage, hand down, microphone on. The
    // buttons must then have swapped, with inviting off and ending on.
    check(QStringLiteral("the invited student speaks, the hand down, and the teacher may end the turn"), waitFor([&] {
              return roster->cellText(asking, RosterTable::StageColumn) == QLatin1String("speaking")
                  && roster->cellText(asking, RosterTable::HandColumn).isEmpty()
                  && roster->cellText(asking, RosterTable::MicColumn) == QLatin1String("on")
                  && roster->endSpeakingButton()->isEnabled() && !roster->inviteButton()->isEnabled();
          }));
    check(QStringLiteral("the student's application confirms the invitation"), waitFor([&] {
              return showsLine(QStringLiteral("%1 confirmed the invitation to speak").arg(asking));
          }));
    // Ending the turn clears the stage cell and makes inviting possible again, which the second
    // invitation below needs.
    roster->endSpeakingButton()->click();
    check(QStringLiteral("the teacher ends the student's turn"), waitFor([&] {
              return roster->cellText(asking, RosterTable::StageColumn).isEmpty()
                  && showsLine(QStringLiteral("%1 confirmed the end of the turn").arg(asking))
                  && roster->inviteButton()->isEnabled();
          }));
    roster->inviteButton()->click();
    check(QStringLiteral("and invites the student again"), waitFor([&] {
              return roster->cellText(asking, RosterTable::StageColumn) == QLatin1String("speaking");
          }));
    // Selecting a row takes effect at once, so the buttons are read without waiting.
    roster->select(m_userName);
    check(QStringLiteral("the teacher's own row offers no action"), [&] {
        const QList<QPushButton *> actions = roster->actions();
        return std::none_of(actions.begin(), actions.end(), [](QPushButton *button) { return button->isEnabled(); });
    }());
    // Leaves the student chosen and on stage. This also decides which action buttons are enabled
    // when the keyboard check later collects its stops.
    roster->select(asking);
}

void SelfTest::useTheBoardTools()
{
    BoardPanel *panel = m_window.boardPanel();
    Whiteboard *board = panel->board();
    const QString self = UserSession::getInstance()->self().userId();
    // An empty board gives a default stroke, as last() must not be called on an empty list.
    const auto newest = [board] { return board->strokes().isEmpty() ? BoardStroke() : board->strokes().last(); };

    // The entry named "Red" has to stand for the colour (190, 30, 30) compared below.
    panel->colors()->setCurrentIndex(panel->colors()->findText(QStringLiteral("Red")));
    panel->penWidth()->setValue(8);
    // Counts are compared with this number rather than with fixed ones. In the scripted lesson it
    // is 2: a student's wave and the user's first stroke.
    const int before = board->strokeCount();
    drawOnBoard(0.3);
    check(QStringLiteral("the chosen pen colour and width travel with the user's stroke"), waitFor([&] {
              return board->strokeCount() == before + 1 && newest().color() == QColor(190, 30, 30)
                  && newest().width() == 8 && newest().author() == self;
          }));
    // The id is kept to prove later that undo removed this very stroke and not another.
    const QString red = newest().id();
    // Needs a board that already has a stroke, with a student's as the oldest. The lesson
    // therefore waits for the student's wave before it comes here.
    const BoardStroke students = board->strokes().first();
    check(QStringLiteral("a stroke can be taken back only by its author"),
          students.author() != self && !board->takeBack(students.id(), self) && board->strokeCount() == before + 1);
    panel->undoButton()->click();
    // With 2 strokes before and 3 after drawing, undo must bring the count back to 2. The button
    // stays enabled because the user's earlier stroke can still be taken back.
    check(QStringLiteral("undo takes back the user's newest stroke on the board, and only that"), waitFor([&] {
              const QList<BoardStroke> strokes = board->strokes();
              return strokes.size() == before && strokes.first().id() == students.id()
                  && std::none_of(strokes.begin(), strokes.end(),
                                  [&](const BoardStroke &stroke) { return stroke.id() == red; })
                  && panel->undoButton()->isEnabled();
          }));

    panel->eraser()->setChecked(true);
    drawOnBoard(0.1);
    // Undo has freed one place, so the count is `before` + 1 again. The width must exceed the 8
    // set for the pen.
    check(QStringLiteral("the eraser draws a wide stroke of the board's colour"), waitFor([&] {
              return board->strokeCount() == before + 1 && newest().color() == QColor(Qt::white)
                  && newest().width() > 8;
          }));
    // Puts the tools back for later drawing. The eraser's stroke stays, which leaves three strokes
    // on the board for redrawTheBoard().
    panel->eraser()->setChecked(false);
    panel->colors()->setCurrentIndex(0);
    panel->penWidth()->setValue(3);
}

void SelfTest::redrawTheBoard()
{
    BoardPanel *panel = m_window.boardPanel();
    const auto ids = [panel] {
        QStringList shown;
        for (const BoardStroke &stroke : panel->board()->strokes())
            shown << stroke.id();
        return shown;
    };
    const QStringList before = ids();
    // Only this window's board forgets: the room keeps its records.
    panel->board()->clear();
    // Asks for the room's records again; the strokes arrive later, hence the wait below.
    panel->loadHistory();
    // Ids are compared in order, so a missing, repeated or reordered stroke fails, and so would
    // the return of the undone one. Loading must have ended, and the minimum of three keeps two
    // empty boards from passing as equal.
    check(QStringLiteral("the board drawn anew from the room's stored records is the board as it was"), waitFor([&] {
              return !panel->loadingHistory() && ids() == before && before.size() >= 3;
          }));
}

void SelfTest::clearTheBoard()
{
    BoardPanel *panel = m_window.boardPanel();
    check(QStringLiteral("the teacher may clear the board"), panel->clearButton()->isEnabled());
    panel->clearButton()->click();
    // Both the list and the painted picture must be empty, as a board could drop its strokes
    // without repainting. With nothing left, clearing and undoing must be off too.
    check(QStringLiteral("clearing empties the board"), waitFor([&] {
              return panel->board()->strokeCount() == 0 && inkedPixels(panel->board()->grab().toImage()) == 0
                  && !panel->clearButton()->isEnabled() && !panel->undoButton()->isEnabled();
          }));
}

bool SelfTest::keyboardReachesEveryControl()
{
    // Tab from the roster visits the window's controls in its reading order,
    // skipping those that are off for now, and each stop has a name for
    // screen readers.
    QList<QWidget *> expected;
    for (QWidget *widget : m_window.keyboardOrder()) {
        // Controls that are off now are left out, so the expected stops depend on the state the
        // earlier steps left.
        if (widget->isEnabled())
            expected << widget;
    }
    QList<QWidget *> visited;
    // first() needs at least one enabled control in the window's order.
    QWidget *widget = expected.first();
    for (int i = 0; i < expected.size(); ++i) {
        visited.append(widget);
        if (widget->accessibleName().isEmpty())
            return false;
        // As Tab does: a widget whose focus goes to another is no stop.
        do {
            // The focus chain holds every widget, also labels and inner parts. The line edit
            // inside a spin box, for example, hands its focus to the box and is skipped.
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()
                 || widget->focusProxy());
    }
    // After as many stops as expected the walk must be back at the start. A stop too many or too
    // few, or one out of order, breaks one of the two comparisons.
    return visited == expected && widget == expected.first();
}

bool SelfTest::mnemonicsAreUnique() const
{
    // Alt and a letter reach one control each.
    QList<QKeySequence> taken;
    QStringList texts;
    for (QWidget *widget : m_window.findChildren<QWidget *>()) {
        // A label counts only if it has a buddy, since without one its letter leads nowhere.
        // Buttons carry their own.
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            texts << label->text();
    }
    for (const QString &text : qAsConst(texts)) {
        // "E&nd the class" gives Alt+N and "Leave the roo&m" gives Alt+M. A text without a marked
        // letter gives an empty sequence and is passed over.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            continue;
        if (taken.contains(key))
            return false;
        taken << key;
    }
    // Without a minimum, a window with no shortcuts at all would pass.
    return taken.size() >= 10;
}

void SelfTest::loseTheService()
{
    // Needs the scripted class, so it is not part of the device lesson. The drop comes first and
    // changes the status line; the failed reconnect then brings the banner.
    m_class->dropConnection();
    check(QStringLiteral("the status line tells that the service dropped the connection"),
          waitFor([&] { return m_window.statusText().contains(QStringLiteral("network unreachable")); }));
    m_class->failReconnect();
    check(QStringLiteral("a banner tells that the class is over"), waitFor([&] {
              return m_window.bannerText().contains(QStringLiteral("no route to the service"));
          }));
}

int SelfTest::run()
{
    if (m_class)
        playTheScriptedLesson();
    else
        holdTheDeviceLesson();
    std::printf("self-test: %s\n", m_failed == 0 ? "all checks hold" : "FAILED");
    std::fflush(stdout);
    // 0 when every check held and 1 otherwise, in the manner of a process exit code.
    return m_failed == 0 ? 0 : 1;
}

void SelfTest::holdTheDeviceLesson()
{
    RosterPanel *roster = m_window.roster();
    ChatPanel *chat = m_window.chat();
    check(QStringLiteral("the class is held in the device's room, shown by its name"), waitFor([&] {
              return m_window.roomTitle() == QLatin1String("Room physics") && m_window.leaveButton()->isEnabled()
                  && m_window.leaveButton()->text() == QLatin1String("E&nd the class");
          }));
    // Four names are expected, the teacher and three students, and the last row has to be a
    // student's.
    check(QStringLiteral("the roster shows the teacher and the device's students"), waitFor([&] {
              const QStringList names = roster->names();
              return names.size() == 4 && names.contains(m_userName)
                  && roster->cellText(names.last(), RosterTable::RoleColumn) == QLatin1String("student");
          }));
    // value() gives a null string when the roster has fewer than two rows, so a failed check above
    // does not turn into a crash here.
    const QString student = roster->names().value(1);

    check(QStringLiteral("without video the note leaves the height to the board"), [&] {
        // In a window 800 pixels high the wall must stay below 100. With a wall of 90 the board
        // has to be taller than 270.
        const int wall = m_window.videoWall()->height();
        return m_window.videoWall()->tiles().isEmpty() && wall < m_window.height() / 8
            && m_window.board()->height() > 3 * wall;
    }());

    check(QStringLiteral("a student's chat comes from the device with time, name and role"), waitFor([&] {
              const QStringList lines = chat->threadLines(QString());
              // What the student says is not known in advance, so any line of the form "10:15
              // Name (student): " will do.
              return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
                  return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d  \\S.* \\(student\\): ")).match(line).hasMatch();
              });
          }));
    sendChat(QString(), QStringLiteral("Welcome to physics."));
    check(QStringLiteral("the room chat comes back through the device"), waitFor([&] {
              return showsMessage(QString(), QStringLiteral("You (teacher)"), QStringLiteral("Welcome to physics."));
          }));

    // The row must be chosen first, as the invitation goes to the selected student.
    roster->select(student);
    roster->inviteButton()->click();
    check(QStringLiteral("the device's student confirms the invitation to speak"), waitFor([&] {
              return showsLine(QStringLiteral("%1 confirmed the invitation to speak").arg(student));
          }));

    drawOnBoard();
    check(QStringLiteral("the user's stroke comes back through the device"), waitFor([&] {
              const QList<BoardStroke> strokes = m_window.board()->strokes();
              // Exactly one stroke, and the user's own. This also shows that the stroke is not
              // drawn twice when it comes back.
              return strokes.size() == 1
                  && strokes.first().author() == UserSession::getInstance()->self().userId();
          }));
    check(QStringLiteral("the keyboard reaches every control in order, each with an accessible name"),
          keyboardReachesEveryControl());
    check(QStringLiteral("each Alt shortcut reaches one control"), mnemonicsAreUnique());
    // Taken before the class is ended, while the controls are still on.
    if (!m_screenshot.isEmpty())
        check(QStringLiteral("the screenshot is written to %1").arg(m_screenshot),
              m_window.grab().save(m_screenshot, "PNG"));

    // Ends the lesson, so nothing that sends may follow. The check covers chat, board and roster,
    // each of which has to be switched off.
    m_window.leaveButton()->click();
    check(QStringLiteral("ending the class tells so and stops every send"), waitFor([&] {
              return m_window.bannerText() == QLatin1String("You ended the class in physics.")
                  && !chat->input()->isEnabled() && !m_window.leaveButton()->isEnabled()
                  && !m_window.boardPanel()->isEnabled() && !roster->inviteButton()->isEnabled();
          }));
}

void SelfTest::playTheScriptedLesson()
{
    RosterPanel *roster = m_window.roster();
    // The script must have at least one student, as first() and last() need an entry.
    const QString first = m_students.first();
    const QString last = m_students.last();

    check(QStringLiteral("the roster shows the teacher and every student"), waitFor([&] {
              const QStringList names = roster->names();
              for (const QString &student : qAsConst(m_students)) {
                  if (!names.contains(student))
                      return false;
              }
              return names.contains(m_userName);
          }));
    check(QStringLiteral("the room is shown by its name, and the teacher may leave it"), waitFor([&] {
              return m_window.roomTitle() == QLatin1String("Room classroom") && m_window.leaveButton()->isEnabled()
                  && m_window.leaveButton()->text() == QLatin1String("Leave the roo&m");
          }));
    ChatPanel *chat = m_window.chat();
    const QString you = QStringLiteral("You (teacher)");
    const QString firstSender = QStringLiteral("%1 (student)").arg(first);
    // The greeting is the script's first step and comes 700 ms after its start, so it may not be
    // there yet.
    check(QStringLiteral("a student's greeting is in the room's thread with its time, name and role"),
          waitFor([&] { return showsMessage(QString(), firstSender, QStringLiteral("Good morning!")); }));

    sendChat(QString(), QStringLiteral("Welcome! Today: waves."));
    // The script's students answer room messages in turn, beginning with the first. This has to
    // stay the first room message of the lesson, or the reply would come from someone else.
    check(QStringLiteral("the room chat and a student's reply are in the room's thread"), waitFor([&] {
              return showsMessage(QString(), you, QStringLiteral("Welcome! Today: waves."))
                  && showsMessage(QString(), firstSender, QStringLiteral("Yes, I can see that."));
          }));

    const QString firstId = userIdOf(first);
    sendChat(firstId, QStringLiteral("Please share your notes."));
    check(QStringLiteral("a private chat and its answer are in the private thread, not in the room's"), waitFor([&] {
              // The answer must be in the private thread and absent from the room's, so a message
              // shown in both fails.
              return chat->currentThread() == firstId
                  && showsMessage(firstId, you, QStringLiteral("Please share your notes."))
                  && showsMessage(firstId, firstSender, QStringLiteral("Thanks, I will."))
                  && !showsMessage(QString(), firstSender, QStringLiteral("Thanks, I will."));
          }));

    // The last student has to be someone other than the first, whose thread is open now. A message
    // in an open thread would not be left unread.
    const QString lastId = userIdOf(last);
    check(QStringLiteral("a private message in another thread is marked unread"), waitFor([&] {
              return chat->unread(lastId) == 1
                  && chat->recipients()->findText(QStringLiteral("%1 (1 unread)").arg(last)) >= 0;
          }));
    // The messages are already here, so the mark and the lines are checked at once, without
    // waiting.
    chat->showThread(lastId);
    check(QStringLiteral("opening the thread shows the message and clears its mark"),
          chat->unread(lastId) == 0 && chat->recipients()->currentText() == last
              && showsMessage(lastId, QStringLiteral("%1 (student)").arg(last),
                              QStringLiteral("May I ask a question after class?"))
              && chat->lines() == chat->threadLines(lastId));
    // Back to the room's thread, whose lines the check for gaps measures later.
    chat->showThread(QString());

    check(QStringLiteral("a student's video tile changes between frames"), videoChanges());
    check(QStringLiteral("a busy window drops video frames instead of queueing them"), busyWindowDropsFrames());

    Whiteboard *board = m_window.board();
    check(QStringLiteral("a student's stroke is on the board"), waitFor([&] { return board->strokeCount() >= 1; }));
    // Measured after the student's stroke has arrived and before the user draws, so the increase
    // comes from the new stroke. The margin of 100 pixels keeps a few stray ones from passing.
    const int inkBefore = inkedPixels(board->grab().toImage());
    drawOnBoard();
    check(QStringLiteral("the user's stroke comes back and is drawn on the board"), waitFor([&] {
              return board->strokeCount() >= 2 && inkedPixels(board->grab().toImage()) > inkBefore + 100;
          }));
    useTheBoardTools();

    // Both lines are looked for together, and the roster must have lost the name. Waiting for the
    // departure also settles the number of participants for the video grid below.
    check(QStringLiteral("a visitor's arrival and departure are shown"), waitFor([&] {
              return showsLine(QStringLiteral("%1 joined").arg(m_visitor))
                  && showsLine(QStringLiteral("%1 left").arg(m_visitor)) && !roster->names().contains(m_visitor);
          }));
    // The script turns this microphone on in the step after the visitor joins.
    check(QStringLiteral("a student's microphone update reaches the roster"), waitFor([&] {
              return roster->cellText(last, RosterTable::MicColumn) == QLatin1String("on");
          }));
    teachTheRaisedHand();
    check(QStringLiteral("the video grid fits the number of participants"), [&] {
        const QList<VideoTile *> tiles = m_window.videoWall()->tiles();
        const QSize grid = VideoWall::gridFor(tiles.size());
        const int width = tiles.first()->width();
        // One tile for each student and one more for the teacher. Widths may differ by one pixel,
        // as a width that does not divide evenly leaves some columns a pixel wider.
        return tiles.size() == m_students.size() + 1 && m_window.videoWall()->columns() == grid.width()
            && m_window.videoWall()->rows() == grid.height()
            && std::all_of(tiles.begin(), tiles.end(),
                           [width](VideoTile *tile) { return qAbs(tile->width() - width) <= 1; });
    }());
    // A rate needs some frames to be measured from, so it is waited for.
    check(QStringLiteral("the video tiles show a frame rate"), waitFor([&] {
              const QList<VideoTile *> tiles = m_window.videoWall()->tiles();
              return !tiles.isEmpty() && tiles.first()->framesPerSecond() > 0;
          }));

    check(QStringLiteral("the conversation's lines follow each other without gaps"), conversationHasNoGaps());
    check(QStringLiteral("the keyboard reaches every control in order, each with an accessible name"),
          keyboardReachesEveryControl());
    check(QStringLiteral("each Alt shortcut reaches one control"), mnemonicsAreUnique());

    if (!m_screenshot.isEmpty())
        check(QStringLiteral("the screenshot is written to %1").arg(m_screenshot),
              m_window.grab().save(m_screenshot, "PNG"));
    // Redrawing needs the strokes that clearing removes, so it comes first. Both follow the
    // screenshot, which thus shows the board with its strokes.
    redrawTheBoard();
    clearTheBoard();
    // Last, as it ends the lesson.
    loseTheService();
}
