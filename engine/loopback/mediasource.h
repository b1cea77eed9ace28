#ifndef RTC_LOOPBACK_MEDIASOURCE_H
#define RTC_LOOPBACK_MEDIASOURCE_H

#include "loopbackcontrol.h"
#include "workerpool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtc {
namespace loopback {

struct FrameRun;

// The engine's media devices and synthetic streams: the camera list, the
// media settings, the frame generator's timed jobs on the media thread and
// the figures of pushed video. Thread-safe; while holding its lock it takes
// only the worker pool's.
class MediaSource
{
public:
    using PoolSource = std::function<std::shared_ptr<WorkerPool>()>;

    // Where the frames go: the room (for a configured room) and its remote users.
    struct Audience {
        std::string roomId;
        std::vector<std::string> remotes;
    };
    using AudienceSource = std::function<Audience(const std::string &configuredRoom)>;

    MediaSource(PoolSource pool, AudienceSource audience);

    void setConfig(const MediaConfig &config);
    MediaConfig config() const;
    void setCameras(const std::vector<CameraInfo> &cameras);
    std::vector<CameraInfo> cameras() const;

    void start(unsigned feeds);
    void stop();
    // Starts the running frames again on a new worker pool.
    void restart();

    void countPush(int len, int width, int height, const std::string &roomId, int index, int format);
    PushStats pushStats() const;

    void reset();

private:
    struct View {
        MediaConfig config;
        unsigned feeds = 0;
        bool camera = false;
    };

    void startRun();
    void scheduleTick(std::shared_ptr<FrameRun> run, int chain, WorkerPool::Clock::time_point due);
    void tick(const std::shared_ptr<FrameRun> &run, int chain, WorkerPool::Clock::time_point due);

    const PoolSource m_pool;
    const AudienceSource m_audience;

    mutable std::mutex m_mutex;
    std::vector<CameraInfo> m_cameras;
    MediaConfig m_config;
    unsigned m_feeds = 0;
    std::uint64_t m_generation = 0;
    PushStats m_push;
};

} // namespace loopback
} // namespace rtc

#endif
