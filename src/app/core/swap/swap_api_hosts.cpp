#include "core/swap/swap_api_hosts.h"

namespace corvane {

namespace {
SwapApiHosts& slot()
{
    static SwapApiHosts hosts;
    return hosts;
}
} // namespace

const SwapApiHosts& SwapApiHosts::current() { return slot(); }

void SwapApiHosts::setCurrent(const SwapApiHosts& hosts) { slot() = hosts; }

void SwapApiHosts::reset() { slot() = SwapApiHosts{}; }

} // namespace corvane
