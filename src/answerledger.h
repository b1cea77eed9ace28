#ifndef ANSWERLEDGER_H
#define ANSWERLEDGER_H

#include <QHash>
#include <QString>

namespace LumoSdk {

// Requests sent to the device that still owe an answer, counted by the kind
// of answer they are owed. An answer counts only while one of its kind is
// owed, so that another client of the broker cannot deliver answers that
// were never asked for.
class AnswerLedger
{
public:
    void expect(const QString &kind);
    // True when an answer of this kind was owed; it is no longer owed then.
    bool settle(const QString &kind);
    // Nothing is owed any more (the requests went with the connection).
    void clear() { m_owed.clear(); }

private:
    QHash<QString, int> m_owed;
};

} // namespace LumoSdk

#endif
