// Replays every input that fuzzing has kept (tests/fuzz-regressions/<target>/)
// and every seed of the fuzz corpora (fuzz/corpus/<target>/) through the same
// entry points as the libFuzzer targets, so that the ordinary test run, and
// the sanitizer runs of it, cover each of them.

#include "../fuzz/fuzzentries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QObject>
#include <QtTest>

#include <functional>
#include <map>

namespace {

using Entry = std::function<void(const QByteArray &)>;

// Target name (the fuzz target without its "fuzz_" prefix) → entry point.
const std::map<QString, Entry> &entries()
{
    // Each key does double duty: it must equal the fuzz source's name without "fuzz_" and ".cpp",
    // and the name of the directory holding that target's inputs. The table is built on the first
    // call and shared by the seed check, the row generator and the replay.
    static const std::map<QString, Entry> table{
        {"mqtt_protocol", FuzzEntries::mqttProtocol}, {"mqtt_sender", FuzzEntries::mqttSender},
        {"user", FuzzEntries::user},                  {"msg", FuzzEntries::msg},
        {"rpc", FuzzEntries::rpc},                    {"board_record", FuzzEntries::boardRecord},
        {"paint_record", FuzzEntries::paintRecord},   {"mqtt_sessions", FuzzEntries::sessionMessages},
    };
    return table;
}

// Derived from the path the compiler was given, so the inputs are read from the source tree and
// not from the build directory. A relative path would be resolved against the working directory.
QString sourceDir()
{
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
}

class RpcSink : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc) { received += rpc.data().size() + rpc.binary().size(); }

    qint64 received = 0;
};

// The sessions log every replayed message; the lines say nothing here.
void quietSdkDebug(QLoggingCategory *category)
{
    // An installed filter takes the place of Qt's default one, so logging rules from the
    // environment are not applied on top of it. Other categories keep the state they have.
    if (qstrcmp(category->categoryName(), "lumo.sdk") == 0 || qstrcmp(category->categoryName(), "lumo.mqtt") == 0)
        category->setEnabled(QtDebugMsg, false);
}

} // namespace

class TestFaultRegressions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyTargetHasSeeds();
    void replay_data();
    void replay();

private:
    RpcSink m_sink;
    QStringList m_failures;
};

void TestFaultRegressions::initTestCase()
{
    QLoggingCategory::installFilter(quietSdkDebug);
    // The handler collects texts because a QVERIFY inside it would return from the handler alone;
    // replay() turns them into a failure.
    FuzzEntries::failureHandler() = [this](const QString &what) { m_failures.append(what); };
    FuzzEntries::setUpSessions(&m_sink, "onRpc");
}

void TestFaultRegressions::everyTargetHasSeeds()
{
    QDir fuzzDir(sourceDir() + QLatin1String("/../fuzz"));
    const QStringList sources = fuzzDir.entryList({QStringLiteral("fuzz_*.cpp")}, QDir::Files);
    QVERIFY(!sources.isEmpty());
    for (const QString &source : sources) {
        // For example "fuzz_mqtt_sender.cpp" loses 5 characters in front and 4 at the end, leaving
        // "mqtt_sender".
        const QString name = source.mid(5).chopped(4);
        // The classroom service's targets are replayed by tst_classroom_replay.
        if (name.startsWith(QLatin1String("classroom_")))
            continue;
        QVERIFY2(entries().count(name), qPrintable(source + QLatin1String(" has no replay entry")));
        // QDir::isEmpty() is also true for a directory that does not exist, so a target without a
        // corpus directory fails here too.
        QVERIFY2(!QDir(fuzzDir.filePath(QLatin1String("corpus/") + name)).isEmpty(),
                 qPrintable(source + QLatin1String(" has no seed corpus")));
    }
}

void TestFaultRegressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QStringList roots{sourceDir() + QLatin1String("/fuzz-regressions"),
                            sourceDir() + QLatin1String("/../fuzz/corpus")};
    for (const QString &root : roots) {
        for (const auto &[target, entry] : entries()) {
            Q_UNUSED(entry)
            QDirIterator files(root + QLatin1Char('/') + target, QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                const QString tag = QDir(root).dirName() + QLatin1Char('/') + target + QLatin1Char('/')
                    + QFileInfo(path).fileName();
                QTest::newRow(qPrintable(tag)) << target << path;
            }
        }
    }
}

void TestFaultRegressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Failures are gathered across calls, so those of the previous row must go before the next
    // input runs.
    m_failures.clear();
    entries().at(target)(file.readAll());
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1String("; "))));
}

QTEST_GUILESS_MAIN(TestFaultRegressions)
#include "tst_fault_regressions.moc"
