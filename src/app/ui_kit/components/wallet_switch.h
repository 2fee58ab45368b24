#pragma once

#include "ui_kit/pressable.h"

namespace corvane {

/// An on/off switch: a 44 × 24 track (brand colour when on, muted when off) with a white thumb.
/// Checkable: a tap toggles it and emits `toggled`. Disabled, it is drawn at half strength and
/// takes no input.
class WalletSwitch : public Pressable {
    Q_OBJECT
public:
    explicit WalletSwitch(bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintContent(QPainter& painter) override;
};

} // namespace corvane
