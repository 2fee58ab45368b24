#pragma once

#include "core/bitcoin/btc_rpc_service.h"
#include "models/btc_utxo_model.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace corvane {

/// Loads the outputs of an address that the wallet can spend.
class BtcUtxoService {
public:
    explicit BtcUtxoService(BtcRpcService rpc) : m_rpc(std::move(rpc)) {}

    /// The address's unspent outputs with a value of at least 1 satoshi whose funding output
    /// is of a supported script type (P2WPKH, P2PKH, P2TR, P2SH), confirmed ones first and
    /// larger values first within each group. The funding transactions are read all at
    /// once; one that cannot be read only drops its output. A failed UTXO request throws
    /// the client's mapped failure.
    QCoro::Task<QList<BtcUtxoModel>> loadSpendableUtxos(QString address);

    static bool isSupportedScript(const QString& scriptType);

private:
    BtcRpcService m_rpc;
};

} // namespace corvane
