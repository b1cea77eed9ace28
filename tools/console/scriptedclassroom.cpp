/*
 * Numbers and names the scripted students from a zero-based index, which must not be negative.
 */
#include "scriptedclassroom.h"

QString ScriptedClassroom::studentId(int index)
{
    return QStringLiteral("student-%1").arg(index + 1);
}

QString ScriptedClassroom::studentName(int index)
{
    static const char *const names[] = {"Ben", "Chloe", "Dev", "Elif", "Femi", "Greta",
                                        "Hiro", "Ines", "Jonas", "Kira", "Luca", "Mona"};
    constexpr int nameCount = int(sizeof names / sizeof names[0]);
    QString name = QLatin1String(names[index % nameCount]);
    // Index 12 wraps to the first name and gets 12 / 12 + 1, so "Ben 2".
    if (index >= nameCount)
        name += QStringLiteral(" %1").arg(index / nameCount + 1);
    return name;
}
