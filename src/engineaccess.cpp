/*
 * Decides once per process which media engine runs and hands it out. The first call that needs the
 * engine, its version, its cameras or the outcome goes through made(), which settles the address,
 * tries the networked library and otherwise falls back to the linked loopback engine. chooseEngine
 * can set the address only before that moment. All results live in one Choice.
 */
#include "engineaccess.h"

#include "lumolog.h"
#include "sdksession.h"

#include <rtc/rtcmediasdk.h>

#include <QByteArray>
#include <QFileInfo>
#include <QLibrary>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace LumoSdk {

namespace {

std::atomic<bool> misuseReported{false};

const char EngineVariable[] = "LUMO_ENGINE";
// An explicit path of the networked engine library, for builds that keep
// it elsewhere than beside the SDK.
const char NetLibraryVariable[] = "LUMO_NET_ENGINE_LIBRARY";

using NetCamerasEntry = int (*)(void (*)(const char *, const char *, void *), void *);

// Filled under the mutex. Once made is true nothing writes to it any more, which is why callers
// read the returned reference without the lock; a later writer would break that.
struct Choice {
    std::mutex mutex;
    bool made = false;
    NetCamerasEntry cameras = nullptr;
    bool chosenInCode = false;
    QString address;
    rtc::RtcMediaSdk *engine = nullptr;
    QString version;
    bool held = true;
};

Choice &choice()
{
    static Choice instance;
    return instance;
}

bool isNetworked(const QString &address)
{
    return address.startsWith(QLatin1String("mqtt://")) || address.startsWith(QLatin1String("mqtts://"));
}

bool isLoopback(const QString &address)
{
    return address.isEmpty() || address == QLatin1String("loopback");
}

QString netLibraryName()
{
    return QStringLiteral("lib" LUMO_NET_ENGINE_NAME ".so." LUMO_SO_VERSION);
}

// The library beside the SDK's own file, then wherever the loader finds it.
QStringList netLibraryCandidates()
{
    // Order matters, as the first usable file wins: the path from the environment, then the SDK's
    // own directory, then the bare name for the loader's search.
    QStringList candidates;
    const QString explicitPath = qEnvironmentVariable(NetLibraryVariable);
    if (!explicitPath.isEmpty())
        candidates << explicitPath;
    Dl_info info {};
    // dladdr reports the file that contains the given address; a function of this library is
    // passed so that the answer is the SDK's file and not the application's.
    if (dladdr(reinterpret_cast<void *>(&chooseEngine), &info) && info.dli_fname)
        candidates << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/') + netLibraryName();
    candidates << netLibraryName();
    return candidates;
}

using NetEngineEntry = rtc::RtcMediaSdk *(*)(const char *);
using NetVersionEntry = const char *(*)();

bool loadNetEngine(Choice &c)
{
    for (const QString &candidate : netLibraryCandidates()) {
        // QLibrary's destructor does not unload the library, so the function pointers taken from
        // it stay valid after this local object is gone.
        QLibrary library(candidate);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load())
            continue;
        const auto entry = reinterpret_cast<NetEngineEntry>(library.resolve("lumortc_net_engine"));
        const auto version = reinterpret_cast<NetVersionEntry>(library.resolve("lumortc_net_version"));
        // A library lacking either entry point is passed over and the next candidate is tried.
        if (!entry || !version)
            continue;
        c.engine = entry(c.address.toUtf8().constData());
        // A refused address ends the search: the library was found, and made() then falls back to
        // the loopback engine.
        if (!c.engine) {
            qCWarning(lcLumo).noquote() << "the networked engine refused the address" << c.address;
            return false;
        }
        c.version = QString::fromUtf8(version());
        // Optional: when it does not resolve, the pointer stays null and engineCameras uses the
        // linked SDK's list.
        c.cameras = reinterpret_cast<NetCamerasEntry>(library.resolve("lumortc_net_cameras"));
        return true;
    }
    qCWarning(lcLumo).noquote() << "the networked engine library" << netLibraryName() << "could not be loaded";
    return false;
}

Choice &made()
{
    Choice &c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.made)
        return c;
    // Set before anything is tried, so a failed choice is final too and is not retried. The mutex
    // is not recursive and stays held while the library loads, so nothing run from here may call
    // engine().
    c.made = true;
    if (!c.chosenInCode)
        c.address = qEnvironmentVariable(EngineVariable);
    if (isNetworked(c.address) && loadNetEngine(c))
        return c;
    c.held = isLoopback(c.address);
    if (!c.held)
        qCWarning(lcLumo).noquote() << "engine" << c.address << "is not available: the loopback engine runs instead";
    c.engine = rtc::RtcMediaSdk::getInstance();
    c.version = QString::fromStdString(rtc::RtcMediaSdk::getVersion());
    return c;
}

} // namespace

rtc::RtcMediaSdk *engine()
{
    return made().engine;
}

QString engineVersion()
{
    return made().version;
}

std::vector<rtc::CameraInfo> engineCameras()
{
    const Choice &c = made();
    if (!c.cameras)
        return rtc::RtcDeviceInfo::getCameraList();
    std::vector<rtc::CameraInfo> cameras;
    // A lambda without captures converts to the plain function pointer the library takes, so the
    // vector travels as context. The callback has to run before the call returns, because the
    // vector is local.
    c.cameras([](const char *deviceId, const char *name, void *context) {
        static_cast<std::vector<rtc::CameraInfo> *>(context)->push_back(rtc::CameraInfo{deviceId, name});
    }, &cameras);
    return cameras;
}

bool engineChoiceHeld()
{
    return made().held;
}

bool chooseEngine(const QString &address)
{
    if (!isLoopback(address) && !isNetworked(address))
        return false;
    Choice &c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.made)
        return false;
    c.chosenInCode = true;
    c.address = address;
    return true;
}

rtc::RtcMediaSdk *engineFor(const char *call)
{
    // The flag is exchanged only while the SDK is uninitialised, so proper calls leave the one
    // warning unspent.
    if (!SdkSession::isInitSdk() && !misuseReported.exchange(true)) {
        qCWarning(lcLumo).nospace().noquote()
            << call << " was called before SdkSession::initSdk: the engine has no callback object yet and "
            << "answers nothing until SdkSession::initSdk has been called";
    }
    return engine();
}

} // namespace LumoSdk
