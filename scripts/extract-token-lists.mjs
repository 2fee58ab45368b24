#!/usr/bin/env node
// Builds the popular-token table (src/app/resources/token_lists/popular_tokens.json) from
// public token lists in the standard token-list format, published as npm packages.
// A developer runs it by hand (`node scripts/extract-token-lists.mjs`); the build never does.
// Packages are fetched with `npm pack` into a temporary folder at the versions pinned below,
// and the output records each package and version it came from.
//
// Curated rows are given by symbol and decimals; their addresses come from the lists (first
// list that has the symbol with those decimals on that chain), except the rows pinned here
// with their full data. A curated row that no list gives is left out and printed.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const outDir = join(root, 'src/app/resources/token_lists');

const PACKAGES = [
  { name: '@uniswap/default-token-list', version: '22.21.0', file: 'build/uniswap-default.tokenlist.json' },
  { name: '@sushiswap/default-token-list', version: '43.3.0', file: 'build/sushiswap-default.tokenlist.json' },
  { name: 'quickswap-default-token-list', version: '1.2.59', file: 'build/quickswap-default.tokenlist.json' },
  { name: '@solana/spl-token-registry', version: '0.2.4574', file: 'dist/main/tokens/solana.tokenlist.json' },
];

// Chains whose tokens the logo repository keeps; their EVM icons are derived from the address
// at run time, so the table marks them instead of storing a host.
const LOGO_REPOSITORY_CHAINS = new Set([1, 10, 56, 137, 8453, 42161]);
const SOLANA = 100002;
const SOLANA_LIST_CHAIN = 101;

