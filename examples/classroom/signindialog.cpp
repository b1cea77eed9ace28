/*
 * Collects the settings for a class in a form that checks itself again on each edit. The
 * constructor fills the inputs from the given options; after that, a change of mode or text runs
 * validate(), which asks problem() for the first obstacle, shows it and switches the sign-in
 * button. options() lays the input over a copy of the starting options, so settings without a
 * field here, signIn aside, keep their starting values.
 */
#include "signindialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *field(const QString &text, const QString &accessibleName, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

// Without a broker host the broker field starts empty, which lets its placeholder show the
// expected form.
SignInDialog::SignInDialog(const ClassroomOptions &options, QWidget *parent)
    : QDialog(parent)
    , m_options(options)
    , m_mode(new QComboBox(this))
    , m_broker(field(options.brokerHost.isEmpty() ? QString() : options.brokerAddress(), tr("Broker"), this))
    , m_userId(field(options.userId, tr("User id"), this))
    , m_userName(field(options.userName, tr("Display name"), this))
    , m_room(field(options.roomId, tr("Room"), this))
    , m_problem(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Lumo classroom: sign in"));
    m_mode->addItem(tr("Classroom service"));
    m_mode->addItem(tr("Classroom device over MQTT"));
    // Index 0 is the service and 1 the device. validate(), problem() and options() compare with 1,
    // so the order of the two items must stay.
    m_mode->setCurrentIndex(options.device ? 1 : 0);
    m_mode->setAccessibleName(tr("Mode"));
    m_broker->setPlaceholderText(tr("host or host:port"));
    m_problem->setAccessibleName(tr("Sign-in problem"));
    m_problem->setWordWrap(true);
    signInButton()->setText(tr("&Sign in"));
    // Set separately because the button text carries an ampersand for its shortcut.
    signInButton()->setAccessibleName(tr("Sign in"));

    auto *form = new QFormLayout;
    // The form layout makes each label the buddy of its field, so the ampersand letters move the
    // focus there and must stay distinct.
    form->addRow(tr("&Mode:"), m_mode);
    form->addRow(tr("&Broker:"), m_broker);
    form->addRow(tr("&User id:"), m_userId);
    form->addRow(tr("&Display name:"), m_userName);
    form->addRow(tr("&Room:"), m_room);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SignInDialog::validate);
    for (QLineEdit *edit : {m_broker, m_userId, m_userName, m_room})
        connect(edit, &QLineEdit::textChanged, this, &SignInDialog::validate);
    // The connections report later changes only; this call sets the state for the starting values.
    validate();
}

QPushButton *SignInDialog::signInButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

QList<QWidget *> SignInDialog::fields() const
{
    return {m_mode, m_broker, m_userId, m_userName, m_room};
}

QString SignInDialog::problem() const
{
    // setBroker() writes into the options it is called on, so it tries the text on a copy. In
    // service mode the broker text is not tried and cannot block signing in.
    ClassroomOptions probe = m_options;
    if (m_mode->currentIndex() == 1 && !probe.setBroker(m_broker->text()))
        return tr("The device mode needs its broker as host or host:port.");
    if (m_userId->text().trimmed().isEmpty())
        return tr("A user id is needed.");
    if (m_userName->text().trimmed().isEmpty())
        return tr("A display name is needed.");
    if (m_room->text().trimmed().isEmpty())
        return tr("A room is needed.");
    return QString();
}

void SignInDialog::validate()
{
    const bool device = m_mode->currentIndex() == 1;
    // The disabled field keeps its text for a switch back to device mode.
    m_broker->setEnabled(device);
    const QString why = problem();
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    signInButton()->setEnabled(why.isEmpty());
}

ClassroomOptions SignInDialog::options() const
{
    ClassroomOptions chosen = m_options;
    chosen.signIn = false;
    chosen.device = m_mode->currentIndex() == 1;
    // The result needs no check for an accepted dialog: problem() has tried the same text, and the
    // button is disabled while that fails.
    if (chosen.device)
        chosen.setBroker(m_broker->text());
    chosen.userId = m_userId->text().trimmed();
    chosen.userName = m_userName->text().trimmed();
    chosen.roomId = m_room->text().trimmed();
    return chosen;
}
