/*
 * Returns the absolute path of the first candidate that is an executable file, or an empty string
 * when none is.
 */
#include "helperprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString findHelperProgram(const QString &name, const QString &buildTreeFolder, const QString &configuredPath)
{
    const QDir here(QCoreApplication::applicationDirPath());
    // Both are relative to the running program's folder, so the working directory does not matter.
    QStringList candidates = {here.filePath(name), here.filePath(buildTreeFolder + QLatin1Char('/') + name)};
    if (!configuredPath.isEmpty())
        candidates.append(configuredPath);
    for (const QString &candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return QString();
}
