/*
 * Keeps a count per kind: expect() raises it, settle() lowers it and drops the kind at zero.
 */
#include "answerledger.h"

namespace LumoSdk {

void AnswerLedger::expect(const QString &kind)
{
    ++m_owed[kind];
}

bool AnswerLedger::settle(const QString &kind)
{
    const auto owed = m_owed.find(kind);
    if (owed == m_owed.end())
        return false;
    if (--owed.value() == 0)
        m_owed.erase(owed);
    return true;
}

} // namespace LumoSdk
