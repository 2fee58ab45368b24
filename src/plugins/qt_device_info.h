#pragma once

#include "platform/device_info.h"

namespace corvane {

/// The device information as Qt reads it from the operating system.
class QtDeviceInfo : public DeviceInfoSource {
public:
    std::optional<DeviceInfo> read() const override;
};

} // namespace corvane
