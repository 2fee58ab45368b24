#!/usr/bin/env python3
"""Builds src/app/resources/token_lists/popular_tokens.json from public token lists.

A developer runs it by hand; the build never does. The lists are npm packages in the
standard token-list format, fetched once into a cache folder outside the repository:

    python3 scripts/gen_popular_tokens.py --cache ~/token-list-cache --fetch
    python3 scripts/gen_popular_tokens.py --cache ~/token-list-cache

--fetch runs `npm pack` for every pinned package that the cache lacks and unpacks it there;
without it the script only reads the cache. Standard library only.

Curated rows are written here in full: each address was taken from the lists below or, for
chains none of them covers, from the chains' own published token lists, and the script
reports every curated address that no cached list confirms. Generated rows are a general
token list per chain: tokens that the most lists carry come first, the chain's curated
addresses are repeated a fixed number of times (the table's builder skips them), and the
rows are written in descending address order.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tarfile

# Package, version, file inside the package, and the chains read from it. A list that is
# published as a JavaScript module is turned into JSON by node (`js` = module path).
PACKAGES = [
    {"package": "@uniswap/default-token-list", "version": "22.21.0",
     "file": "build/uniswap-default.tokenlist.json"},
    {"package": "@sushiswap/default-token-list", "version": "43.3.0",
     "file": "build/sushiswap-default.tokenlist.json"},
    {"package": "quickswap-default-token-list", "version": "1.2.59",
     "file": "build/quickswap-default.tokenlist.json"},
    {"package": "@eth-optimism/tokenlist", "version": "10.0.1757", "js": "dist/index.js"},
    {"package": "@sonarwatch/token-lists", "version": "1.24.84",
     "files": {1: "build/sonarwatch.ethereum.tokenlist.json", 56: "build/sonarwatch.bnb.tokenlist.json",
               137: "build/sonarwatch.polygon.tokenlist.json", 42161: "build/sonarwatch.arbitrum.tokenlist.json",
               10: "build/sonarwatch.optimism.tokenlist.json", 8453: "build/sonarwatch.base.tokenlist.json",
               43114: "build/sonarwatch.avalanche.tokenlist.json", 59144: "build/sonarwatch.linea.tokenlist.json",
               25: "build/sonarwatch.cronos.tokenlist.json", 100: "build/sonarwatch.gnosis.tokenlist.json",
               534352: "build/sonarwatch.scroll.tokenlist.json", 1101: "build/sonarwatch.polygon-zkevm.tokenlist.json",
               100002: "build/sonarwatch.solana.tokenlist.json"}},
    {"package": "@solana/spl-token-registry", "version": "0.2.4574",
     "file": "dist/main/tokens/solana.tokenlist.json"},
]

SOLANA = 100002
SOLANA_LIST_CHAIN = 101
LOGO_REPOSITORY = 1  # icon column: the logo repository's URL, derived from the address at run time

# chain -> rows of (address, symbol, name, decimals, icon, isPumpFun); icon is LOGO_REPOSITORY,
# a public image URL, or None. opBNB (204) has no USDC row: no list gave an address for it.
CURATED = [
    (1, [
        ('0xdAC17F958D2ee523a2206206994597C13D831ec7', 'USDT', 'Tether USD', 6, 1, 0),
        ('0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48', 'USDC', 'USD Coin', 6, 1, 0),
        ('0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2', 'WETH', 'Wrapped Ether', 18, 1, 0),
        ('0x2260FAC5E5542a773Aa44fBCfeDf7C193bc2C599', 'WBTC', 'Wrapped BTC', 8, 1, 0),
        ('0x6B175474E89094C44Da98b954EedeAC495271d0F', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0x514910771AF9Ca656af840dff83E8264EcF986CA', 'LINK', 'ChainLink Token', 18, 1, 0),
        ('0x1f9840a85d5aF5bf1D1762F925BDADdC4201F984', 'UNI', 'Uniswap', 18, 1, 0),
        ('0x7Fc66500c84A76Ad7e9c93437bFc5Ac33E2DDaE9', 'AAVE', 'Aave', 18, 1, 0),
        ('0x5A98FcBEA516Cf06857215779Fd812CA3beF1B32', 'LDO', 'Lido DAO', 18, 1, 0),
        ('0xae7ab96520DE3A18E5e111B5EaAb095312D7fE84', 'stETH', 'Lido Staked Ether', 18, 1, 0),
        ('0xBe9895146f7AF43049ca1c1AE358B0541Ea49704', 'cbETH', 'Coinbase Wrapped Staked ETH', 18, 1, 0),
        ('0xD533a949740bb3306d119CC777fa900bA034cd52', 'CRV', 'Curve DAO Token', 18, 1, 0),
        ('0xC011a73ee8576Fb46F5E1c5751cA3B9Fe0af2a6F', 'SNX', 'Synthetix Network Token', 18, 1, 0),
        ('0x9f8F72aA9304c8B593d555F12eF6589cC3A579A2', 'MKR', 'Maker', 18, 1, 0),
        ('0xc00e94Cb662C3520282E6f5717214004A7f26888', 'COMP', 'Compound', 18, 1, 0),
        ('0x6982508145454Ce325dDbE47a25d4ec3d2311933', 'PEPE', 'Pepe', 18, 1, 0),
        ('0x95aD61b0a150d79219dCF64E1E6Cc01f0B64C4cE', 'SHIB', 'Shiba Inu', 18, 1, 0),
        ('0xB50721BCf8d664c30412Cfbc6cf7a15145234ad1', 'ARB', 'Arbitrum', 18, 1, 0),
        ('0xc944E90C64B2c07662A292be6244BDf05Cda44a7', 'GRT', 'The Graph', 18, 1, 0),
        ('0x455e53CBB86018Ac2B8092FdCd39d8444aFFC3F6', 'POL', 'Polygon Ecosystem Token', 18, 1, 0),
        ('0x4d224452801ACEd8B2F0aebE155379bb5D594381', 'APE', 'ApeCoin', 18, 1, 0),
        ('0x111111111117dC0aa78b770fA6A738034120C302', '1INCH', '1inch', 18, 1, 0),
        ('0xba100000625a3754423978a60c9317c58a424e3D', 'BAL', 'Balancer', 18, 1, 0),
        ('0x0bc529c00C6401aEF6D220BE8C6Ea1667F6Ad93e', 'YFI', 'yearn finance', 18, 1, 0),
        ('0xE41d2489571d322189246DaFA5ebDe1F4699F498', 'ZRX', '0x Protocol Token', 18, 1, 0),
    ]),
    (56, [
        ('0x55d398326f99059fF775485246999027B3197955', 'USDT', 'Tether USD', 18, 1, 0),
        ('0x8AC76a51cc950d9822D68b83fE1Ad97B32Cd580d', 'USDC', 'USDCoin', 18, 1, 0),
        ('0x1AF3F329e8BE154074D8769D1FFa4eE058B1DBc3', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0x0E09FaBB73Bd3Ade0a17ECC321fD13a19e81cE82', 'CAKE', 'PancakeSwap Token', 18, 1, 0),
        ('0x2170Ed0880ac9A755fd29B2688956BD959F933F8', 'ETH', 'Ethereum Token', 18, 1, 0),
        ('0x7130d2A12B9BCbFAe4f2634d864A1Ee1Ce3Ead9c', 'BTCB', 'BTCB Token', 18, 1, 0),
        ('0x3EE2200Efb3400fAbB9AacF31297cBdD1d435D47', 'ADA', 'Cardano Token', 18, 1, 0),
        ('0x1D2F0da169ceB9fC7B3144628dB156f3F6c60dBE', 'XRP', 'XRP Token', 18, 1, 0),
        ('0xbA2aE424d960c26247Dd6c32edC70B295c744C43', 'DOGE', 'Dogecoin', 8, 1, 0),
        ('0x4338665CBB7B2485A8855A139b75D5e34AB0DB94', 'LTC', 'Litecoin Token', 18, 1, 0),
        ('0x0D8Ce2A99Bb6e3B7Db580eD848240e4a0F9aE153', 'FIL', 'Filecoin', 18, 1, 0),
    ]),
    (137, [
        ('0xc2132D05D31c914a87C6611C10748AEb04B58e8F', 'USDT', 'Tether USD', 6, 1, 0),
        ('0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359', 'USDC', 'USDCoin', 6, 1, 0),
        ('0x8f3Cf7ad23Cd3CaDbD9735AFf958023239c6A063', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0x7ceB23fD6bC0adD59E62ac25578270cFf1b9f619', 'WETH', 'Wrapped Ether', 18, 1, 0),
        ('0x1BFD67037B42Cf73acF2047067bd4F2C47D9BfD6', 'WBTC', 'Wrapped BTC', 8, 1, 0),
        ('0x53E0bca35eC356BD5ddDFebbD1Fc0fD03FaBad39', 'LINK', 'ChainLink Token', 18, 1, 0),
        ('0xb33EaAd8d922B1083446DC23f610c2567fB5180f', 'UNI', 'Uniswap', 18, 1, 0),
        ('0xD6DF932A45C0f255f85145f286eA0b292B21C90B', 'AAVE', 'Aave', 18, 1, 0),
    ]),
    (42161, [
        ('0xFd086bC7CD5C481DCC9C85ebE478A1C0b69FCbb9', 'USDT', 'Tether USD', 6, 1, 0),
        ('0xaf88d065e77c8cC2239327C5EDb3A432268e5831', 'USDC', 'USDCoin', 6, 1, 0),
        ('0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0x82aF49447D8a07e3bd95BD0d56f35241523fBab1', 'WETH', 'Wrapped Ether', 18, 1, 0),
        ('0x2f2a2543B76A4166549F7aaB2e75Bef0aefC5B0f', 'WBTC', 'Wrapped BTC', 8, 1, 0),
        ('0xf97f4df75117a78c1A5a0DBb814Af92458539FB4', 'LINK', 'ChainLink Token', 18, 1, 0),
        ('0xFa7F8980b0f1E64A2062791cc3b0871572f1F7f0', 'UNI', 'Uniswap', 18, 1, 0),
        ('0x912CE59144191C1204E64559FE8253a0e49E6548', 'ARB', 'Arbitrum', 18, 1, 0),
        ('0x11cDb42B0EB46D95f990BeDD4695A6e3fA034978', 'CRV', 'Curve DAO Token', 18, 1, 0),
        ('0x040d1EdC9569d4Bab2D15287Dc5A4F10F56a56B8', 'BAL', 'Balancer', 18, 1, 0),
        ('0x13Ad51ed4F1B7e9Dc168d8a00cB3f4dDD85EfA60', 'LDO', 'Lido DAO', 18, 1, 0),
    ]),
    (10, [
        ('0x94b008aA00579c1307B0EF2c499aD98a8ce58e58', 'USDT', 'Tether USD', 6, 1, 0),
        ('0x0b2C639c533813f4Aa9D7837CAf62653d097Ff85', 'USDC', 'USDCoin', 6, 1, 0),
        ('0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0x4200000000000000000000000000000000000006', 'WETH', 'Wrapped Ether', 18, 1, 0),
        ('0x68f180fcCe6836688e9084f035309E29Bf0A2095', 'WBTC', 'Wrapped BTC', 8, 1, 0),
        ('0x4200000000000000000000000000000000000042', 'OP', 'Optimism', 18, 1, 0),
        ('0x350a791Bfc2C21F9Ed5d10980Dad2e2638ffa7f6', 'LINK', 'ChainLink Token', 18, 1, 0),
        ('0x6fd9d7AD17242c41f7131d257212c54A0e816691', 'UNI', 'Uniswap', 18, 1, 0),
        ('0x76FB31fb4af56892A25e32cFC43De717950c9278', 'AAVE', 'Aave', 18, 1, 0),
    ]),
    (8453, [
        ('0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913', 'USDC', 'USD Coin', 6, 1, 0),
        ('0x4200000000000000000000000000000000000006', 'WETH', 'Wrapped Ether', 18, 1, 0),
        ('0xd9aAEc86B65D86f6A7B5B1b0c42FFA531710b6CA', 'USDbC', 'USD Base Coin', 6, 1, 0),
        ('0x50c5725949A6F0c72E6C4a641F24049A917DB0Cb', 'DAI', 'Dai Stablecoin', 18, 1, 0),
        ('0xcbB7C0000aB88B473b1f5aFd9ef808440eed33Bf', 'cbBTC', 'Coinbase Wrapped BTC', 8, 1, 0),
        ('0x2Ae3F1Ec7F1F5012CFEab0185bfc7aa3cf0DEc22', 'cbETH', 'Coinbase Wrapped Staked ETH', 18, 1, 0),
        ('0x0578d8A44db98B23BF096A382e016e29a5Ce0ffe', 'HIGHER', 'higher', 18, 'https://coin-images.coingecko.com/coins/images/36084/small/200x200logo.png?1710427814', 0),
        ('0x4ed4E862860beD51a9570b96d89aF5E1B0Efefed', 'DEGEN', 'Degen', 18, 1, 0),
        ('0xAC1Bd2486aAf3B5C0fc3Fd868558b082a531B2B4', 'TOSHI', 'Toshi', 18, 1, 0),
        ('0x532f27101965dd16442E59d40670FaF5eBB142E4', 'BRETT', 'Brett', 18, 'https://coin-images.coingecko.com/coins/images/35529/small/1000050750.png?1709031995', 0),
        ('0xB1a03EdA10342529bBF8EB700a06C60441fEf25d', 'MIGGLES', 'Mister Miggles', 18, 'https://coin-images.coingecko.com/coins/images/39251/small/photo_2024-11-14_16-50-08_%282%29.jpg?1731814015', 0),
    ]),
    (43114, [
        ('0x9702230A8Ea53601f5cD2dc00fDBc13d4dF4A8c7', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0xB97EF9Ef8734C71904D8002F8b6Bc66Dd9c48a6E', 'USDC', 'USDC Token', 6, 'https://raw.githubusercontent.com/Uniswap/assets/master/blockchains/avalanchec/assets/0xB97EF9Ef8734C71904D8002F8b6Bc66Dd9c48a6E/logo.png', 0),
        ('0xd586E7F844cEa2F87f50152665BCbc2C279D8d70', 'DAI', 'Dai Stablecoin', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/avalanche/0xd586E7F844cEa2F87f50152665BCbc2C279D8d70.jpg', 0),
        ('0x49D5c2BdFfac6CE2BFdB6640F4F80f226bc10bAB', 'WETH.e', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/avalanche/0x49D5c2BdFfac6CE2BFdB6640F4F80f226bc10bAB.jpg', 0),
        ('0x50b7545627a5162F82A992c33b87aDc75187B218', 'WBTC.e', 'Wrapped BTC', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/avalanche/0x50b7545627a5162F82A992c33b87aDc75187B218.jpg', 0),
        ('0x5947BB275c521040051D82396192181b413227A3', 'LINK.e', 'ChainLink Token', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/avalanche/0x5947BB275c521040051D82396192181b413227A3.jpg', 0),
        ('0x60781C2586D68229fde47564546784ab3fACA982', 'PNG', 'Pangolin', 18, 'https://coin-images.coingecko.com/coins/images/14023/small/PNG_token.png?1696513750', 0),
    ]),
    (100002, [
        ('EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v/logo.png', 0),
        ('Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB', 'USDT', 'USDT', 6, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB/logo.svg', 0),
        ('So11111111111111111111111111111111111111112', 'WSOL', 'Wrapped SOL', 9, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/So11111111111111111111111111111111111111112/logo.png', 0),
        ('DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263', 'BONK', 'Bonk', 5, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263.webp', 0),
        ('EKpQGSJtjMFqKZ9KQanSqYXRcF8fBopzLHYxdM65zcjm', 'WIF', 'dogwifhat', 6, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/EKpQGSJtjMFqKZ9KQanSqYXRcF8fBopzLHYxdM65zcjm.webp', 0),
        ('7GCihgDB8fe6KNjn2MYtkzZcRjQy3t9GHdC8uHYmW2hr', 'POPCAT', 'Popcat', 9, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/7GCihgDB8fe6KNjn2MYtkzZcRjQy3t9GHdC8uHYmW2hr.webp', 0),
        ('MEW1gQWJ3nEXg2qgERiKu7FAFj79PHvQVREQUzScPP5', 'MEW', 'cat in a dogs world', 5, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/MEW1gQWJ3nEXg2qgERiKu7FAFj79PHvQVREQUzScPP5.webp', 0),
        ('JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN', 'JUP', 'Jupiter', 6, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN.webp', 0),
        ('mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So', 'mSOL', 'Marinade staked SOL (mSOL)', 9, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So/logo.png', 0),
        ('J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn', 'jitoSOL', 'Jito Staked SOL', 9, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn.webp', 0),
        ('HZ1JovNiVvGrGNiiYvEozEVgZ58xaU3RKwX8eACQBCt3', 'PYTH', 'Pyth Network', 6, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/HZ1JovNiVvGrGNiiYvEozEVgZ58xaU3RKwX8eACQBCt3.webp', 0),
        ('hntyVP6YFm1Hg25TN9WGLqM12b8TQmcknKrdu1oxWux', 'HNT', 'Helium Network Token', 8, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/hntyVP6YFm1Hg25TN9WGLqM12b8TQmcknKrdu1oxWux.webp', 0),
        ('MNDEFzGvMt87ueuHvVU9VcTqsAP5b3fTGPsHuuPA5ey', 'MNDE', 'Marinade', 9, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/MNDEFzGvMt87ueuHvVU9VcTqsAP5b3fTGPsHuuPA5ey/logo.png', 0),
        ('nosXBVoaCTtYdLvKY6Csb4AC8JCdQKKAaWYtx2ZMoo7', 'NOS', 'Nosana', 6, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/nosXBVoaCTtYdLvKY6Csb4AC8JCdQKKAaWYtx2ZMoo7/logo.png', 0),
        ('A9mUU4qviSctJVPJdBJWkb28deg915LYJKrzQ19ji3FM', 'USDCet', 'USD Coin (Portal from Ethereum)', 6, 'https://raw.githubusercontent.com/solana-labs/token-list/main/assets/mainnet/A9mUU4qviSctJVPJdBJWkb28deg915LYJKrzQ19ji3FM/logo.png', 0),
        ('ukHH6c7mMyiWCf1b9pnWe25TSpkDDt3H5pQZgZ74J82', 'BOME', 'BOOK OF MEME', 6, 'https://raw.githubusercontent.com/sonarwatch/token-lists/main/images/solana/ukHH6c7mMyiWCf1b9pnWe25TSpkDDt3H5pQZgZ74J82.webp', 0),
        ('CATtDmRPPNGgkEKP5bFR9xLh4tcX43VwjNPE1f9f46e', 'CAT', 'Cat', 6, None, 1),
        ('Gu3LDkn7Vx3bmCzLafYNKcttHjazY1MFbxyzoyqLkfk', 'PNUT', 'Peanut the Squirrel', 6, 'https://ipfs.io/ipfs/QmNdTtJauw39u4DzGyTaZ35rRx4VgAxqb91wE89zjyHWd2', 1),
    ]),
    (250, [
        ('0x28a92dde19D9989F39A49905d7C9C2FAc7799bDf', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/fantom/0x28a92dde19D9989F39A49905d7C9C2FAc7799bDf.jpg', 0),
        ('0x049d68029688eAbF473097a2fC38ef61633A3C7A', 'fUSDT', 'Frapped USDT', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdt.jpg', 0),
        ('0x21be370D5312f44cB42ce377BC9b8a0cEF1A4C83', 'WFTM', 'Wrapped Fantom', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/ftm.jpg', 0),
        ('0x695921034f0387eAc4e11620EE91b1b15A6A09fE', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/fantom/0x695921034f0387eAc4e11620EE91b1b15A6A09fE.jpg', 0),
    ]),
    (59144, [
        ('0xA219439258ca9da29E9Cc4cE5596924745e12B93', 'USDT', 'Tether USD', 6, 'https://coin-images.coingecko.com/coins/images/31271/small/usdt.jpeg?1696530095', 0),
        ('0x176211869cA2b568f2A7D4EE941E073a821EE1ff', 'USDC', 'USD Coin', 6, 'https://coin-images.coingecko.com/coins/images/31270/small/USDC-icon.png?1696530094', 0),
        ('0xe5D7C2a44FfDDf6b295A15c148167daaAf5Cf34f', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/linea/0xe5D7C2a44FfDDf6b295A15c148167daaAf5Cf34f.jpg', 0),
        ('0x3aAB2285ddcDdaD8edf438C1bAB47e1a9D05a9b4', 'WBTC', 'Wrapped BTC', 8, 'https://coin-images.coingecko.com/coins/images/50164/small/wbtc.png?1726136135', 0),
    ]),
    (324, [
        ('0x493257fD37EDB34451f62EDf8D2a0C418852bA4C', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0x3355df6D4c9C3035724Fd0e3914dE96A5a83aaf4', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/zksync-era/0x3355df6D4c9C3035724Fd0e3914dE96A5a83aaf4.jpg', 0),
        ('0x5AEa5775959fBC2557Cc8789bC1bf90A239D9a91', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/zksync-era/0x5AEa5775959fBC2557Cc8789bC1bf90A239D9a91.jpg', 0),
        ('0xBBeB516fb02a01611cBBE0453Fe3c580D7281011', 'WBTC', 'Wrapped BTC', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/zksync-era/0xBBeB516fb02a01611cBBE0453Fe3c580D7281011.jpg', 0),
    ]),
    (81457, [
        ('0x4300000000000000000000000000000000000003', 'USDB', 'USD Blast', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/blast/0x4300000000000000000000000000000000000003.jpg', 0),
        ('0x4300000000000000000000000000000000000004', 'WETH', 'Wrapped ETH', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/blast/0x4300000000000000000000000000000000000004.jpg', 0),
        ('0x5ffd9EbD27f2fcAB044c0f0a26A45Cb62fa29c06', 'PUMP', 'Pump', 18, None, 0),
    ]),
    (100, [
        ('0xDDAfbb505ad214D7b80b1f830fcCc89B60fb7A83', 'USDC', 'USDC on xDai', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/0xDDAfbb505ad214D7b80b1f830fcCc89B60fb7A83.jpg', 0),
        ('0x4ECaBa5870353805a9F068101A40E0f32ed605C6', 'USDT', 'Tether on xDai', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/0x4ECaBa5870353805a9F068101A40E0f32ed605C6.jpg', 0),
        ('0x6A023CCd1ff6F2045C3309768eAd9E68F978f6e1', 'WETH', 'Wrapped Ether on xDai', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/0x6A023CCd1ff6F2045C3309768eAd9E68F978f6e1.jpg', 0),
        ('0x8e5bBbb09Ed1ebdE8674Cda39A0c169401db4252', 'WBTC', 'Wrapped BTC on xDai', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/0x8e5bBbb09Ed1ebdE8674Cda39A0c169401db4252.jpg', 0),
    ]),
    (5000, [
        ('0x201EBa5CC46D216Ce6DC03F6a759e8E766e956aE', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0x09Bc4E0D864854c6aFB6eB9A9cdF58aC190D0dF9', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48/logo.png', 0),
        ('0xdEAddEaDdeadDEadDEADDEAddEADDEAddead1111', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2/logo.png', 0),
    ]),
    (534352, [
        ('0xf55BEC9cafDbE8730f096Aa55dad6D22d44099Df', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/scroll/0xf55BEC9cafDbE8730f096Aa55dad6D22d44099Df.jpg', 0),
        ('0x06eFdBFf2a14a7c8E15944D1F4A48F9F95F663A4', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/scroll/0x06eFdBFf2a14a7c8E15944D1F4A48F9F95F663A4.jpg', 0),
        ('0x5300000000000000000000000000000000000004', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/scroll/0x5300000000000000000000000000000000000004.jpg', 0),
        ('0x3C1BCa5a656e69edCD0D4E36BEbb3FcDAcA60Cf1', 'WBTC', 'Wrapped BTC', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/scroll/0x3C1BCa5a656e69edCD0D4E36BEbb3FcDAcA60Cf1.jpg', 0),
    ]),
    (25, [
        ('0xc21223249CA28397B4B6541dfFaEcC539BfF0c59', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdc.jpg', 0),
        ('0x66e428c3f67a68878562e79A0234c1F83c208770', 'USDT', 'Tether USD', 6, 'https://coin-images.coingecko.com/coins/images/35025/small/USDT.png?1707233700', 0),
        ('0xe44Fd7fCb2b1581822D0c862B68222998a0c299a', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/eth.jpg', 0),
        ('0x062E66477Faf219F25D27dCED647BF57C3107d52', 'WBTC', 'Wrapped Bitcoin', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/btc.jpg', 0),
        ('0x5C7F8A570d578ED84E63fdFA7b1eE72dEae1AE23', 'WCRO', 'Wrapped CRO', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/cro.jpg', 0),
    ]),
    (146, [
        ('0x29219dd400f2Bf60E5a23d13Be72B486D4038894', 'USDC', 'USD Coin', 6, 'https://assets.smold.app/api/token/146/0x29219dd400f2Bf60E5a23d13Be72B486D4038894/logo-128.png', 0),
        ('0x6047828dc181963ba44974801FF68e538dA5eaF9', 'USDT', 'Tether USD', 6, 'https://assets.smold.app/api/token/146/0x6047828dc181963ba44974801FF68e538dA5eaF9/logo-128.png', 0),
        ('0x50c42dEAcD8Fc9773493ED674b675bE577f2634b', 'WETH', 'Wrapped Ether', 18, 'https://assets.smold.app/api/token/146/0x50c42dEAcD8Fc9773493ED674b675bE577f2634b/logo-128.png', 0),
        ('0x039e2fB66102314Ce7b64Ce5Ce3E5183bc94aD38', 'WS', 'Wrapped Sonic', 18, 'https://assets.smold.app/api/token/146/0x039e2fB66102314Ce7b64Ce5Ce3E5183bc94aD38/logo-128.png', 0),
    ]),
    (34443, [
        ('0xd988097fb8612cc24eeC14542bC03424c656005f', 'USDC', 'USD Coin', 6, 'https://ethereum-optimism.github.io/data/USDC/logo.png', 0),
        ('0xf0F161fDA2712DB8b566946122a5af183995e2eD', 'USDT', 'Tether USD', 6, 'https://ethereum-optimism.github.io/data/USDT/logo.png', 0),
        ('0x4200000000000000000000000000000000000006', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2/logo.png', 0),
    ]),
    (204, [
        ('0x9e5AAC1Ba1a2e6aEd6b32689DFcF62A509Ca96f3', 'USDT', 'Tether USD', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0x4200000000000000000000000000000000000006', 'WBNB', 'Wrapped BNB', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/smartchain/assets/0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c/logo.png', 0),
        ('0xE7798f023fC62146e8Aa1b36Da45fb70855a77Ea', 'ETH', 'Ethereum Token', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2/logo.png', 0),
    ]),
    (42220, [
        ('0x765DE816845861e75A25fCA122bb6898B8B1282a', 'cUSD', 'Celo Dollar', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/cusd.jpg', 0),
        ('0xcebA9300f2b948710d2653dD7B07f33A8B32118C', 'USDC', 'USDCoin', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48/logo.png', 0),
        ('0xD8763CBa276a3738E6DE85b4b3bF5FDed6D6cA73', 'cEUR', 'Celo Euro', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/ceur.jpg', 0),
        ('0x471EcE3750Da237f93B8E339c536989b8978a438', 'CELO', 'Celo', 18, 'https://raw.githubusercontent.com/ubeswap/default-token-list/master/assets/asset_CELO.png', 0),
    ]),
    (1101, [
        ('0xA8CE8aee21bC2A48a5EF670afCc9274C7bbbC035', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/polygon-zkevm/0xA8CE8aee21bC2A48a5EF670afCc9274C7bbbC035.jpg', 0),
        ('0x1E4a5963aBFD975d8c9021ce480b42188849D41d', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/polygon-zkevm/0x1E4a5963aBFD975d8c9021ce480b42188849D41d.jpg', 0),
        ('0x4F9A0e7FD2Bf6067db6994CF12E4495Df938E6e9', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/polygon-zkevm/0x4F9A0e7FD2Bf6067db6994CF12E4495Df938E6e9.jpg', 0),
        ('0xEA034fb02eB1808C2cc3adbC15f447B93CbE08e1', 'WBTC', 'Wrapped Bitcoin', 8, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/network/polygon-zkevm/0xEA034fb02eB1808C2cc3adbC15f447B93CbE08e1.jpg', 0),
    ]),
    (1088, [
        ('0xbB06DCA3AE6887fAbF931640f67cab3e3a16F4dC', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdt.jpg', 0),
        ('0xEA32A96608495e54156Ae48931A7c20f0dcc1a21', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdc.jpg', 0),
        ('0x420000000000000000000000000000000000000A', 'WETH', 'Wrapped Ethereum', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/eth.jpg', 0),
        ('0xDeadDeAddeAddEAddeadDEaDDEAdDeaDDeAD0000', 'METIS', 'Metis Token', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0x9E32b13ce7f2E80A01932B42553652E053D6ed8e/logo.png', 0),
    ]),
    (169, [
        ('0xb73603C5d87fA094B7314C74ACE2e64D165016fb', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48/logo.png', 0),
        ('0xf417F5A458eC102B90352F697D6e2Ac3A3d2851f', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0x0Dc808adcE2099A9F62AA87D9670745AbA741746', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2/logo.png', 0),
        ('0x95CeF13441Be50d20cA4558CC0a27B601aC544E5', 'MANTA', 'Manta', 18, 'https://assets.smold.app/api/token/169/0x95CeF13441Be50d20cA4558CC0a27B601aC544E5/logo-128.png', 0),
    ]),
    (2222, [
        ('0xfA9343C3897324496A05fC75abeD6bAC29f8A40f', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdc.jpg', 0),
        ('0xB44a9B6905aF7c801311e8F4E76932ee959c663C', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/usdt.jpg', 0),
        ('0xE3F5a90F9cb311505cd691a46596599aA1A0AD7D', 'USDT', 'Tether USD (Multichain)', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/token/eth.jpg', 0),
        ('0xc86c7C0eFbd6A49B35E8714C5f59D99De09A225b', 'WKAVA', 'Wrapped Kava', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/native-currency-logos/kava.svg', 0),
    ]),
    (1284, [
        ('0x931715FEE2d06333043d11F658C8CE934aC61D0c', 'USDC', 'USD Coin (Wormhole)', 6, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/moonbeam/0x931715FEE2d06333043d11F658C8CE934aC61D0c.jpg', 0),
        ('0xFFFFFFfFea09FB06d082fd1275CD48b191cbCD1d', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0xAcc15dC74880C9944775448304B263D191c6077F', 'WGLMR', 'Wrapped Glimmer', 18, 'https://s2.coinmarketcap.com/static/img/coins/64x64/6836.png', 0),
        ('0xab3f0245B83feB11d15AAffeFD7AD465a59817eD', 'WETH', 'Wrapped Ether (Wormhole)', 18, 'https://raw.githubusercontent.com/sushiswap/list/master/logos/token-logos/network/moonbeam/0xab3f0245B83feB11d15AAffeFD7AD465a59817eD.jpg', 0),
    ]),
    (1313161554, [
        ('0xB12BFcA5A55806AaF64E99521918A4bf0fC40802', 'USDC', 'USD Coin', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48/logo.png', 0),
        ('0x4988a896b1227218e4A686fdE5EabdcAbd91571f', 'USDT', 'Tether USD', 6, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xdAC17F958D2ee523a2206206994597C13D831ec7/logo.png', 0),
        ('0xC9BdeEd33CD01541e1eeD10f90519d2C06Fe3feB', 'WETH', 'Wrapped Ether', 18, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2/logo.png', 0),
        ('0xF4eB217Ba2454613b15dBdea6e5f22276410e89e', 'WBTC', 'Wrapped BTC', 8, 'https://raw.githubusercontent.com/trustwallet/assets/master/blockchains/ethereum/assets/0x2260FAC5E5542a773Aa44fBCfeDf7C193bc2C599/logo.png', 0),
    ]),
]

# Generated lists: chain -> (rows, curated addresses repeated in them, lists in priority order).
GENERATED = {
    1: (1531, 23, ["@uniswap/default-token-list", "@sushiswap/default-token-list", "@sonarwatch/token-lists"]),
    56: (1004, 11, ["@uniswap/default-token-list", "@sushiswap/default-token-list", "@sonarwatch/token-lists"]),
    137: (681, 7, ["quickswap-default-token-list", "@uniswap/default-token-list", "@sushiswap/default-token-list",
                   "@sonarwatch/token-lists"]),
    42161: (178, 8, ["@uniswap/default-token-list", "@sushiswap/default-token-list", "@sonarwatch/token-lists"]),
    10: (101, 8, ["@eth-optimism/tokenlist", "@uniswap/default-token-list", "@sushiswap/default-token-list",
                  "@sonarwatch/token-lists"]),
    SOLANA: (20, 8, ["@solana/spl-token-registry", "@sonarwatch/token-lists"]),
    8453: (18, 10, ["@eth-optimism/tokenlist", "@uniswap/default-token-list", "@sonarwatch/token-lists"]),
}

# The one row kept in the table but never offered: the token of a bankrupt lender.
EXCLUDED_ROW = (1, "0xaaaebe6fe48e54f431b0c390cfaf0b017d09d42d", "CEL", "Celsius Network", 4)

# ---- Keccak-256 (the pre-standard padding, which hashlib's sha3 does not offer) and EIP-55 ----
_RC = [0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000, 0x000000000000808B,
       0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008A, 0x0000000000000088,
       0x0000000080008009, 0x000000008000000A, 0x000000008000808B, 0x800000000000008B, 0x8000000000008089,
       0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
       0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008]
_ROT = [0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14]
_M = (1 << 64) - 1


def _rotl(v, n):
    return ((v << n) | (v >> (64 - n))) & _M if n else v


def _keccak_f(s):
    for rc in _RC:
        c = [s[x] ^ s[x + 5] ^ s[x + 10] ^ s[x + 15] ^ s[x + 20] for x in range(5)]
        d = [c[(x + 4) % 5] ^ _rotl(c[(x + 1) % 5], 1) for x in range(5)]
        s = [s[i] ^ d[i % 5] for i in range(25)]
        b = [0] * 25
        for x in range(5):
            for y in range(5):
                b[y + 5 * ((2 * x + 3 * y) % 5)] = _rotl(s[x + 5 * y], _ROT[x + 5 * y])
        s = [b[i] ^ ((~b[(i % 5 + 1) % 5 + 5 * (i // 5)]) & b[(i % 5 + 2) % 5 + 5 * (i // 5)]) for i in range(25)]
        s[0] ^= rc
    return s


def keccak256(data):
    rate = 136
    padded = bytearray(data) + b"\x01" + b"\x00" * ((-len(data) - 1) % rate)
    padded[-1] |= 0x80
    s = [0] * 25
    for off in range(0, len(padded), rate):
        for i in range(rate // 8):
            s[i] ^= int.from_bytes(padded[off + 8 * i:off + 8 * i + 8], "little")
        s = _keccak_f(s)
    return b"".join(lane.to_bytes(8, "little") for lane in s[:4])


assert keccak256(b"").hex() == "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"

_EVM = re.compile(r"^0x[0-9a-fA-F]{40}$")


def checksummed(address):
    if not _EVM.match(address or ""):
        return None
    hex_part = address[2:].lower()
    digest = keccak256(hex_part.encode("ascii")).hex()
    return "0x" + "".join(ch.upper() if int(digest[i], 16) >= 8 else ch for i, ch in enumerate(hex_part))


# ---- Lists ----

def package_dir(cache, pkg):
    return os.path.join(cache, pkg["package"].replace("@", "").replace("/", "-") + "-" + pkg["version"])


def fetch(cache, pkg):
    target = package_dir(cache, pkg)
    if os.path.isdir(os.path.join(target, "package")):
        return
    os.makedirs(target, exist_ok=True)
    versioned = pkg["package"] + "@" + pkg["version"]
    name = subprocess.run(["npm", "pack", versioned, "--silent", "--pack-destination", target],
                          check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
    with tarfile.open(os.path.join(target, name)) as tar:
        tar.extractall(target, filter="data")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def load(cache, pkg):
    """Returns {chain id: [token]} and the list's own timestamp."""
    base = os.path.join(package_dir(cache, pkg), "package")
    if "js" in pkg:
        script = "const m=require(process.argv[1]);process.stdout.write(JSON.stringify(m.default||m))"
        doc = json.loads(subprocess.run(["node", "-e", script, os.path.join(base, pkg["js"])],
                                        check=True, capture_output=True, text=True).stdout)
        docs = [(None, doc)]
    elif "files" in pkg:
        docs = [(chain, read_json(os.path.join(base, f))) for chain, f in pkg["files"].items()]
    else:
        docs = [(None, read_json(os.path.join(base, pkg["file"])))]
    by_chain = {}
    stamp = None
    for forced_chain, doc in docs:
        stamp = stamp or doc.get("timestamp")
        for t in doc.get("tokens", []):
            chain = t.get("chainId")
            if forced_chain == SOLANA or chain == SOLANA_LIST_CHAIN and pkg["package"] == "@solana/spl-token-registry":
                if chain != SOLANA_LIST_CHAIN:
                    continue
                chain = SOLANA
            elif forced_chain is not None and chain != forced_chain:
                continue
            by_chain.setdefault(chain, []).append(t)
    return by_chain, stamp


