#ifndef HELPERPROGRAM_H
#define HELPERPROGRAM_H

#include <QString>

// Where a helper program of the tools is: next to the running program (as
// installed), in its folder of the build tree (relative to the running
// program's, e.g. "../simulator"), else at the path the build configured
// (empty for none). Empty when none of them is an executable file.
QString findHelperProgram(const QString &name, const QString &buildTreeFolder, const QString &configuredPath);

#endif
