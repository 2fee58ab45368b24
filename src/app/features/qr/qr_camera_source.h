#pragma once

#include <memory>

namespace corvane {

/// Where live QR scanning would take its pictures from. This platform has no camera access,
/// so the one source there is reports none; the screen then offers typing, pasting and
/// reading an image instead.
class QrCameraSource {
public:
    virtual ~QrCameraSource() = default;
    virtual bool isAvailable() const = 0;
};

/// The source of a device without a usable camera.
class NoQrCameraSource : public QrCameraSource {
public:
    bool isAvailable() const override { return false; }
};

} // namespace corvane
