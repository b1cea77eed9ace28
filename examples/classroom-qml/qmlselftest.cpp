/*
 * Drives the window as a user would and prints PASS or FAIL for each expectation. run() first
 * makes sure that the named items exist, because the later steps use them without testing for
 * null, and then plays a fixed lesson from greeting to leaving. The steps build on each other: the
 * private chat relies on the earlier room reply, and leaving comes last because it disables
 * sending. waitFor keeps events flowing while a result is pending, and failures add up in
 * m_failed, which decides the exit code.
 */
#include "qmlselftest.h"

#include "chatthreadmodel.h"
#include "scriptedclass.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// Keeps references to the window, the scripted class and the chat model, so all three must outlive
// this object.
QmlSelfTest::QmlSelfTest(QQuickWindow &window, ScriptedClass &students, ChatThreadModel &chat,
                         const QString &screenshot, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_class(students)
    , m_chat(chat)
    , m_screenshot(screenshot)
{
}

// Tests the condition before the clock, so a state that already holds returns at once, and one
// reached during the last pause still counts. With a timeout of 100 it polls about every 20 ms and
// gives up at the first failed test after more than 100 ms.
bool QmlSelfTest::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A nested loop lets timers, queued signals and QML updates run. A plain sleep would block
        // this thread, and the awaited change could not happen.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A failure is counted but doesn't stop the run, so one run reports as many results as it can.
// Flushing makes each line appear at once even when the output goes to a pipe.
void QmlSelfTest::check(const QString &what, bool passed)
{
    if (!passed)
        ++m_failed;
    std::printf("%s %s\n", passed ? "PASS" : "FAIL", qPrintable(what));
    std::fflush(stdout);
}

// Searches all descendants by objectName and gives null if there is none, which run() relies on
// for its opening test.
QQuickItem *QmlSelfTest::item(const char *name) const
{
    return m_window.findChild<QQuickItem *>(QString::fromLatin1(name));
}

QStringList QmlSelfTest::delegateTexts(const char *view) const
{
    // The delegates a list view has made, in the order of their rows.
    QQuickItem *list = item(view);
    QStringList texts;
    if (!list)
        return texts;
    const int count = list->property("count").toInt();
    for (int row = 0; row < count; ++row) {
        QQuickItem *delegate = nullptr;
        // Gives null for a row whose delegate hasn't been created. Such a row is left out, so
        // positions in the result equal row numbers as long as each row has its delegate.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(int, row));
        if (delegate)
            texts.append(delegate->property("text").toString());
    }
    return texts;
}

bool QmlSelfTest::chatShows(const QString &sender, const QString &text) const
{
    // Strips the time, which differs from run to run: "09:05  Ben (student): Hello" leaves "Ben
    // (student): Hello" for an exact comparison.
    static const QRegularExpression form(QStringLiteral("^\\d\\d:\\d\\d  (.*)$"));
    // The two-argument form replaces both places in one pass, so a percent sign and digit inside
    // the sender's name aren't taken for a placeholder.
    const QString wanted = QStringLiteral("%1: %2").arg(sender, text);
    for (const QString &line : delegateTexts("chatView")) {
        const QRegularExpressionMatch match = form.match(line);
        if (match.hasMatch() && match.captured(1) == wanted)
            return true;
    }
    return false;
}

bool QmlSelfTest::keyboardReachesEveryControl() const
{
    // Tab from the roster visits the window's controls in reading order,
    // and each stop has a name for screen readers.
    QList<QQuickItem *> expected;
    for (const char *name : {"rosterView", "inviteButton", "endSpeakingButton", "lowerHandButton", "threadChooser",
                             "chatView", "messageField", "sendButton", "leaveButton"}) {
        // Tab skips disabled controls, so which stops are expected depends on the roster's current
        // selection.
        if (item(name)->isEnabled())
            expected << item(name);
    }
    QQuickItem *stop = expected.first();
    // Each round tests the current stop and then moves forward. With A, B and C expected, the
    // chain must run A, B, C and back to A; an extra stop breaks either a comparison in the loop
    // or the final one.
    for (QQuickItem *wanted : expected) {
        // Accessible is an attached property, which can be resolved by this name only with the
        // item's QML context.
        const QString name = QQmlProperty(stop, QStringLiteral("Accessible.name"), qmlContext(stop)).read().toString();
        if (stop != wanted || name.isEmpty())
            return false;
        stop = stop->nextItemInFocusChain(true);
    }
    return stop == expected.first();
}

void QmlSelfTest::choose(const QString &threadName)
{
    // As a user's choice in the list: by the row's name.
    QQuickItem *chooser = item("threadChooser");
    const QVariantList threads = m_chat.threads();
    for (int i = 0; i < threads.size(); ++i) {
        // Compares the name and not the label, because the label changes with the unread count, as
        // in "Ben (1 unread)". A name that isn't listed changes nothing.
        if (threads.at(i).toMap().value(QStringLiteral("name")).toString() == threadName) {
            chooser->setProperty("currentIndex", i);
            // Setting currentIndex from code doesn't emit activated, which stands for a user's
            // choice, so the signal is raised by hand.
            QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, i));
        }
    }
}

