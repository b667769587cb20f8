// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/termination.h"

#include "core/error.h"

namespace velmor::platform {
using namespace velmor::core;

namespace {

// Signal handlers only store into the two flags here, and ordinary code raises the matching error
// later, when it asks. They are volatile sig_atomic_t because a handler can write them between any
// two steps of the code that reads them.
volatile std::sig_atomic_t interruptFlag = 0;
volatile std::sig_atomic_t terminationSignal = 0;
void (*terminationLook)() = nullptr;

} // namespace

void recordInterrupt() {
    interruptFlag = 1;
}

void recordTerminationSignal(int signalNumber) {
    if (terminationSignal == 0) terminationSignal = signalNumber;
}

int recordedTerminationSignal() {
    return terminationSignal;
}

bool interruptRecorded() {
    return interruptFlag != 0;
}

void forgetInterrupt() {
    interruptFlag = 0;
}

void clearTerminationRecords() {
    interruptFlag = 0;
    terminationSignal = 0;
}

// Clears neither record; forgetInterrupt and clearTerminationRecords do that.
void raiseIfTerminated() {
    if (const int sig = terminationSignal) raiseSignalled(sig);
    if (interruptFlag != 0) raiseInterrupt();
}

void setTerminationLook(void (*look)()) {
    terminationLook = look;
}

void stopIfTerminated() {
    // The look goes first, so that a stop it records is raised by this same call.
    if (terminationLook) terminationLook();
    raiseIfTerminated();
}

} // namespace velmor::platform
