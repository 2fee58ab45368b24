#!/usr/bin/env python3
"""Assembles the creation code of the contracts that the transfer tests deploy on the local node.

No compiler is available to the build, so the contracts are written in EVM assembly here.
Run `python3 test_contracts.py` in this folder after a change; it rewrites the .hex files.

- six_decimal_erc20.hex: an ERC-20 with 6 decimals, symbol "SIX", name "Six Decimal Token".
  The deployer receives the whole supply (1,000,000 tokens). balanceOf, totalSupply,
  transfer, approve, allowance, transferFrom (allowance and balance checked, reverting when
  short). Balances live at slot = holder, allowances at keccak(owner, spender).
- test_erc721.hex: token ids 1 and 12 minted to the deployer. ownerOf (reverts for an
  unminted id), transferFrom and both safeTransferFrom forms; each needs the caller to be
  `from` and the owner, and a non-zero recipient. Owner of id at keccak(id).
- test_erc1155.hex: 10 of id 12 minted to the deployer. balanceOf(account, id) and
  safeTransferFrom(from, to, id, amount, data) by `from` only, reverting when short.
  Balance of (account, id) at keccak(account, id).
- always_revert.hex: every call reverts with Error("nope").
- payable_sink.hex: every call succeeds and keeps any value sent with it.

None of them emits events or calls receiver hooks: the tests send to plain accounts.
"""

import os

OPS = {'STOP': 0x00, 'ADD': 0x01, 'SUB': 0x03, 'LT': 0x10, 'EQ': 0x14, 'ISZERO': 0x15, 'SHL': 0x1b, 'SHR': 0x1c,
       'SHA3': 0x20, 'CALLER': 0x33, 'CALLDATALOAD': 0x35, 'CODECOPY': 0x39, 'MSTORE': 0x52,
       'SLOAD': 0x54, 'SSTORE': 0x55, 'JUMPI': 0x57, 'JUMPDEST': 0x5b, 'DUP1': 0x80,
       'RETURN': 0xf3, 'REVERT': 0xfd}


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


def label(name):
    return [('LABEL', name), 'JUMPDEST']


def arg(index):
    """The index-th 32-byte argument after the selector."""
    return push(1, 4 + 32 * index) + ['CALLDATALOAD']


def fail_if(condition):
    return condition + push(2, '@fail') + ['JUMPI']


def not_equal(a, b):
    return a + b + ['EQ', 'ISZERO']


def hash_slot(*words):
    """keccak256 of the words laid out in memory from offset 0."""
    items = []
    for i, word in enumerate(words):
        items += word + push(1, 32 * i) + ['MSTORE']
    return items + push(1, 32 * len(words)) + push(1, 0) + ['SHA3']


def word_return(value_items):
    return value_items + push(1, 0) + ['MSTORE'] + push(1, 32) + push(1, 0) + ['RETURN']


def string_return(text):
    data = text.encode().ljust(32, b'\0')
    return (push(1, 0x20) + push(1, 0) + ['MSTORE'] + push(1, len(text)) + push(1, 0x20) + ['MSTORE']
            + push(32, int.from_bytes(data, 'big')) + push(1, 0x40) + ['MSTORE']
            + push(1, 0x60) + push(1, 0) + ['RETURN'])


def dispatcher(routes):
    items = push(1, 0) + ['CALLDATALOAD'] + push(1, 0xe0) + ['SHR']
    for selector, name in routes:
        items += ['DUP1'] + push(4, selector) + ['EQ'] + push(2, '@' + name) + ['JUMPI']
    return items + push(1, 0) + ['DUP1', 'REVERT']


FAIL = label('fail') + push(1, 0) + ['DUP1', 'REVERT']


def creation_code(constructor, runtime):
    code = assemble(runtime)

    def init(size):
        return assemble(constructor + push(2, len(code)) + ['DUP1'] + push(2, size) + push(1, 0)
                        + ['CODECOPY'] + push(1, 0) + ['RETURN'])

    size = len(init(0))
    return '0x' + (init(size) + code).hex()


