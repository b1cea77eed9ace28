// Replays the seeds and kept inputs of the classroom service's fuzz target
// (fuzz/corpus/classroom_request/, tests/fuzz-regressions/classroom_request/)
// through the same entry, so that the ordinary test run and the sanitizer
// runs cover each of them.

#include "../fuzz/classroomfuzzentry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestClassroomReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data();
    void replay();
};

void TestClassroomReplay::replay_data()
{
    QTest::addColumn<QString>("path");
    const QString here = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    const QStringList roots{here + QLatin1String("/fuzz-regressions/classroom_request"),
                            here + QLatin1String("/../fuzz/corpus/classroom_request")};
    int inputs = 0;
    for (const QString &root : roots) {
        QDirIterator files(root, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QTest::newRow(qPrintable(QDir(root).dirName() + QLatin1Char('/') + QFileInfo(path).fileName())) << path;
            ++inputs;
        }
    }
    QVERIFY2(inputs > 0, "the classroom fuzz target has no seeds");
}

void TestClassroomReplay::replay()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ClassroomFuzz::request(file.readAll());
}

QTEST_GUILESS_MAIN(TestClassroomReplay)
#include "tst_classroom_replay.moc"