def key_of(chain, address):
    return address if chain == SOLANA else address.lower()


_SYMBOL = re.compile(r"^[A-Za-z0-9.$+_-]{1,16}$")


def clean(chain, token):
    """A list token as a table row, or None when it is unfit to show."""
    address = token.get("address")
    if not isinstance(address, str):
        return None
    if chain == SOLANA:
        if not re.match(r"^[1-9A-HJ-NP-Za-km-z]{32,44}$", address):
            return None
    else:
        address = checksummed(address)
        if not address:
            return None
    symbol = token.get("symbol")
    name = token.get("name")
    decimals = token.get("decimals")
    if isinstance(decimals, str) and decimals.isdigit():
        decimals = int(decimals)
    if not isinstance(symbol, str) or not isinstance(name, str) or not isinstance(decimals, int):
        return None
    symbol, name = symbol.strip(), " ".join(name.split())
    if not _SYMBOL.match(symbol) or not name or len(name) > 48 or not name.isprintable():
        return None
    if isinstance(decimals, bool) or not 0 <= decimals <= 36:
        return None
    return [address, symbol, name, decimals, 0]


def build(cache):
    lists = {}
    sources = []
    for pkg in PACKAGES:
        by_chain, stamp = load(cache, pkg)
        lists[pkg["package"]] = by_chain
        used = sorted({c for c, cfg in GENERATED.items() if pkg["package"] in cfg[2]} |
                      {c for c, _ in CURATED if c in by_chain})
        entry = {"package": pkg["package"], "version": pkg["version"]}
        if stamp:
            entry["timestamp"] = stamp
        entry["chains"] = used
        sources.append(entry)

    # Which lists confirm each curated address.
    unconfirmed = []
    known = {}
    for by_chain in lists.values():
        for chain, tokens in by_chain.items():
            known.setdefault(chain, set()).update(key_of(chain, t.get("address") or "") for t in tokens)
    for chain, rows in CURATED:
        for row in rows:
            if key_of(chain, row[0]) not in known.get(chain, set()):
                unconfirmed.append(f"{chain} {row[1]} {row[0]}")
            if chain != SOLANA and checksummed(row[0]) != row[0]:
                raise SystemExit(f"curated address not in checksum form: {chain} {row[0]}")

    curated_out = [{"chainId": chain, "rows": [list(r) for r in rows]} for chain, rows in CURATED]
    curated_by_chain = dict(CURATED)
    generated_out = []
    for chain, (size, repeats, names) in GENERATED.items():
        curated_rows = curated_by_chain.get(chain, [])
        curated_keys = {key_of(chain, r[0]) for r in curated_rows}
        seen = {}
        for rank, name in enumerate(names):
            for t in lists[name].get(chain, []):
                row = clean(chain, t)
                # Solana lists hold every mint ever registered; keep those a price service tracks.
                # The Sollet bridge is shut, so its wrapped tokens are left out too.
                if not row or chain == SOLANA and (not (t.get("extensions") or {}).get("coingeckoId")
                                                   or "sollet" in row[2].lower()):
                    continue
                k = key_of(chain, row[0])
                if k in seen:
                    seen[k][1] += 1
                else:
                    seen[k] = [row, 1, rank, len(seen)]
        excluded = None
        if chain == EXCLUDED_ROW[0]:
            excluded_key = EXCLUDED_ROW[1]
            excluded = [checksummed(EXCLUDED_ROW[1]), EXCLUDED_ROW[2], EXCLUDED_ROW[3], EXCLUDED_ROW[4], 1]
            # The excluded token stays the chain's only row of its symbol.
            seen = {k: v for k, v in seen.items() if k != excluded_key and v[0][1].upper() != EXCLUDED_ROW[2]}
        # Repeats: the chain's curated rows in their order, as the lists give them when they do.
        repeat_rows = []
        for r in curated_rows:
            if len(repeat_rows) == repeats:
                break
            k = key_of(chain, r[0])
            if k in seen:
                repeat_rows.append(seen[k][0])
        for r in curated_rows:
            if len(repeat_rows) == repeats:
                break
            if all(key_of(chain, x[0]) != key_of(chain, r[0]) for x in repeat_rows):
                repeat_rows.append([r[0], r[1], r[2], r[3], 0])
        if len(repeat_rows) != repeats:
            raise SystemExit(f"chain {chain}: only {len(repeat_rows)} curated repeats")
        wanted = size - repeats - (1 if excluded else 0)
        pool = sorted((v for k, v in seen.items() if k not in curated_keys),
                      key=lambda v: (-v[1], v[2], v[3]))
        if len(pool) < wanted:
            raise SystemExit(f"chain {chain}: lists give {len(pool)} rows, {wanted} needed")
        rows = [v[0] for v in pool[:wanted]] + repeat_rows + ([excluded] if excluded else [])
        if chain == SOLANA:
            order = {key_of(chain, v[0][0]): (v[2], v[3]) for v in seen.values()}
            rows.sort(key=lambda r: order.get(key_of(chain, r[0]), (99, 0)))
        else:
            rows.sort(key=lambda r: r[0].lower(), reverse=True)
        assert len(rows) == size and len({key_of(chain, r[0]) for r in rows}) == size
        generated_out.append({"chainId": chain, "rows": rows})

    return {"sources": sources, "curated": curated_out, "generated": generated_out}, unconfirmed


