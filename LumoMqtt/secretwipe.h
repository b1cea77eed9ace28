#ifndef LUMOMQTT_SECRETWIPE_H
#define LUMOMQTT_SECRETWIPE_H

#include <algorithm>

namespace LumoMqtt {

// Overwrites a QString or QByteArray holding a secret, then empties it. Only
// a buffer that no other string shares is overwritten: writing to a shared
// one would detach and overwrite a fresh copy instead, and a static one
// (a literal) is read-only.
template <typename Text>
void wipeSecret(Text &text)
{
    if (text.isDetached())
        std::fill(text.data(), text.data() + text.size(), typename Text::value_type());
    text.clear();
}

} // namespace LumoMqtt

#endif