// Needs two different students: the second one's message must arrive while the first one's thread
// is shown, or it wouldn't count as unread.
void QmlSelfTest::chatInPrivate(const QString &student, const QString &other)
{
    choose(student);
    item("messageField")->setProperty("text", QStringLiteral("Please share your notes."));
    QMetaObject::invokeMethod(item("sendButton"), "clicked");
    const QString sender = QStringLiteral("%1 (student)").arg(student);
    // The last condition is the proof of filtering: run() has already seen this student's room
    // reply, so its absence here shows that the room's rows are hidden.
    check(QStringLiteral("a private chat and its answer are in the private thread, not in the room's"), waitFor([&] {
              return chatShows(QStringLiteral("You (teacher)"), QStringLiteral("Please share your notes."))
                  && chatShows(sender, QStringLiteral("Thanks, I will."))
                  && !chatShows(sender, QStringLiteral("Yes, I can see that."));
          }));
    const QString marked = QStringLiteral("%1 (1 unread)").arg(other);
    check(QStringLiteral("a private message in another thread is marked unread"), waitFor([&] {
              const QVariantList threads = m_chat.threads();
              return std::any_of(threads.begin(), threads.end(), [&marked](const QVariant &thread) {
                  return thread.toMap().value(QStringLiteral("label")).toString() == marked;
              });
          }));
    choose(other);
    // The chooser must show the plain name again, without the unread suffix, and the model's count
    // must be 0.
    check(QStringLiteral("opening the thread shows the message and clears its mark"), waitFor([&] {
              return item("threadChooser")->property("currentText").toString() == other && m_chat.unread(m_chat.thread()) == 0
                  && chatShows(QStringLiteral("%1 (student)").arg(other),
                               QStringLiteral("May I ask a question after class?"));
          }));
    // Returns to the room's thread, because run() later compares the visible rows with that
    // thread's row count.
    choose(QStringLiteral("Everyone"));
}

// Plays one request from start to finish: find the student by the roster text, select the row,
// click, and wait for the changed state to come back into the same row.
void QmlSelfTest::askTheRaisedHand()
{
    int row = -1;
    // Stores the row as a side effect, so the steps after the wait know where the hand is. If
    // several hands are up, the last row wins.
    const auto findRaisedHand = [&] {
        const QStringList rows = delegateTexts("rosterView");
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).contains(QLatin1String("hand raised")))
                row = i;
        }
        return row >= 0;
    };
    check(QStringLiteral("a student's raised hand reaches the roster"), waitFor(findRaisedHand));
    // The remaining steps need a row to select; the failed check above has already been counted.
    if (row < 0)
        return;
    item("rosterView")->setProperty("currentIndex", row);
    // Checked without waiting, since QML bindings follow a property change at once. The buttons'
    // state depends on the row selected just before.
    check(QStringLiteral("for a raised hand the teacher may invite to speak or lower it, not end speaking"),
          item("inviteButton")->isEnabled() && item("lowerHandButton")->isEnabled()
              && !item("endSpeakingButton")->isEnabled());
    QMetaObject::invokeMethod(item("inviteButton"), "clicked");
    check(QStringLiteral("the invited student speaks, the hand down"), waitFor([&] {
              // Read afresh in each round, because the text changes when the student's state does.
              // value() gives an empty string for a missing row, so the test goes on polling.
              const QString shown = delegateTexts("rosterView").value(row);
              return shown.contains(QLatin1String(", speaking")) && !shown.contains(QLatin1String("hand raised"))
                  && item("endSpeakingButton")->isEnabled() && !item("inviteButton")->isEnabled();
          }));
}

