#ifndef BENCHTABLE_H
#define BENCHTABLE_H

#include <QString>

#include <cstdio>

// The table every benchmark prints and bench/run reads: one header line,
// then one row per figure, cells separated by " | ", "-" for an empty cell.
// Lines starting with '#' are notes.

inline void printTableHeader()
{
    std::printf("figure | value | unit | baseline | ratio | target\n");
}

// The value is written with `decimals` digits after the point; baseline and
// ratio come formatted by the benchmark (a number, "name = number", "1.23x").
inline void printRow(const QString &figure, double value, int decimals, const char *unit, const QString &baseline,
                     const QString &ratio, const char *target)
{
    std::printf("%s | %.*f | %s | %s | %s | %s\n", qPrintable(figure), decimals, value, unit, qPrintable(baseline),
                qPrintable(ratio), target);
}

#endif
