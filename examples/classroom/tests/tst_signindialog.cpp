// The sign-in dialog: what a user's choices become, which of them keep the
// sign-in button unusable, and that the keyboard reaches every field.
#include "signindialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// QTEST_MAIN runs the private slots one after another, and refusesIncompleteChoices once per row
// of its _data slot. Each test builds its own dialog, so no choice carries over.
class TestSignInDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheCommandLine();
    void choicesBecomeOptions();
    void refusesIncompleteChoices_data();
    void refusesIncompleteChoices();
    void keyboardReachesEveryField();
};

void TestSignInDialog::startsFromTheCommandLine()
{
    // As in argv, the first entry is the program's name. The broker given here is what makes the
    // dialog start at mode 1.
    const ClassroomOptions given = ClassroomOptions::parse(
        {"lumo-classroom", "--sign-in", "--broker", "arm.local:2883", "--room", "physics", "--user", "t-9"});
    QVERIFY(given.error.isEmpty());
    SignInDialog dialog(given);
    QCOMPARE(dialog.mode()->currentIndex(), 1);
    QCOMPARE(dialog.broker()->text(), QStringLiteral("arm.local:2883"));
    QCOMPARE(dialog.room()->text(), QStringLiteral("physics"));
    QCOMPARE(dialog.userId()->text(), QStringLiteral("t-9"));
    QVERIFY(dialog.signInButton()->isEnabled());
}

void TestSignInDialog::choicesBecomeOptions()
{
    SignInDialog dialog(ClassroomOptions::parse({"lumo-classroom"}));
    // Without a broker on the command line the dialog starts in the mode that needs none, so the
    // field is disabled until mode 1 is chosen.
    QVERIFY(!dialog.broker()->isEnabled());
    dialog.mode()->setCurrentIndex(1);
    QVERIFY(dialog.broker()->isEnabled());
    // The spaces around the address are deliberate: the host must come out trimmed, and the part
    // after the colon as the number 1884.
    dialog.broker()->setText(QStringLiteral(" 127.0.0.1:1884 "));
    dialog.userId()->setText(QStringLiteral("teacher-7"));
    dialog.userName()->setText(QStringLiteral("Grace Hopper"));
    dialog.room()->setText(QStringLiteral("chemistry"));
    QVERIFY(dialog.problem().isEmpty());
    const ClassroomOptions chosen = dialog.options();
    QVERIFY(chosen.device);
    QVERIFY(!chosen.signIn);
    QCOMPARE(chosen.brokerHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(chosen.brokerPort, 1884);
    QCOMPARE(chosen.userId, QStringLiteral("teacher-7"));
    QCOMPARE(chosen.userName, QStringLiteral("Grace Hopper"));
    QCOMPARE(chosen.roomId, QStringLiteral("chemistry"));
}

void TestSignInDialog::refusesIncompleteChoices_data()
{
    // The columns are matched by name with QFETCH in the test, so a renamed column must change in
    // both places.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("room");
    QTest::addColumn<bool>("usable");
    QTest::newRow("service needs no broker") << 0 << "" << "t-1" << "r" << true;
    QTest::newRow("device without broker") << 1 << "" << "t-1" << "r" << false;
    // 99999 is above 65535, the highest TCP port. The next row shows that leaving the port out is
    // accepted.
    QTest::newRow("device with a bad port") << 1 << "arm:99999" << "t-1" << "r" << false;
    QTest::newRow("device with a host") << 1 << "arm.local" << "t-1" << "r" << true;
    // Two spaces rather than an empty string: a name of blanks alone must count as missing.
    QTest::newRow("blank user") << 0 << "" << "  " << "r" << false;
    QTest::newRow("no room") << 1 << "arm.local" << "t-1" << "" << false;
}

void TestSignInDialog::refusesIncompleteChoices()
{
    QFETCH(int, mode);
    QFETCH(QString, broker);
    QFETCH(QString, user);
    QFETCH(QString, room);
    QFETCH(bool, usable);
    SignInDialog dialog(ClassroomOptions::parse({"lumo-classroom"}));
    dialog.mode()->setCurrentIndex(mode);
    dialog.broker()->setText(broker);
    dialog.userId()->setText(user);
    dialog.room()->setText(room);
    QCOMPARE(dialog.signInButton()->isEnabled(), usable);
    // The button and problem() must agree: the text is empty exactly when the button can be used.
    QCOMPARE(dialog.problem().isEmpty(), usable);
}

void TestSignInDialog::keyboardReachesEveryField()
{
    // Starting with a broker selects mode 1, which enables the broker field; the walk below steps
    // over disabled widgets.
    SignInDialog dialog(ClassroomOptions::parse({"lumo-classroom", "--broker", "arm.local"}));
    dialog.show();
    // isVisible() is false until the dialog is shown, and the walk accepts visible widgets only.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QWidget *> fields = dialog.fields();
    QWidget *widget = fields.first();
    for (QWidget *expected : fields) {
        QCOMPARE(widget, expected);
        QVERIFY(!widget->accessibleName().isEmpty());
        widget = widget->nextInFocusChain();
        // The focus chain also holds labels and other widgets that Tab does not stop at. Stepping
        // over them leaves the stops a user would reach, which must match fields() in order.
        while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() || !widget->isVisible())
            widget = widget->nextInFocusChain();
    }
    // After the last field the loop has advanced once more, so the next Tab stop must be the
    // button.
    QCOMPARE(widget, static_cast<QWidget *>(dialog.signInButton()));
}

QTEST_MAIN(TestSignInDialog)
#include "tst_signindialog.moc"
