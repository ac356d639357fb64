#include "WindowOps.h"

#include "Parameters.h"

SpinRange spinRange(Ctl spin) {
    switch (spin) {
    case Ctl::SpinEdit1:
        return UnknownRetriesRange;
    case Ctl::SpinEdit2:
        return MaxThreadsRange;
    case Ctl::seRequestRetries:
        return RequestRetriesRange;
    default:
        return ReadTimeoutRange;
    }
}
