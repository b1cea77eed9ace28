/*
 * Plays one side of a two-window lesson by operating the real widgets and reading back what they
 * show. run() goes through the steps in order, and each one waits in a nested event loop until its
 * condition holds or its time is up, so the window stays live meanwhile. Each result is printed as
 * PASS or FAIL, and the failures counted along the way decide the exit code.
 */
#include "peerselftest.h"

#include "chatpanel.h"
#include "classroomwindow.h"
#include "rosterpanel.h"
#include "videotile.h"
#include "videowall.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Joining, publishing and the first decoded frame take a few seconds on a
// loaded machine; the other window may start later than this one.
constexpr int PeerTimeoutMs = 30000;

// Height of the tile's caption band (title and frame rate), which is not
// the video.
constexpr int CaptionHeight = 32;

// The tile's picture without its caption: a small moving mark in the test
// picture may sit anywhere in it.
QImage picture(VideoTile *tile)
{
    const QImage image = tile->grab().toImage();
    // The frame rate in the caption changes by itself; left in, it would pass for a moving
    // picture.
    return image.copy(0, 0, image.width(), image.height() - CaptionHeight);
}

} // namespace

PeerSelfTest::PeerSelfTest(ClassroomWindow &window, const QString &userName, const QString &peerName,
                           const QString &screenshot, bool servesTheRoom, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_userName(userName)
    , m_peerName(peerName)
    , m_screenshot(screenshot)
    , m_servesTheRoom(servesTheRoom)
{
}

// The condition is tested at once and then about every 20 ms. The nested loop between tests
// delivers the events that can make it true; a plain sleep would freeze the window and the lesson
// with it.
bool PeerSelfTest::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void PeerSelfTest::check(const QString &what, bool passed)
{
    // A failure is only counted and the lesson goes on, so the other window still gets its
    // greeting and later checks still report.
    if (!passed)
        ++m_failed;
    std::printf("%s %s\n", passed ? "PASS" : "FAIL", qPrintable(what));
    std::fflush(stdout);
}

// Waits first for a tile with the peer's name that has shown a frame, then for its picture to
// change.
bool PeerSelfTest::peerVideoMoves()
{
    VideoTile *tile = nullptr;
    if (!waitFor(
            [&] {
                for (VideoTile *candidate : m_window.videoWall()->tiles()) {
                    if (candidate->title() == m_peerName && candidate->framesShown() > 0)
                        tile = candidate;
                }
                return tile != nullptr;
            },
            PeerTimeoutMs))
        return false;
    const QImage before = picture(tile);
    const quint64 shown = tile->framesShown();
    // Both parts are needed: the counter alone would also rise for a still picture. With 12 frames
    // shown at first, it must reach 17, and the picture must differ from the first one at that
    // same test.
    return waitFor([&] { return tile->framesShown() >= shown + 5 && picture(tile) != before; }, 5000);
}

QString PeerSelfTest::greeting(const QString &name)
{
    return QStringLiteral("%1 sees you").arg(name);
}

bool PeerSelfTest::showsGreetingOf(const QString &name) const
{
    // Lines read "hh:mm  Sender (role): text".
    const QString text = QStringLiteral(": ") + greeting(name);
    // The empty thread name stands for the room chat. With ": " in front, the greeting must be the
    // whole message: for Ann the line has to end in ": Ann sees you", so "Joann sees you" does not
    // match.
    for (const QString &line : m_window.chat()->threadLines(QString())) {
        if (line.contains(name) && line.endsWith(text))
            return true;
    }
    return false;
}

// The order is part of the test: the greeting goes out only after the video check, because it
// tells the other window that it has been seen.
int PeerSelfTest::run()
{
    check(QStringLiteral("the room is entered through the networked engine"),
          waitFor([&] { return m_window.leaveButton()->isEnabled(); }, PeerTimeoutMs));
    check(QStringLiteral("the roster shows %1 from the other window").arg(m_peerName),
          waitFor([&] { return m_window.roster()->names().contains(m_peerName); }, PeerTimeoutMs));
    check(QStringLiteral("%1's video moves in its tile").arg(m_peerName), peerVideoMoves());
    if (!m_screenshot.isEmpty())
        check(QStringLiteral("the screenshot is written to %1").arg(m_screenshot),
              m_window.grab().save(m_screenshot, "PNG"));

    ChatPanel *chat = m_window.chat();
    // Shows the room thread before typing, so that the greeting goes to everyone and not into a
    // private thread.
    chat->showThread(QString());
    chat->input()->setText(greeting(m_userName));
    chat->sendButton()->click();
    check(QStringLiteral("%1's greeting arrives in the room chat").arg(m_peerName),
          waitFor([&] { return showsGreetingOf(m_peerName); }, PeerTimeoutMs));

    // The serving window stays until the peer is off the roster, since the peer needs the service
    // to leave in an orderly way.
    if (m_servesTheRoom)
        check(QStringLiteral("%1 leaves before the service goes").arg(m_peerName),
              waitFor([&] { return !m_window.roster()->names().contains(m_peerName); }, PeerTimeoutMs));
    m_window.leaveButton()->click();
    check(QStringLiteral("leaving the room tells so"),
          waitFor([&] { return m_window.bannerText().startsWith(QLatin1String("You left")); }, 10000));
    std::printf("self-test: %s\n", m_failed == 0 ? "all checks hold" : "FAILED");
    std::fflush(stdout);
    return m_failed == 0 ? 0 : 1;
}
