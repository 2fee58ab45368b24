#pragma once

#include "core/multichain/chain_family.h"
#include "features/settings/rpc_health_check.h"
#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class NetworksSettingsScreen;
class WalletProvider;
class WalletSwitch;

/// The result card of one capability probe: title, endpoint, detected chain id, error, and a
/// chip per method (green when served, amber when not).
class RpcCapabilityProbeCard : public QWidget {
    Q_OBJECT
public:
    explicit RpcCapabilityProbeCard(RpcCapabilityProbeResult result, QWidget* parent = nullptr);
    const RpcCapabilityProbeResult& result() const { return m_result; }
    /// A method chip's colour: green when served, else amber.
    static QRgb statusColor(bool served);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RpcCapabilityProbeResult m_result;
};

/// The custom network editor: adds a network, or edits `seed`. Validates on Save only, checks
/// the endpoints against the chain id for the EVM family, keeps only the endpoints that passed,
/// respects the operator's allowed chains and hands the network to wallet state.
class CustomNetworkEditorSheet : public QWidget {
    Q_OBJECT
public:
    /// The family choices, in the order offered.
    static const QList<QPair<ChainFamily, QString>>& familyChoices();

    CustomNetworkEditorSheet(NetworksSettingsScreen* screen, std::optional<ChainModel> seed, QWidget* parent = nullptr);

    /// "Test RPC capabilities".
    QCoro::Task<void> probeRpc();
    /// "Save".
    QCoro::Task<void> save();

    bool isProbing() const { return m_probing; }
    bool isSaving() const { return m_saving; }
    const std::optional<RpcCapabilityProbeResult>& probeResult() const { return m_probeResult; }
    ChainFamily family() const { return m_family; }
    void setFamily(ChainFamily family);

private:
    struct Field {
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };
    Field addField(QVBoxLayout* column, const QString& label, const QString& name, const QString& text);
    /// Runs the field rules; shows each message under its field. True when all pass.
    bool validateForm();
    /// The parts that change with the flags, the family and the probe result.
    void refreshControls();
    void closeSheet();

    QPointer<NetworksSettingsScreen> m_screen;
    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;
    std::optional<ChainModel> m_seed;
    Field m_chainId, m_name, m_symbol, m_rpcUrl, m_fallbacks, m_explorer, m_coingecko;
    QComboBox* m_familyBox = nullptr;
    WalletSwitch* m_eip1559 = nullptr;
    WalletSwitch* m_switchAfterSave = nullptr;
    QVBoxLayout* m_probeArea = nullptr;
    QVBoxLayout* m_buttonArea = nullptr;
    ChainFamily m_family = ChainFamily::evm;
    bool m_probing = false;
    bool m_saving = false;
    std::optional<RpcCapabilityProbeResult> m_probeResult;
};

} // namespace corvane
