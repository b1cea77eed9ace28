#ifndef LUMOLOAD_LOADRUN_H
#define LUMOLOAD_LOADRUN_H

#include <QString>

#include <cstddef>
#include <string>

// A bounded load on a classroom service: networked engines in rooms sending
// stored group chats at a steady rate, every other member of a room
// receiving each. Used by lumo-load and by bench_classroom.
struct LoadOptions {
    std::string url; // the engines' broker, mqtt://HOST:PORT
    int engines = 20;
    int rooms = 4;
    int rate = 1000; // chats per second, of all engines together
    int seconds = 3;
    long long servicePid = 0; // when known, the service's processor load is measured
    long long brokerPid = 0;  // and the broker's
};

struct LoadResult {
    bool ok = false;
    QString error;
    double enterSeconds = 0; // until every engine had logged in and joined
    std::size_t sent = 0;
    std::size_t expected = 0;  // deliveries: each chat to the other members of its room
    std::size_t delivered = 0; // within 30 s of the last send
    double p50Ms = 0;          // delivery latency: send call to receiving callback
    double p99Ms = 0;
    double serviceCpuPercent = -1; // of one core, over the sending time; -1: not measured
    double brokerCpuPercent = -1;
};

LoadResult runLoad(const LoadOptions &options);

// Load goes to this machine only: whether `url` is mqtt://HOST:PORT with a
// loopback host (127.0.0.0/8, ::1, localhost).
bool isLoopbackBrokerAddress(const QString &url);

// The processor time a process has used so far, in seconds; -1 when unknown.
double processCpuSeconds(long long pid);

#endif
