#pragma once

#include "models/fiat_quote_model.h"
#include "models/onramp_order_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

class AsyncMutex;

/// The purchase orders kept on the device under "wallet.onramp.orders.v1": at most 60, the
/// most recently written first. Every write of the list, from any instance, goes through one
/// serial writer, so a checkout that lands in the middle of a status refresh is never lost.
class OnRampOrderService {
public:
    static constexpr const char* storageKey = "wallet.onramp.orders.v1";
    /// Where stored text that does not read at all is copied before the list is rewritten.
    static constexpr const char* unreadableKey = "wallet.onramp.orders.v1.unreadable";
    static constexpr int maxOrders = 60;

    /// Records a pending order for `quote` and returns it. The returned order carries the
    /// full decorated checkout link for its one launch; the stored copy has the link without
    /// any API key parameter. Store failures propagate.
    QCoro::Task<OnRampOrderModel> createPendingOrder(FiatQuoteModel quote, std::optional<QString> walletAddress,
                                                     double expectedMinReceive, std::optional<double> preOrderBalance);
    /// The readable stored orders, newest `createdAt` first; empty when nothing is stored or
    /// the text does not read. One unreadable record hides only itself.
    QCoro::Task<QList<OnRampOrderModel>> loadOrders() const;
    /// Stores `order` first, replacing the stored order with its id. Records that do not read
    /// are kept, unchanged, after the readable ones.
    QCoro::Task<void> upsertOrder(OnRampOrderModel order);
    /// Removes every stored order.
    QCoro::Task<void> clearAll();

    /// `url` with "walletOrderId" and the provider's return and order-id parameters added
    /// (each key and value form-encoded); unchanged when it does not parse.
    static QString decorateCheckoutUrl(const QString& url, const QString& callbackUri, const QString& orderId,
                                       const QString& provider);
    /// "corvane://onramp-callback?walletOrderId=" and the id.
    static QString buildCallbackUri(const QString& orderId);
    /// `url` without the query parameters that carry API keys ("apiKey", "hostApiKey",
    /// "partnerApiKey", any letter case); everything else as it was.
    static QString withoutApiKeys(const QString& url);

private:
    /// The one writer of the stored list.
    static AsyncMutex& writer();
};

} // namespace corvane
