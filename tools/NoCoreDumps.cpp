#include "NoCoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void ForbidCoreDumps() {
    // Not dumpable also keeps a core away where the core pattern pipes to a handler, which the
    // size limit does not; the limit covers the dumpable flag being set again (by a setuid change).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}
