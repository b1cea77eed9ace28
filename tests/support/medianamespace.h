#ifndef MEDIANAMESPACE_H
#define MEDIANAMESPACE_H

#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// Janus never offers loopback for media, so a media test or benchmark runs
// in a network namespace of its own: loopback for the broker, the service
// and Janus's API, one veth address for the media, nothing that leaves the
// namespace. Header-only, for the tests and the benchmarks.
namespace MediaNamespace {

constexpr char Address[] = "10.213.0.1";
constexpr char InsideVariable[] = "LUMO_MEDIA_NAMESPACE";

inline bool inside()
{
    return qEnvironmentVariableIsSet(InsideVariable);
}

// Runs the program again in a new network namespace when it can (root,
// unshare and ip) and is not in one yet; returns when it does not.
inline void enter(int argc, char *argv[])
{
    if (inside() || ::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return;
    const std::string setup = std::string("ip link set lo up && ip link add media0 type veth peer name media1"
                                          " && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 && ip addr add ")
        + Address + "/24 dev media0 && ip link set media0 up && ip link set media1 up && exec \"$0\" \"$@\"";
    std::vector<char *> arguments{const_cast<char *>("unshare"), const_cast<char *>("--net"),
                                  const_cast<char *>("--"), const_cast<char *>("/bin/sh"),
                                  const_cast<char *>("-c"), const_cast<char *>(setup.c_str())};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::setenv(InsideVariable, "1", 1);
    ::setenv("LUMO_MEDIA_ADDRESS", Address, 1);
    ::execvp("unshare", arguments.data());
    std::perror("unshare");
    std::exit(1);
}

} // namespace MediaNamespace

#endif