def six_decimal_erc20():
    supply = 1_000_000 * 10**6

    def allowance_slot(owner):
        return hash_slot(owner, ['CALLER'])

    runtime = (dispatcher([(0x313ce567, 'decimals'), (0x18160ddd, 'total'), (0x70a08231, 'balance'),
                           (0xa9059cbb, 'transfer'), (0x095ea7b3, 'approve'), (0xdd62ed3e, 'allowance'),
                           (0x23b872dd, 'transfer_from'), (0x95d89b41, 'symbol'), (0x06fdde03, 'name')])
               + label('decimals') + word_return(push(1, 6))
               + label('total') + word_return(push(32, supply))
               + label('balance') + word_return(arg(0) + ['SLOAD'])
               + label('transfer')
               + fail_if(arg(1) + ['CALLER', 'SLOAD', 'LT'])                  # balance < amount
               + arg(1) + ['CALLER', 'SLOAD', 'SUB', 'CALLER', 'SSTORE']      # sender -= amount
               + arg(1) + arg(0) + ['SLOAD', 'ADD'] + arg(0) + ['SSTORE']     # to += amount
               + word_return(push(1, 1))
               + label('approve')
               + arg(1) + hash_slot(['CALLER'], arg(0)) + ['SSTORE']
               + word_return(push(1, 1))
               + label('allowance') + word_return(hash_slot(arg(0), arg(1)) + ['SLOAD'])
               + label('transfer_from')
               + fail_if(arg(2) + allowance_slot(arg(0)) + ['SLOAD', 'LT'])   # allowance < amount
               + fail_if(arg(2) + arg(0) + ['SLOAD', 'LT'])                   # balance < amount
               + arg(2) + allowance_slot(arg(0)) + ['SLOAD', 'SUB'] + allowance_slot(arg(0)) + ['SSTORE']
               + arg(2) + arg(0) + ['SLOAD', 'SUB'] + arg(0) + ['SSTORE']
               + arg(2) + arg(1) + ['SLOAD', 'ADD'] + arg(1) + ['SSTORE']
               + word_return(push(1, 1))
               + FAIL
               + label('symbol') + string_return('SIX')
               + label('name') + string_return('Six Decimal Token'))
    constructor = push(32, supply) + ['CALLER', 'SSTORE']
    return creation_code(constructor, runtime)


def erc721():
    def owner_slot(token_id):
        return hash_slot(token_id)

    transfer = (fail_if(not_equal(owner_slot(arg(2)) + ['SLOAD'], arg(0)))   # from is not the owner
                + fail_if(not_equal(['CALLER'], arg(0)))                     # caller is not from
                + fail_if(arg(1) + ['ISZERO'])                               # no recipient
                + arg(1) + owner_slot(arg(2)) + ['SSTORE']
                + ['STOP'])
    runtime = (dispatcher([(0x6352211e, 'owner_of'), (0x23b872dd, 'transfer'), (0x42842e0e, 'transfer'),
                           (0xb88d4fde, 'transfer')])
               + label('owner_of')
               + owner_slot(arg(0)) + ['SLOAD', 'DUP1', 'ISZERO'] + push(2, '@fail') + ['JUMPI']
               + word_return([])
               + label('transfer') + transfer
               + FAIL)
    constructor = ['CALLER'] + owner_slot(push(1, 1)) + ['SSTORE'] + ['CALLER'] + owner_slot(push(1, 12)) + ['SSTORE']
    return creation_code(constructor, runtime)


def erc1155():
    def balance_slot(account):
        return hash_slot(account, arg(2))

    runtime = (dispatcher([(0x00fdd58e, 'balance'), (0xf242432a, 'transfer')])
               + label('balance') + word_return(hash_slot(arg(0), arg(1)) + ['SLOAD'])
               + label('transfer')
               + fail_if(not_equal(['CALLER'], arg(0)))                      # caller is not from
               + fail_if(arg(1) + ['ISZERO'])                                # no recipient
               + fail_if(arg(3) + balance_slot(arg(0)) + ['SLOAD', 'LT'])    # balance < amount
               + arg(3) + balance_slot(arg(0)) + ['SLOAD', 'SUB'] + balance_slot(arg(0)) + ['SSTORE']
               + arg(3) + balance_slot(arg(1)) + ['SLOAD', 'ADD'] + balance_slot(arg(1)) + ['SSTORE']
               + ['STOP']
               + FAIL)
    constructor = push(1, 10) + hash_slot(['CALLER'], push(1, 12)) + ['SSTORE']
    return creation_code(constructor, runtime)


def always_revert():
    reason = b'nope'
    # Error(string) in memory: selector at [0, 4), offset 32, length, the text in one word.
    runtime = (push(4, 0x08c379a0) + push(1, 224) + ['SHL'] + push(1, 0) + ['MSTORE']
               + push(1, 32) + push(1, 4) + ['MSTORE']
               + push(1, len(reason)) + push(1, 36) + ['MSTORE']
               + push(32, int.from_bytes(reason.ljust(32, b'\0'), 'big')) + push(1, 68) + ['MSTORE']
               + push(1, 100) + push(1, 0) + ['REVERT'])
    return creation_code([], runtime)


def payable_sink():
    return creation_code([], ['STOP'])


CONTRACTS = {
    'six_decimal_erc20.hex': six_decimal_erc20,
    'test_erc721.hex': erc721,
    'test_erc1155.hex': erc1155,
    'always_revert.hex': always_revert,
    'payable_sink.hex': payable_sink,
}

if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, build in CONTRACTS.items():
        with open(os.path.join(here, name), 'w') as out:
            out.write(build() + '\n')
