#pragma once

#include "models/bridge_transfer_model.h"
#include "models/onramp_order_model.h"

#include <QList>
#include <QObject>

namespace corvane {

/// What the activity history reads of the bridge state: its recorded transfers, newest first,
/// and a notice when they change. The bridge state implements it.
class BridgeTransferSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<BridgeTransferModel> history() const = 0;

Q_SIGNALS:
    void changed();
};

/// What the activity history reads of the on-ramp state: its stored orders, newest first,
/// and a notice when they change. The on-ramp state implements it.
class OnRampOrderSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<OnRampOrderModel> orders() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvane
