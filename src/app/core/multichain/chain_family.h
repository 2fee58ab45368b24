#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace corvane {

/// The family a network belongs to. The order is part of the stored form's contract
/// (index 0 to 5); the JSON and storage form is the member name.
enum class ChainFamily { evm, solana, bitcoin, tron, sui, monero };

/// Every family, in declaration order.
inline constexpr std::array<ChainFamily, 6> allChainFamilies{
    ChainFamily::evm, ChainFamily::solana, ChainFamily::bitcoin,
    ChainFamily::tron, ChainFamily::sui, ChainFamily::monero};

/// Chain ids that stand for the non-EVM chains wherever a chain id is needed.
namespace PseudoChainId {
inline constexpr qint64 bitcoin = 100001;
inline constexpr qint64 solana = 100002;
inline constexpr qint64 sui = 100003;
inline constexpr qint64 tron = 100004;
} // namespace PseudoChainId

/// The member name ("evm", "solana", ...): the JSON and storage form.
QString chainFamilyName(ChainFamily family);

/// "ChainFamily." followed by the member name.
QString chainFamilyTextForm(ChainFamily family);

/// The family of a bare chain id: 0 and 100001 bitcoin; 101, 103 and 100002 solana;
/// 728126428, 2494104990 and 100004 tron; 784 and 100003 sui; every other id evm.
ChainFamily chainFamilyForChainId(qint64 chainId);

namespace ChainFamilyX {
/// The family whose member name equals the trimmed, lower-cased text; nothing for absent,
/// empty or unknown text.
std::optional<ChainFamily> tryParse(const std::optional<QString>& text);
} // namespace ChainFamilyX

} // namespace corvane
