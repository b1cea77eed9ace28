// The networked engine's media through the real stack (mosquitto,
// lumo-classroomd, Janus) in a network namespace of its own: glass-to-glass
// latency of video from one engine to the other (the sender's clock, in
// microseconds, stamped into each published frame, read back on arrival,
// one clock), the time to the first frame after joining, the CPU of one
// engine with one published and one played 640x360@15 stream, and, with a
// second Janus given to the service, the time from killing the room's Janus
// mid-lesson to its frames flowing again on the other.
//
// The baseline is a bare webrtcbin publisher/subscriber pair of our own
// (bench/barepair.*: no engine, no SDK, no service) through the same Janus,
// coding the engine's own test picture and tone at the engine's settings,
// so that the ratios are the engine's own overhead; it is measured first in
// the same way. Where it cannot be measured the feasibility probe's figures
// for such a pair stand in (latency median 4-8 ms, CPU 10-12 % per
// publisher and 5-6 % per subscriber).

#include "barepair.h"
#include "benchtable.h"
#include "classroomdprocess.h"
#include "janusprocess.h"
#include "mediaclock.h"
#include "mediastats.h"
#include "mediaconsole.h"
#include "medianamespace.h"
#include "mosquittobroker.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t TeacherBase = 0x10000000u;
constexpr std::uint32_t StudentBase = 0x20000000u;
constexpr int SampleMs = 8000;
const std::string Room = "bench-media";

using MediaStats::cpuSeconds;
using MediaStats::percentile;

QString ratio(double value, double baseline)
{
    return QString::asprintf("%.2fx", value / baseline);
}

bool enter(MediaConsole &console, const char *userId)
{
    return console.enter(userId, Room) && QTest::qWaitFor([&console] { return console.joined == 1; }, 15000);
}

// The first arrival after `since` that ends a pause of at least `outage`.
std::chrono::steady_clock::time_point firstAfterOutage(const std::vector<std::chrono::steady_clock::time_point> &arrivals,
                                                       std::chrono::steady_clock::time_point since,
                                                       std::chrono::milliseconds outage)
{
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        if (arrivals[i] > since && arrivals[i] - std::max(arrivals[i - 1], since) >= outage)
            return arrivals[i];
    }
    return {};
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_media: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    MediaNamespace::enter(argc, argv);
    QCoreApplication app(argc, argv);
    printTableHeader();
    if (!MediaNamespace::inside() || MosquittoBroker::executable().isEmpty() || !JanusProcess::available()) {
        std::printf("# needs root, unshare, mosquitto and janus: nothing measured\n");
        return 0;
    }
    MosquittoBroker broker;
    JanusProcess janus{QLatin1String(MediaNamespace::Address)};
    JanusProcess spare{QLatin1String(MediaNamespace::Address)};
    ClassroomdProcess service;
    if (!broker.start() || !janus.start() || !spare.start()
        || !service.start(broker.host(), broker.port(),
                          {QStringLiteral("--janus"), janus.apiUrl(), QStringLiteral("--janus"), spare.apiUrl()}))
        return fail("the broker, Janus or the service did not start");
#ifdef LUMO_BENCH_BARE_PAIR
    const BarePair::Figures bare = BarePair::measure(janus.apiUrl(), SampleMs);
#else
    BarePair::Figures bare;
    bare.error = QStringLiteral("built without GStreamer");
