// Slots of the device information source, the application directories and the local SQL
// database.
#include "platform/app_directories.h"
#include "platform/device_info.h"
#include "platform/local_database.h"

namespace corvane {

namespace {
template <typename T>
std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> s;
    return s;
}
} // namespace

std::optional<DeviceInfo> DeviceInfoSource::current()
{
    const auto& source = slot<DeviceInfoSource>();
    if (!source) return std::nullopt;
    return source->read();
}
void DeviceInfoSource::install(std::shared_ptr<DeviceInfoSource> source) { slot<DeviceInfoSource>() = std::move(source); }

std::shared_ptr<AppDirectories> AppDirectories::current() { return slot<AppDirectories>(); }
void AppDirectories::install(std::shared_ptr<AppDirectories> directories) { slot<AppDirectories>() = std::move(directories); }

std::shared_ptr<LocalDatabase> LocalDatabase::current() { return slot<LocalDatabase>(); }
void LocalDatabase::install(std::shared_ptr<LocalDatabase> database) { slot<LocalDatabase>() = std::move(database); }

} // namespace corvane
