#ifndef BAREPAIR_H
#define BAREPAIR_H

#include <QString>

// The baseline of the media benchmark: two bare webrtcbin peers (no engine,
// no SDK, no service) that each publish a stamped 640x360@15 stream into a
// videoroom of the given Janus and play the other's, measured as the
// engines are.
namespace BarePair {

struct Figures
{
    bool measured = false;
    int frames = 0;
    double latencyMedianMs = 0;
    double latencyP95Ms = 0;
    double firstFrameMs = 0;  // from the start of a subscription to its first frame
    double cpuPerPeer = 0;    // % of a core for one published and one played stream
    QString error;
};

Figures measure(const QString &janusApiUrl, int sampleMs);

} // namespace BarePair

#endif
