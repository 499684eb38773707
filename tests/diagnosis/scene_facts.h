#pragma once
// The lab's PC as the snapshot and the page describe it: the facts of a diagnosis, without a
// window.

#include "diagnosis/diagnosis.h"

namespace nk_test {

inline diagnosis::Facts SceneFacts()
{
    return {true, "lan0", "198.18.1.143", "198.18.1.1", "198.18.1.2", "198.18.1.31", "198.18.1.2", "srv.lab",
            true, diagnosis::LeaseTime::Valid, {}, 0, {}, {}};
}

} // namespace nk_test
