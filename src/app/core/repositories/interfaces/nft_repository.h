#pragma once

#include "core/rpc_service.h"
#include "models/gas_speed.h"
#include "models/nft_model.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// NFT sends. `amount` is for multi-token NFTs: none or empty text gives no amount (the
/// orchestrator then sends 1); any other text must be a plain decimal integer, else the call
/// fails with "Invalid amount" before anything is built.
class NftRepository {
public:
    virtual ~NftRepository() = default;

    virtual QCoro::Task<EvmBroadcastResult> transferNft(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                                        QString recipient) = 0;
    virtual QCoro::Task<QJsonObject> previewNftTransfer(std::optional<QString> amount, NftModel nft, GasSpeed speed,
                                                        QString recipient) = 0;
};

} // namespace corvane
