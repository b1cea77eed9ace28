#ifndef PRINTABLE_H
#define PRINTABLE_H

#include <QString>

// The text with every control and format character written out as an escape
// ("\n", "\x1b", "\u202e", "\u200b", "\U000e0041"), so that what peers send
// cannot move the cursor, clear the screen, retitle the terminal, reorder a
// line, hide text or start a line of its own. Everything else is kept.
QString printable(const QString &text);

#endif
