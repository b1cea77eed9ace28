#ifndef EXITCODE_H
#define EXITCODE_H

// How lumo-console ends; scripts and tests tell the failures apart by these.
enum class ExitCode {
    Ok = 0,
    StepFailed = 1,  // an answer came, but not the expected one
    Timeout = 2,     // no answer in time
    NoBroker = 3,    // the MQTT broker cannot be reached
    Refused = 4,     // the device refused to start the class
    DeviceLost = 5,  // the broker connection ended in the middle
    ClassEnded = 6,  // the device ended the class before the lesson was over
    NoDevice = 7,    // no classroom device answered the detection request
    Environment = 8, // the private broker or simulator could not be started
    Usage = 64       // the command line was not understood
};

inline int toInt(ExitCode code)
{
    return static_cast<int>(code);
}

#endif