const pin = (address, symbol, name, decimals, extra = {}) => ({ address, symbol, name, decimals, ...extra });
const CURATED = [
  [1, [pin('0xdAC17F958D2ee523a2206206994597C13D831ec7', 'USDT', 'Tether USD', 6),
       pin('0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48', 'USDC', 'USD Coin', 6),
       pin('0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2', 'WETH', 'Wrapped Ether', 18),
       'WBTC 8', 'DAI 18', 'LINK 18', 'UNI 18', 'AAVE 18', 'LDO 18', 'stETH 18', 'cbETH 18', 'CRV 18',
       'SNX 18', 'MKR 18', 'COMP 18', 'PEPE 18', 'SHIB 18', 'ARB 18', 'GRT 18', 'POL 18', 'APE 18',
       '1INCH 18', 'BAL 18', 'YFI 18', 'ZRX 18']],
  [56, [pin('0x55d398326f99059fF775485246999027B3197955', 'USDT', 'Tether USD', 18),
        'USDC 18', 'DAI 18', 'CAKE 18', 'ETH 18', 'BTCB 18', 'ADA 18', 'XRP 18', 'DOGE 8', 'LTC 18', 'FIL 18']],
  [137, ['USDT 6', 'USDC 6', 'DAI 18', 'WETH 18', 'WBTC 8', 'LINK 18', 'UNI 18', 'AAVE 18']],
  [42161, ['USDT 6', 'USDC 6', 'DAI 18', 'WETH 18', 'WBTC 8', 'LINK 18', 'UNI 18', 'ARB 18', 'CRV 18', 'BAL 18', 'LDO 18']],
  [10, ['USDT 6', 'USDC 6', 'DAI 18', 'WETH 18', 'WBTC 8', 'OP 18', 'LINK 18', 'UNI 18', 'AAVE 18']],
  [8453, ['USDC 6', 'WETH 18', 'USDbC 6', 'DAI 18', 'cbBTC 8', 'cbETH 18', 'HIGHER 18', 'DEGEN 18', 'TOSHI 18',
          'BRETT 18', 'MIGGLES 18']],
  [43114, ['USDT 6', 'USDC 6', 'DAI 18', 'WETH.e 18', 'WBTC.e 8', 'LINK.e 18', 'PNG 18']],
  [SOLANA, ['USDC 6', 'USDT 6', pin('So11111111111111111111111111111111111111112', 'WSOL', 'Wrapped SOL', 9),
            'BONK 5', 'WIF 6', 'POPCAT 9', 'MEW 5', 'JUP 6', 'mSOL 9', 'jitoSOL 9', 'PYTH 6', 'HNT 8', 'MNDE 9',
            'NOS 6', 'USDCet 6', 'BOME 6',
            pin('CATtDmRPPNGgkEKP5bFR9xLh4tcX43VwjNPE1f9f46e', 'CAT', 'Cat', 6, { isPumpFun: true, noIcon: true }),
            pin('Gu3LDkn7Vx3bmCzLafYNKcttHjazY1MFbxyzoyqLkfk', 'PNUT', 'Peanut the Squirrel', 6, { isPumpFun: true })]],
  [250, ['USDC 6', 'fUSDT 6', 'WFTM 18', 'WETH 18']],
  [59144, ['USDT 6', 'USDC 6', 'WETH 18', 'WBTC 8']],
  [324, ['USDT 6', 'USDC 6', 'WETH 18', 'WBTC 8']],
  [81457, ['USDB 18', 'WETH 18', pin('0x5ffd9EbD27f2fcAB044c0f0a26A45Cb62fa29c06', 'PUMP', 'Pump', 18, { noIcon: true })]],
  [100, ['USDC 6', 'USDT 6', 'WETH 18', 'WBTC 8']],
  [5000, ['USDT 6', 'USDC 6', 'WETH 18']],
  [534352, ['USDT 6', 'USDC 6', 'WETH 18', 'WBTC 8']],
  [25, ['USDC 6', 'USDT 6', 'WETH 18', 'WBTC 8', 'WCRO 18']],
  [146, ['USDC 6', 'USDT 6', 'WETH 18', 'WS 18']],
  [34443, ['USDC 6', 'USDT 6', 'WETH 18']],
  [204, [pin('0x9e5AAC1Ba1a2e6aEd6b32689DFcF62A509Ca96f3', 'USDT', 'Tether USD', 18), 'USDC 18', 'WBNB 18', 'ETH 18']],
  [42220, ['cUSD 18', 'USDC 6', 'cEUR 18', 'CELO 18']],
  [1101, ['USDC 6', 'USDT 6', 'WETH 18', 'WBTC 8']],
  [1088, ['USDT 6', 'USDC 6', 'WETH 18', 'METIS 18']],
  [169, ['USDC 6', 'USDT 6', 'WETH 18', 'MANTA 18']],
  [2222, ['USDC 6',
          pin('0xB44a9B6905aF7c801311e8F4E76932ee959c663C', 'USDT', 'Tether USD', 6),
          pin('0xE3F5a90F9cb311505cd691a46596599aA1A0AD7D', 'USDT', 'Tether USD (Multichain)', 6),
          'WKAVA 18']],
  [1284, ['USDC 6', 'USDT 6', 'WGLMR 18', 'WETH 18']],
  [1313161554, ['USDC 6', 'USDT 6', 'WETH 18', 'WBTC 8']],
];

const GENERATED_EVM_CHAINS = [1, 56, 137, 42161, 10, 8453];
const SOLANA_GENERATED_ROWS = 20;
// The one row kept in the table but never offered: the token of a bankrupt lender.
const EXCLUDED_ROW = { chainId: 1, address: '0xaaaebe6fe48e54f431b0c390cfaf0b017d09d42d', symbol: 'CEL',
                       name: 'Celsius Network', decimals: 4 };

