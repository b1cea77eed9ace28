#ifndef PRINTABLE_H
#define PRINTABLE_H

#include <QString>

// The text with every control character written out as an escape ("\n",
// "\x1b", "\u202e"), so that what peers send cannot move the cursor, clear
// the screen, retitle the terminal, reorder a line or start a line of its
// own. Everything else is kept.
QString printable(const QString &text);

#endif
