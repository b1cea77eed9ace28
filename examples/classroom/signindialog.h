#ifndef SIGNINDIALOG_H
#define SIGNINDIALOG_H

#include "classroomoptions.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks how and where to hold the class: on the classroom service or with a
// classroom device on its broker, as which user, in which room. Starts
// from the options given on the command line; the sign-in button is usable
// only while every field needed for the chosen mode holds a usable value.
class SignInDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignInDialog(const ClassroomOptions &options, QWidget *parent = nullptr);

    // The options with the dialog's choices.
    ClassroomOptions options() const;
    // Why the sign-in button is unusable; empty when it is usable.
    QString problem() const;

    QComboBox *mode() const { return m_mode; }
    QLineEdit *broker() const { return m_broker; }
    QLineEdit *userId() const { return m_userId; }
    QLineEdit *userName() const { return m_userName; }
    QLineEdit *room() const { return m_room; }
    QPushButton *signInButton() const;
    // The input stops in keyboard order.
    QList<QWidget *> fields() const;

private:
    void validate();

    ClassroomOptions m_options;
    QComboBox *m_mode;
    QLineEdit *m_broker;
    QLineEdit *m_userId;
    QLineEdit *m_userName;
    QLineEdit *m_room;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
};

#endif