// ---- Keccak-256 and EIP-55, so every EVM address in the table is in checksum form ----
const MASK = (1n << 64n) - 1n;
const ROUND_CONSTANTS = (() => {
  const out = [];
  let r = 1;
  for (let i = 0; i < 24; i++) {
    let rc = 0n;
    for (let j = 0; j < 7; j++) {
      if (r & 1) rc |= 1n << BigInt((1 << j) - 1);
      r = ((r << 1) ^ ((r & 0x80) ? 0x71 : 0)) & 0xff;
    }
    out.push(rc);
  }
  return out;
})();
const ROTATIONS = (() => {
  const out = new Array(25).fill(0);
  let x = 1, y = 0;
  for (let t = 0; t < 24; t++) {
    out[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    [x, y] = [y, (2 * x + 3 * y) % 5];
  }
  return out;
})();
const rotl = (v, n) => (n === 0 ? v : ((v << BigInt(n)) | (v >> BigInt(64 - n))) & MASK);

function keccakF(s) {
  for (let round = 0; round < 24; round++) {
    const c = [0, 1, 2, 3, 4].map((x) => s[x] ^ s[x + 5] ^ s[x + 10] ^ s[x + 15] ^ s[x + 20]);
    for (let x = 0; x < 5; x++) {
      const d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (let y = 0; y < 5; y++) s[x + 5 * y] ^= d;
    }
    const b = new Array(25);
    for (let x = 0; x < 5; x++)
      for (let y = 0; y < 5; y++) b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(s[x + 5 * y], ROTATIONS[x + 5 * y]);
    for (let x = 0; x < 5; x++)
      for (let y = 0; y < 5; y++)
        s[x + 5 * y] = (b[x + 5 * y] ^ ((~b[(x + 1) % 5 + 5 * y] & MASK) & b[(x + 2) % 5 + 5 * y])) & MASK;
    s[0] ^= ROUND_CONSTANTS[round];
  }
}

function keccak256(bytes) {
  const rate = 136;
  const padded = new Uint8Array(Math.ceil((bytes.length + 1) / rate) * rate);
  padded.set(bytes);
  padded[bytes.length] ^= 0x01;
  padded[padded.length - 1] ^= 0x80;
  const s = new Array(25).fill(0n);
  for (let off = 0; off < padded.length; off += rate) {
    for (let i = 0; i < rate / 8; i++) {
      let lane = 0n;
      for (let k = 7; k >= 0; k--) lane = (lane << 8n) | BigInt(padded[off + 8 * i + k]);
      s[i] ^= lane;
    }
    keccakF(s);
  }
  const out = [];
  for (let i = 0; i < 4; i++) for (let k = 0; k < 8; k++) out.push(Number((s[i] >> BigInt(8 * k)) & 0xffn));
  return Buffer.from(out).toString('hex');
}

if (keccak256(Buffer.alloc(0)) !== 'c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470')
  throw new Error('Keccak-256 self-test failed');

function checksummed(address) {
  if (!/^0x[0-9a-fA-F]{40}$/.test(address)) return null;
  const hex = address.slice(2).toLowerCase();
  const hash = keccak256(Buffer.from(hex, 'ascii'));
  let out = '0x';
  for (let i = 0; i < 40; i++) out += parseInt(hash[i], 16) >= 8 ? hex[i].toUpperCase() : hex[i];
  return out;
}

// ---- Fetch the lists ----
function fetchLists() {
  const work = mkdtempSync(join(tmpdir(), 'token-lists-'));
  try {
    const lists = [];
    for (const pkg of PACKAGES) {
      const dir = join(work, pkg.name.replace(/[@/]/g, '_'));
      mkdirSync(dir);
      execFileSync('npm', ['pack', `${pkg.name}@${pkg.version}`, '--silent', '--pack-destination', dir],
                   { stdio: ['ignore', 'ignore', 'inherit'] });
      const tarball = readdirSync(dir).find((f) => f.endsWith('.tgz'));
      execFileSync('tar', ['xzf', join(dir, tarball), '-C', dir]);
      const list = JSON.parse(readFileSync(join(dir, 'package', pkg.file), 'utf8'));
      lists.push({ pkg, tokens: list.tokens });
    }
    return lists;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const isHttps = (u) => typeof u === 'string' && u.startsWith('https://');

function main() {
  const lists = fetchLists();
  const evmLists = lists.filter((l) => l.pkg.name !== '@solana/spl-token-registry');
  const solanaList = lists.find((l) => l.pkg.name === '@solana/spl-token-registry');

  const candidatesFor = (chainId) => {
    if (chainId === SOLANA) return solanaList.tokens.filter((t) => t.chainId === SOLANA_LIST_CHAIN);
    return evmLists.flatMap((l) => l.tokens.filter((t) => t.chainId === chainId));
  };

  const leftOut = [];
  const curated = [];
  for (const [chainId, specs] of CURATED) {
    const tokens = candidatesFor(chainId);
    const rows = [];
    for (const spec of specs) {
      let row;
      if (typeof spec === 'string') {
        const [symbol, decimalsText] = spec.split(' ');
        const decimals = Number(decimalsText);
        const match = tokens.find((t) => t.symbol === symbol && t.decimals === decimals) ??
                      tokens.find((t) => t.symbol.toLowerCase() === symbol.toLowerCase() && t.decimals === decimals);
        if (!match) {
          leftOut.push(`${chainId} ${symbol} ${decimals}`);
          continue;
        }
        row = { address: match.address, symbol, name: match.name.trim(), decimals, logoURI: match.logoURI };
      } else {
        const match = tokens.find((t) => t.address.toLowerCase() === spec.address.toLowerCase());
        row = { ...spec, logoURI: spec.noIcon ? undefined : match?.logoURI };
      }
      if (chainId !== SOLANA) {
        const fixed = checksummed(row.address);
        if (!fixed) throw new Error(`not an EVM address: ${row.address}`);
        row.address = fixed;
      }
      // Icon: 1 = the logo repository's URL for the address; a text = that public image URL.
      let icon = null;
      if (!row.noIcon) {
        if (chainId !== SOLANA && LOGO_REPOSITORY_CHAINS.has(chainId)) icon = 1;
        else if (isHttps(row.logoURI)) icon = row.logoURI;
      }
      rows.push([row.address, row.symbol, row.name, row.decimals, icon, row.isPumpFun ? 1 : 0]);
    }
    curated.push({ chainId, rows });
  }

  const generated = [];
  for (const chainId of GENERATED_EVM_CHAINS) {
    const byAddress = new Map();
    for (const t of candidatesFor(chainId)) {
      const address = checksummed(t.address);
      if (!address || typeof t.symbol !== 'string' || !Number.isInteger(t.decimals)) continue;
      const key = address.toLowerCase();
      if (!byAddress.has(key)) byAddress.set(key, [address, t.symbol.trim(), t.name.trim(), t.decimals, 0]);
    }
    if (chainId === EXCLUDED_ROW.chainId) {
      const e = EXCLUDED_ROW;
      byAddress.set(e.address, [checksummed(e.address), e.symbol, e.name, e.decimals, 1]);
    }
    const rows = [...byAddress.entries()].sort((a, b) => (a[0] < b[0] ? 1 : -1)).map((e) => e[1]);
    generated.push({ chainId, rows });
  }
  // Solana: the registry's stablecoins with a market listing, in the registry's order.
  const solanaRows = solanaList.tokens
    .filter((t) => t.chainId === SOLANA_LIST_CHAIN && (t.tags ?? []).includes('stablecoin') && t.extensions?.coingeckoId)
    .slice(0, SOLANA_GENERATED_ROWS)
    .map((t) => [t.address, t.symbol.trim(), t.name.trim(), t.decimals, 0]);
  generated.push({ chainId: SOLANA, rows: solanaRows });

  const doc = {
    sources: PACKAGES.map((p) => ({ package: p.name, version: p.version })),
    curated,
    generated,
  };
  mkdirSync(outDir, { recursive: true });
  const text = '{\n' +
    `"sources":${JSON.stringify(doc.sources)},\n` +
    '"curated":[\n' + curated.map((c) => JSON.stringify(c)).join(',\n') + '\n],\n' +
    '"generated":[\n' + generated.map((g) => JSON.stringify(g)).join(',\n') + '\n]\n}\n';
  writeFileSync(join(outDir, 'popular_tokens.json'), text);

  const count = (sets) => sets.reduce((n, s) => n + s.rows.length, 0);
  console.log(`curated: ${curated.length} chains, ${count(curated)} rows`);
  console.log(`generated: ${generated.length} chains, ${count(generated)} rows: ` +
              generated.map((g) => `${g.chainId}=${g.rows.length}`).join(' '));
  console.log(`left out (no list gives the address): ${leftOut.length}`);
  for (const l of leftOut) console.log(`  ${l}`);
}

main();