int QmlSelfTest::run()
{
    const QStringList students = m_class.studentNames();
    // The one failure that ends the run early: without these items the later steps would
    // dereference null.
    for (const char *name : {"rosterView", "chatView", "messageField", "sendButton", "leaveButton", "roomTitle",
                             "banner", "inviteButton", "endSpeakingButton", "lowerHandButton", "threadChooser"}) {
        if (!item(name)) {
            check(QStringLiteral("the window has its %1").arg(QString::fromLatin1(name)), false);
            return 1;
        }
    }
    check(QStringLiteral("the roster shows the teacher and every student"), waitFor([&] {
              const QStringList rows = delegateTexts("rosterView");
              // The extra row is the teacher's: three students make four rows. Comparing the start
              // of a row leaves room for state text such as a raised hand after the role.
              return rows.size() == students.size() + 1
                  && std::all_of(students.begin(), students.end(), [&rows](const QString &student) {
                         const QString start = QStringLiteral("%1  -  student").arg(student);
                         return std::any_of(rows.begin(), rows.end(),
                                            [&start](const QString &row) { return row.startsWith(start); });
                     });
          }));
    check(QStringLiteral("the room is shown by its name"), waitFor([&] {
              QQuickItem *title = item("roomTitle");
              return title && title->property("text").toString() == QLatin1String("Room classroom");
          }));
    const QString first = QStringLiteral("%1 (student)").arg(students.first());
    check(QStringLiteral("a student's greeting is in the chat with time, name and role"),
          waitFor([&] { return chatShows(first, QStringLiteral("Good morning!")); }));

    item("messageField")->setProperty("text", QStringLiteral("Welcome! Today: waves."));
    QMetaObject::invokeMethod(item("sendButton"), "clicked");
    // The emptied field is part of the result: it shows that the window took the message as sent.
    // The reply seen here is also what chatInPrivate later expects to be hidden.
    check(QStringLiteral("the room chat and a student's reply are in the chat"), waitFor([&] {
              return chatShows(QStringLiteral("You (teacher)"), QStringLiteral("Welcome! Today: waves."))
                  && chatShows(first, QStringLiteral("Yes, I can see that."))
                  && item("messageField")->property("text").toString().isEmpty();
          }));
    chatInPrivate(students.first(), students.last());
    askTheRaisedHand();
    // The view must have a delegate for each row of the filtered model. This holds for the room
    // because chatInPrivate switched back to it.
    check(QStringLiteral("every chat row of the room's thread is shown"),
          delegateTexts("chatView").size() == m_chat.rowCount());
    check(QStringLiteral("the keyboard reaches every control in order, each with an accessible name"),
          keyboardReachesEveryControl());
    // Taken before leaving, so the picture shows the lesson in progress. An empty path skips the
    // check without counting it as failed.
    if (!m_screenshot.isEmpty())
        check(QStringLiteral("the screenshot is written to %1").arg(m_screenshot),
              m_window.grabWindow().save(m_screenshot, "PNG"));

    QMetaObject::invokeMethod(item("leaveButton"), "clicked");
    // Covers the whole way back from the click: the session ends the stay, the controller clears
    // inRoom and sets the banner, and the window disables both buttons.
    check(QStringLiteral("leaving the room tells so and stops sending"), waitFor([&] {
              QQuickItem *banner = item("banner");
              return banner && banner->isVisible()
                  && banner->property("text").toString() == QLatin1String("You left classroom.")
                  && !item("sendButton")->isEnabled() && !item("leaveButton")->isEnabled();
          }));
    std::printf("self-test: %s\n", m_failed == 0 ? "all checks hold" : "FAILED");
    std::fflush(stdout);
    // main() passes this value to the application's exit, so a single failed check makes the
    // process return 1.
    return m_failed == 0 ? 0 : 1;
}
