#include "platform/connectivity.h"

namespace corvane {

namespace {
std::shared_ptr<Connectivity>& slot()
{
    static std::shared_ptr<Connectivity> c = std::make_shared<Connectivity>();
    return c;
}
} // namespace

Connectivity& Connectivity::instance() { return *slot(); }

void Connectivity::install(std::shared_ptr<Connectivity> connectivity)
{
    slot() = connectivity ? std::move(connectivity) : std::make_shared<Connectivity>();
}

} // namespace corvane
