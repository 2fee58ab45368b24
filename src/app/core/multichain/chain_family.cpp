#include "core/multichain/chain_family.h"

namespace corvane {

QString chainFamilyName(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("evm");
    case ChainFamily::solana: return QStringLiteral("solana");
    case ChainFamily::bitcoin: return QStringLiteral("bitcoin");
    case ChainFamily::tron: return QStringLiteral("tron");
    case ChainFamily::sui: return QStringLiteral("sui");
    case ChainFamily::monero: return QStringLiteral("monero");
    }
    return QStringLiteral("evm");
}

QString chainFamilyTextForm(ChainFamily family)
{
    return QStringLiteral("ChainFamily.") + chainFamilyName(family);
}

ChainFamily chainFamilyForChainId(qint64 chainId)
{
    switch (chainId) {
    case 0:
    case PseudoChainId::bitcoin:
        return ChainFamily::bitcoin;
    case 101:
    case 103:
    case PseudoChainId::solana:
        return ChainFamily::solana;
    case 728126428:
    case 2494104990:
    case PseudoChainId::tron:
        return ChainFamily::tron;
    case 784:
    case PseudoChainId::sui:
        return ChainFamily::sui;
    default:
        return ChainFamily::evm;
    }
}

std::optional<ChainFamily> ChainFamilyX::tryParse(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const QString name = text->trimmed().toLower();
    if (name.isEmpty()) return std::nullopt;
    for (const ChainFamily family : allChainFamilies) {
        if (chainFamilyName(family) == name) return family;
    }
    return std::nullopt;
}

} // namespace corvane
