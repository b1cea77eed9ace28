#ifndef AEDESBROKER_H
#define AEDESBROKER_H

#include "brokerprocess.h"

// The aedes broker (Node.js) of tests/brokers/aedes on a free loopback
// port; its packages come from that directory's lock file (npm ci).
class AedesBroker : public BrokerProcess
{
public:
    AedesBroker();
    ~AedesBroker() override;
    bool start() override;
    void stop() override;
    int connectionCount() const override;

    // Empty when node and the installed aedes package are there; else why not.
    static QString unavailableReason();

private:
    bool launch();
};

#endif
