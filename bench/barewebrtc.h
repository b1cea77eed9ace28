#ifndef BAREWEBRTC_H
#define BAREWEBRTC_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// One bare webrtcbin pipeline, written for the benchmark without the
// engine: a publisher of the engine's test picture, stamped, at 640x360@15
// (VP8) and its test tone (Opus), or a player that decodes what it receives
// and reads the stamp of each frame. Session descriptions are complete (candidates in them), as
// the videoroom takes them.
class BareWebrtc
{
public:
    enum class Role { Publish, Play };
    explicit BareWebrtc(Role role);
    ~BareWebrtc();
    BareWebrtc(const BareWebrtc &) = delete;
    BareWebrtc &operator=(const BareWebrtc &) = delete;

    bool isValid() const { return m_pipeline != nullptr; }
    // Publisher: its offer, once its candidates are gathered ("" on failure).
    std::string offer();
    // Player: takes the media server's offer and gives its answer.
    std::string answer(const std::string &offer);
    // Publisher: takes the media server's answer.
    bool accept(const std::string &answer);
    // Publisher: called on a streaming thread for the code painted into
    // each frame before it is encoded.
    std::function<std::uint32_t()> stamp;
    // Player: called on a streaming thread with each decoded frame's code.
    std::function<void(std::uint32_t)> onCode;

private:
    bool setDescription(const char *signal, int type, const std::string &sdp);
    std::string localDescription();
    static void onIceCandidate(GstElement *, unsigned line, char *candidate, void *self);
    static void onPadAdded(GstElement *, GstPad *pad, void *self);

    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned, std::string>> m_candidates;
};

#endif
