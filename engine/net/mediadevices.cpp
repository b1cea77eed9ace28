/*
 * Lists the cameras by opening the /dev/video* nodes in name order and asking their drivers over
 * V4L2 what they can do; nodes that do not open are passed over.
 */
#include "mediadevices.h"

#include <QDir>

#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rtc {
namespace net {

std::vector<CameraInfo> videoCameras()
{
    std::vector<CameraInfo> cameras;
    // Device nodes are not regular files, so QDir needs the System filter to list them.
    const QStringList devices = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System,
                                                                         QDir::Name);
    for (const QString &device : devices) {
        const std::string path = "/dev/" + device.toStdString();
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability capability;
        std::memset(&capability, 0, sizeof capability);
        const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        ::close(fd);
        // device_caps describes this node alone, capabilities the whole device; a camera's
        // metadata node is thus left out.
        const quint32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                               : capability.capabilities;
        if (queried && (caps & V4L2_CAP_VIDEO_CAPTURE))
            cameras.push_back(CameraInfo{path, reinterpret_cast<const char *>(capability.card)});
    }
    return cameras;
}

} // namespace net
} // namespace rtc