#endif
    const std::string url = "mqtt://" + broker.host().toStdString() + ":" + std::to_string(broker.port());

    std::mutex mutex;
    std::vector<double> latencies;
    // When each console got its frames: the teacher's codes reach the student.
    std::vector<std::chrono::steady_clock::time_point> toStudent;
    std::vector<std::chrono::steady_clock::time_point> toTeacher;
    const auto measure = [&](std::uint32_t code) {
        const double latency = MediaClock::elapsedMs(code);
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        latencies.push_back(latency);
        ((code & 0xf0000000u) == TeacherBase ? toStudent : toTeacher).push_back(now);
    };
    MediaConsole teacher(url, TeacherBase);
    MediaConsole student(url, StudentBase);
    teacher.peerBase = StudentBase;
    student.peerBase = TeacherBase;
    teacher.stamp = [] { return TeacherBase | MediaClock::code(); };
    student.stamp = [] { return StudentBase | MediaClock::code(); };
    teacher.onCode = measure;
    student.onCode = measure;

    if (!enter(teacher, "teacher"))
        return fail("the teacher did not join");
    if (!QTest::qWaitFor([&teacher] { return teacher.count("publish " + Room + " 0 3 ok") == 1; }, 15000))
        return fail("the teacher did not publish");
    const auto joinStart = std::chrono::steady_clock::now();
    if (!enter(student, "student"))
        return fail("the student did not join");
    if (!QTest::qWaitFor([&student] { return student.codedFrames > 0; }, 15000))
        return fail("no frame reached the student");
    const double firstFrameMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - joinStart).count();
    if (!QTest::qWaitFor([&teacher] { return teacher.codedFrames > 0; }, 15000))
        return fail("no frame reached the teacher");

    {
        std::lock_guard<std::mutex> lock(mutex);
        latencies.clear();
    }
    const double cpuBefore = cpuSeconds();
    QTest::qWait(SampleMs);
    const double cpuPercent = (cpuSeconds() - cpuBefore) / (SampleMs / 1000.0) * 100;
    std::vector<double> samples;
    {
        std::lock_guard<std::mutex> lock(mutex);
        samples = latencies;
    }
    // Two engines in this process, each with one published and one played stream.
    const double perEngine = cpuPercent / 2;
    const double median = percentile(samples, 0.5);
    const double p95 = percentile(samples, 0.95);
    const QString baseline = bare.measured ? QStringLiteral("bare pair = ") : QStringLiteral("probe's bare pair = ");
    const double baseMedian = bare.measured ? bare.latencyMedianMs : 6;
    const double baseCpu = bare.measured ? bare.cpuPerPeer : 16.5;
    const double baseFirstFrame = bare.measured ? bare.firstFrameMs : 1000;
    if (bare.measured)
        std::printf("# bare pair: %d frames measured, median %.1f ms, p95 %.1f ms, first frame %.0f ms, %.1f %% of a core\n",
                    bare.frames, bare.latencyMedianMs, bare.latencyP95Ms, bare.firstFrameMs, bare.cpuPerPeer);
    else
        std::printf("# the bare pair was not measured (%s): the probe's figures stand in\n", qPrintable(bare.error));
    std::printf("# %zu frames measured in %d ms; latency is one clock, so it includes the time between the\n"
                "# capture callback and the encoder and between the decoder and the frame callback\n",
                samples.size(), SampleMs);
    printRow(QStringLiteral("glass-to-glass latency median"), median, 1, "ms",
             baseline + QString::number(baseMedian, 'f', 1), ratio(median, baseMedian), "<= 1.2x");
    if (bare.measured)
        printRow(QStringLiteral("glass-to-glass latency p95"), p95, 1, "ms",
                 baseline + QString::number(bare.latencyP95Ms, 'f', 1), ratio(p95, bare.latencyP95Ms), "<= 1.2x");
    else
        printRow(QStringLiteral("glass-to-glass latency p95"), p95, 1, "ms", QStringLiteral("-"), QStringLiteral("-"),
                 "-");
    printRow(QStringLiteral("time to first frame after join"), firstFrameMs, 0, "ms", QStringLiteral("1000"),
             ratio(firstFrameMs, 1000), "<= 1x");
    printRow(QStringLiteral("time to first frame, bare subscription"), baseFirstFrame, 0, "ms", QStringLiteral("-"),
             QStringLiteral("-"), "-");
    printRow(QStringLiteral("CPU per engine, one published + one played stream"), perEngine, 1, "% of a core",
             baseline + QString::number(baseCpu, 'f', 1), ratio(perEngine, baseCpu), "<= 1.2x");

    // The room's Janus killed mid-lesson: both engines hear of the loss,
    // publish again on the other Janus a second later and play each other
    // again there.
    const QRegularExpression chosen(QStringLiteral("the media of %1 are on (\\S+)").arg(QString::fromStdString(Room)));
    const QString roomServer = chosen.match(QString::fromLocal8Bit(service.output())).captured(1);
    if (roomServer != janus.apiUrl() && roomServer != spare.apiUrl())
        return fail("the service did not say where the room's media are");
    const int teacherFrames = teacher.codedFrames;
    const int studentFrames = student.codedFrames;
    const auto killed = std::chrono::steady_clock::now();
    (roomServer == janus.apiUrl() ? janus : spare).kill();
    if (!QTest::qWaitFor([&] { return teacher.count("publish " + Room + " 0 3 ok") == 2
                                   && student.count("publish " + Room + " 0 3 ok") == 2
                                   && teacher.codedFrames > teacherFrames + 10
                                   && student.codedFrames > studentFrames + 10; }, 30000))
        return fail("the frames did not flow again after the room's Janus was killed");
    std::chrono::steady_clock::time_point studentAgain;
    std::chrono::steady_clock::time_point teacherAgain;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Longer than a pause in a flowing stream, shorter than the second
        // before the engines publish again.
        constexpr std::chrono::milliseconds Outage(500);
        studentAgain = firstAfterOutage(toStudent, killed, Outage);
        teacherAgain = firstAfterOutage(toTeacher, killed, Outage);
    }
    if (studentAgain < killed || teacherAgain < killed)
        return fail("no pause in the frames after the room's Janus was killed");
    const auto again = std::max(studentAgain, teacherAgain);
    printRow(QStringLiteral("recovery after the room's Janus is killed, to frames again on the other"),
             std::chrono::duration<double, std::milli>(again - killed).count(), 0, "ms", QStringLiteral("-"),
             QStringLiteral("-"), "-");
    student.stop();
    teacher.stop();
    return 0;
}
