#!/usr/bin/env python3
"""Assembles minimal_erc20.hex: the creation code of a tiny ERC-20 for the local-node tests.

No compiler is available to the build, so the contract is written in EVM assembly here.
Run `python3 minimal_erc20.py > minimal_erc20.hex` after a change.

The deployer receives the whole supply. Storage slot = holder address, value = balance.
Functions: decimals() = 18, totalSupply(), balanceOf(address), transfer(address,uint256)
(reverts when the sender's balance is short; emits no event), symbol() = "TST",
name() = "Test Token". Any other selector reverts.
"""

SUPPLY = 1_000_000 * 10**18
OPS = {'STOP': 0x00, 'ADD': 0x01, 'SUB': 0x03, 'LT': 0x10, 'EQ': 0x14, 'SHR': 0x1c,
       'CALLER': 0x33, 'CALLDATALOAD': 0x35, 'CODECOPY': 0x39, 'MSTORE': 0x52,
       'SLOAD': 0x54, 'SSTORE': 0x55, 'JUMPI': 0x57, 'JUMPDEST': 0x5b,
       'DUP1': 0x80, 'DUP3': 0x82, 'SWAP1': 0x90, 'RETURN': 0xf3, 'REVERT': 0xfd}


def push(n, value):
    return [('PUSH', n, value)]


def assemble(items):
    # Two passes: label offsets first, then bytes. Labels are ('LABEL', name); jumps push
    # a 2-byte label reference ('PUSH', 2, '@name').
    offsets, pc = {}, 0
    for item in items:
        if isinstance(item, tuple) and item[0] == 'LABEL':
            offsets[item[1]] = pc
        elif isinstance(item, tuple):
            pc += 1 + item[1]
        else:
            pc += 1
    out = bytearray()
    for item in items:
        if isinstance(item, tuple) and item[0] == 'LABEL':
            continue
        if isinstance(item, tuple):
            _, n, value = item
            if isinstance(value, str):
                value = offsets[value[1:]]
            out.append(0x5f + n)
            out += value.to_bytes(n, 'big')
        else:
            out.append(OPS[item])
    return bytes(out)


def word_return(value_items):
    return value_items + push(1, 0) + ['MSTORE'] + push(1, 32) + push(1, 0) + ['RETURN']


def string_return(text):
    data = text.encode().ljust(32, b'\0')
    return (push(1, 0x20) + push(1, 0) + ['MSTORE'] + push(1, len(text)) + push(1, 0x20) + ['MSTORE']
            + push(32, int.from_bytes(data, 'big')) + push(1, 0x40) + ['MSTORE']
            + push(1, 0x60) + push(1, 0) + ['RETURN'])


def dispatch(selector, label):
    return ['DUP1'] + push(4, selector) + ['EQ'] + push(2, '@' + label) + ['JUMPI']


runtime = (push(1, 0) + ['CALLDATALOAD'] + push(1, 0xe0) + ['SHR']
           + dispatch(0x313ce567, 'decimals') + dispatch(0x18160ddd, 'total')
           + dispatch(0x70a08231, 'balance') + dispatch(0xa9059cbb, 'transfer')
           + dispatch(0x95d89b41, 'symbol') + dispatch(0x06fdde03, 'name')
           + push(1, 0) + ['DUP1', 'REVERT']
           + [('LABEL', 'decimals'), 'JUMPDEST'] + word_return(push(1, 18))
           + [('LABEL', 'total'), 'JUMPDEST'] + word_return(push(32, SUPPLY))
           + [('LABEL', 'balance'), 'JUMPDEST'] + word_return(push(1, 4) + ['CALLDATALOAD', 'SLOAD'])
           # stack comments: [balance amount ...] with the top on the right
           + [('LABEL', 'transfer'), 'JUMPDEST', 'CALLER', 'SLOAD'] + push(1, 0x24) + ['CALLDATALOAD']
           + ['DUP1', 'DUP3', 'LT'] + push(2, '@fail') + ['JUMPI']   # balance < amount: revert
           + ['DUP1', 'DUP3', 'SUB', 'CALLER', 'SSTORE']              # sender -= amount
           + push(1, 4) + ['CALLDATALOAD', 'DUP1', 'SLOAD', 'DUP3', 'ADD', 'SWAP1', 'SSTORE']  # to += amount
           + word_return(push(1, 1))
           + [('LABEL', 'fail'), 'JUMPDEST'] + push(1, 0) + ['DUP1', 'REVERT']
           + [('LABEL', 'symbol'), 'JUMPDEST'] + string_return('TST')
           + [('LABEL', 'name'), 'JUMPDEST'] + string_return('Test Token'))

code = assemble(runtime)
INIT_SIZE = 48
init = assemble(push(32, SUPPLY) + ['CALLER', 'SSTORE'] + push(2, len(code)) + ['DUP1'] + push(2, INIT_SIZE)
                + push(1, 0) + ['CODECOPY'] + push(1, 0) + ['RETURN'])
assert len(init) == INIT_SIZE
print('0x' + (init + code).hex())
