#pragma once

// Included by tests of an area whose data folder sits beside the pinned npm packages
// (tests/integration): the contracts come from the build artifacts of those packages.

#include "support/build_paths.h"
#include "core/crypto/keccak.h"
#include "core/rpc_service.h"
#include "support/coro.h"
#include "utils/big_int.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <gtest/gtest.h>

namespace corvane::test {

/// The real Uniswap V2 contracts on a local node: factory, WETH9, Router02, two 18-decimal
/// tokens (A, B) and one of 6 decimals (SIX), with pools A/WETH, B/WETH (through
/// addLiquidityETH) and A/SIX (through addLiquidity). No pool joins A and B, so A to B goes
/// through WETH. Everything is deployed and funded from `deployer`.
class LocalUniswapV2 {
public:
    static inline const BigInt kEthInAPool = BigInt(10) * pow10(18);
    static inline const BigInt kAInEthPool = BigInt(20000) * pow10(18);
    static inline const BigInt kEthInBPool = BigInt(10) * pow10(18);
    static inline const BigInt kBInEthPool = BigInt(5000) * pow10(18);
    static inline const BigInt kAInSixPool = BigInt(1000) * pow10(18);
    static inline const BigInt kSixInAPool = BigInt(2000) * pow10(6);

    QString deployer, factory, weth, router, tokenA, tokenB, six;

    /// Deploys and funds everything; empty when it worked, else what failed.
    QString deploy(std::shared_ptr<RpcService> node, QString from)
    {
        rpc = std::move(node);
        deployer = from.toLower();
        const QByteArray pairCode = artifactCode(QStringLiteral("v2-core/build/UniswapV2Pair.json"));
        const QByteArray routerCode = artifactCode(QStringLiteral("v2-periphery/build/UniswapV2Router02.json"));
        if (pairCode.isEmpty() || routerCode.isEmpty()) return QStringLiteral("the @uniswap artifacts are not installed");
        // The router derives pair addresses from this hash; a router built for other pair
        // code would quote pools that do not exist.
        const QString initCodeHash = QString::fromLatin1(Keccak256().update(QByteArray::fromHex(pairCode)).finalize().toHex());
        if (!routerCode.contains(initCodeHash.toLatin1())) return QStringLiteral("Router02's init-code hash is not that of the pair");

        factory = create(artifactCode(QStringLiteral("v2-core/build/UniswapV2Factory.json")), addressWord(deployer));
        weth = create(artifactCode(QStringLiteral("v2-periphery/build/WETH9.json")));
        router = create(routerCode, addressWord(factory) + addressWord(weth));
        const QByteArray erc20 = artifactCode(QStringLiteral("v2-core/build/ERC20.json"));
        tokenA = create(erc20, word(BigInt(1'000'000) * pow10(18)));
        tokenB = create(erc20, word(BigInt(1'000'000) * pow10(18)));
        six = createFromData(QStringLiteral("six_decimal_erc20.hex"));
        if (factory.isEmpty() || weth.isEmpty() || router.isEmpty() || tokenA.isEmpty() || tokenB.isEmpty() || six.isEmpty())
            return QStringLiteral("a contract did not deploy");

        for (const QString& token : {tokenA, tokenB, six}) {
            if (!approve(token, router, BigInt(1) << 255)) return QStringLiteral("approve failed");
        }
        if (!addLiquidityETH(tokenA, kAInEthPool, kEthInAPool)) return QStringLiteral("addLiquidityETH A failed");
        if (!addLiquidityETH(tokenB, kBInEthPool, kEthInBPool)) return QStringLiteral("addLiquidityETH B failed");
        const QString addLiquidity = QStringLiteral("0xe8e33700") + addressWord(tokenA) + addressWord(six) + word(kAInSixPool) +
                                     word(kSixInAPool) + word(0) + word(0) + addressWord(deployer) + word(farDeadline());
        if (!send(router, addLiquidity)) return QStringLiteral("addLiquidity A/SIX failed");
        return QString();
    }

    /// The constant-product output with the 0.3 % fee, as the pair computes it.
    static BigInt amountOut(const BigInt& in, const BigInt& reserveIn, const BigInt& reserveOut)
    {
        const BigInt withFee = in * 997;
        return withFee * reserveOut / (reserveIn * 1000 + withFee);
    }

    /// Sends a transaction from the deployer; true when it was mined and succeeded.
    bool send(const QString& to, const QString& data, const BigInt& value = 0)
    {
        QJsonObject tx{{"from", deployer}, {"to", to}, {"data", data}, {"gas", "0x7a1200"}};
        if (value > 0) tx.insert(QStringLiteral("value"), QStringLiteral("0x") + toHexString(value));
        return mined(tx).has_value();
    }

    bool approve(const QString& token, const QString& spender, const BigInt& amount)
    {
        return send(token, QStringLiteral("0x095ea7b3") + addressWord(spender) + word(amount));
    }

    BigInt tokenBalance(const QString& token, const QString& holder)
    {
        const QJsonObject call{{"to", token}, {"data", QStringLiteral("0x70a08231") + addressWord(holder)}};
        const QString answer = await(rpc->rawRequest(QStringLiteral("eth_call"), {call, QStringLiteral("latest")})).toString();
        return parseBigIntHex(answer.mid(2, 64)).value_or(BigInt(-1));
    }

    BigInt ethBalance(const QString& holder) { return await(rpc->getBalance(holder)); }

    QString code(const QString& address)
    {
        return await(rpc->rawRequest(QStringLiteral("eth_getCode"), {address, QStringLiteral("latest")})).toString();
    }

    static QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }
    static QString addressWord(const QString& address) { return address.mid(2).toLower().rightJustified(64, u'0'); }
    static qint64 farDeadline() { return 4'000'000'000; }

    std::shared_ptr<RpcService> rpc;

private:
    static QByteArray artifactCode(const QString& relative)
    {
        QFile file(QDir(corvane::test::testDataDir()).absoluteFilePath(QStringLiteral("../node_modules/@uniswap/") + relative));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QString code = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("bytecode")).toString();
        if (code.startsWith(u"0x")) code.remove(0, 2);
        return code.toLatin1().toLower();
    }

    bool addLiquidityETH(const QString& token, const BigInt& tokens, const BigInt& eth)
    {
        const QString data = QStringLiteral("0xf305d719") + addressWord(token) + word(tokens) + word(0) + word(0) +
                             addressWord(deployer) + word(farDeadline());
        return send(router, data, eth);
    }

    std::optional<EvmTransactionReceipt> mined(const QJsonObject& tx)
    {
        const QString hash = await(rpc->rawRequest(QStringLiteral("eth_sendTransaction"), {tx})).toString();
        const std::optional<EvmTransactionReceipt> receipt = await(rpc->getTransactionReceipt(hash));
        if (!receipt || receipt->succeeded != true) return std::nullopt;
        return receipt;
    }

    QString create(const QByteArray& code, const QString& arguments = QString())
    {
        if (code.isEmpty()) return {};
        const std::optional<EvmTransactionReceipt> receipt =
            mined({{"from", deployer}, {"data", QStringLiteral("0x") + QString::fromLatin1(code) + arguments}, {"gas", "0x7a1200"}});
        return receipt && receipt->contractAddress ? receipt->contractAddress->toLower() : QString();
    }

    QString createFromData(const QString& file)
    {
        QFile hex((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        if (!hex.open(QIODevice::ReadOnly)) return {};
        QString code = QString::fromLatin1(hex.readAll()).trimmed();
        if (code.startsWith(u"0x")) code.remove(0, 2);
        return create(code.toLatin1());
    }
};

} // namespace corvane::test