def write(doc, path):
    text = ("{\n" + '"sources":' + json.dumps(doc["sources"], ensure_ascii=False) + ",\n"
            + '"curated":[\n' + ",\n".join(json.dumps(c, ensure_ascii=False) for c in doc["curated"]) + "\n],\n"
            + '"generated":[\n' + ",\n".join(json.dumps(g, ensure_ascii=False) for g in doc["generated"]) + "\n]\n}\n")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", required=True, help="folder holding the downloaded lists (outside the repository)")
    parser.add_argument("--fetch", action="store_true", help="download missing packages with npm pack")
    parser.add_argument("--out", default=os.path.join(root, "src/app/resources/token_lists/popular_tokens.json"))
    args = parser.parse_args()
    cache = os.path.abspath(os.path.expanduser(args.cache))
    if os.path.commonpath([cache, root]) == root:
        raise SystemExit("the cache folder must lie outside the repository")
    if args.fetch:
        for pkg in PACKAGES:
            fetch(cache, pkg)
    doc, unconfirmed = build(cache)
    write(doc, args.out)
    count = lambda sets: sum(len(s["rows"]) for s in sets)
    print(f"curated: {len(doc['curated'])} chains, {count(doc['curated'])} rows")
    print(f"generated: {len(doc['generated'])} chains, {count(doc['generated'])} rows: "
          + " ".join(f"{g['chainId']}={len(g['rows'])}" for g in doc["generated"]))
    print(f"curated addresses no cached list confirms: {len(unconfirmed)}")
    for line in unconfirmed:
        print("  " + line)


if __name__ == "__main__":
    sys.exit(main())
