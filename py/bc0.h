// The instruction set of the virtual machine: every opcode value, the operand format rule
// (selected by the upper four bits of the opcode) and the ranges of the one-byte "multi"
// opcodes. The values are part of the compiled-module format: never renumber.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------------------------------------
// Operand formats

// Two bits per group of 16 opcodes: 0x00 byte, 0x10 qstr, 0x20/0x30 var-uint, 0x40 offset,
// 0x50..0xf0 byte.
#define OX_BC_FORMAT_BYTE (0)
#define OX_BC_FORMAT_QSTR (1)
#define OX_BC_FORMAT_VAR_UINT (2)
#define OX_BC_FORMAT_OFFSET (3)
constexpr unsigned int OX_BC_FORMAT(unsigned int op) { return (0x3a4u >> (2 * (op >> 4))) & 3u; }

// Opcodes with none of these bits set carry one more byte after their operand.
#define OX_BC_MASK_EXTRA_BYTE (0x9e)
constexpr bool OX_BC_HAS_EXTRA_BYTE(unsigned int op) { return (op & OX_BC_MASK_EXTRA_BYTE) == 0; }

// Bases of the opcode groups (E: opcodes with an extra byte may live here, O: they may not).
#define OX_BC_BASE_RESERVED (0x00)
#define OX_BC_BASE_QSTR_O (0x10)
#define OX_BC_BASE_VINT_E (0x20)
#define OX_BC_BASE_VINT_O (0x30)
#define OX_BC_BASE_JUMP_E (0x40)
#define OX_BC_BASE_BYTE_O (0x50)
#define OX_BC_BASE_BYTE_E (0x60)

// ---------------------------------------------------------------------------------------------
// Opcodes with a qstr-index operand

#define OX_BC_LOAD_CONST_STRING (OX_BC_BASE_QSTR_O + 0x00)   // 0x10
#define OX_BC_LOAD_NAME (OX_BC_BASE_QSTR_O + 0x01)           // 0x11
#define OX_BC_LOAD_GLOBAL (OX_BC_BASE_QSTR_O + 0x02)         // 0x12
#define OX_BC_LOAD_ATTR (OX_BC_BASE_QSTR_O + 0x03)           // 0x13
#define OX_BC_LOAD_METHOD (OX_BC_BASE_QSTR_O + 0x04)         // 0x14
#define OX_BC_LOAD_SUPER_METHOD (OX_BC_BASE_QSTR_O + 0x05)   // 0x15
#define OX_BC_STORE_NAME (OX_BC_BASE_QSTR_O + 0x06)          // 0x16
#define OX_BC_STORE_GLOBAL (OX_BC_BASE_QSTR_O + 0x07)        // 0x17
#define OX_BC_STORE_ATTR (OX_BC_BASE_QSTR_O + 0x08)          // 0x18
#define OX_BC_DELETE_NAME (OX_BC_BASE_QSTR_O + 0x09)         // 0x19
#define OX_BC_DELETE_GLOBAL (OX_BC_BASE_QSTR_O + 0x0a)       // 0x1a
#define OX_BC_IMPORT_NAME (OX_BC_BASE_QSTR_O + 0x0b)         // 0x1b
#define OX_BC_IMPORT_FROM (OX_BC_BASE_QSTR_O + 0x0c)         // 0x1c

// ---------------------------------------------------------------------------------------------
// Opcodes with a variable-length number operand

#define OX_BC_MAKE_CLOSURE (OX_BC_BASE_VINT_E + 0x00)          // 0x20, + byte: cells
#define OX_BC_MAKE_CLOSURE_DEFARGS (OX_BC_BASE_VINT_E + 0x01)  // 0x21, + byte: cells
#define OX_BC_LOAD_CONST_SMALL_INT (OX_BC_BASE_VINT_E + 0x02)  // 0x22, signed number
#define OX_BC_LOAD_CONST_OBJ (OX_BC_BASE_VINT_E + 0x03)        // 0x23
#define OX_BC_LOAD_FAST_N (OX_BC_BASE_VINT_E + 0x04)           // 0x24
#define OX_BC_LOAD_DEREF (OX_BC_BASE_VINT_E + 0x05)            // 0x25
#define OX_BC_STORE_FAST_N (OX_BC_BASE_VINT_E + 0x06)          // 0x26
#define OX_BC_STORE_DEREF (OX_BC_BASE_VINT_E + 0x07)           // 0x27
#define OX_BC_DELETE_FAST (OX_BC_BASE_VINT_E + 0x08)           // 0x28
#define OX_BC_DELETE_DEREF (OX_BC_BASE_VINT_E + 0x09)          // 0x29
#define OX_BC_BUILD_TUPLE (OX_BC_BASE_VINT_E + 0x0a)           // 0x2a
#define OX_BC_BUILD_LIST (OX_BC_BASE_VINT_E + 0x0b)            // 0x2b
#define OX_BC_BUILD_MAP (OX_BC_BASE_VINT_E + 0x0c)             // 0x2c
#define OX_BC_BUILD_SET (OX_BC_BASE_VINT_E + 0x0d)             // 0x2d
#define OX_BC_BUILD_SLICE (OX_BC_BASE_VINT_E + 0x0e)           // 0x2e
#define OX_BC_STORE_COMP (OX_BC_BASE_VINT_E + 0x0f)            // 0x2f

#define OX_BC_UNPACK_SEQUENCE (OX_BC_BASE_VINT_O + 0x00)       // 0x30
#define OX_BC_UNPACK_EX (OX_BC_BASE_VINT_O + 0x01)             // 0x31
#define OX_BC_MAKE_FUNCTION (OX_BC_BASE_VINT_O + 0x02)         // 0x32
#define OX_BC_MAKE_FUNCTION_DEFARGS (OX_BC_BASE_VINT_O + 0x03) // 0x33
#define OX_BC_CALL_FUNCTION (OX_BC_BASE_VINT_O + 0x04)         // 0x34
#define OX_BC_CALL_FUNCTION_VAR_KW (OX_BC_BASE_VINT_O + 0x05)  // 0x35
#define OX_BC_CALL_METHOD (OX_BC_BASE_VINT_O + 0x06)           // 0x36
#define OX_BC_CALL_METHOD_VAR_KW (OX_BC_BASE_VINT_O + 0x07)    // 0x37

// ---------------------------------------------------------------------------------------------
// Opcodes with a jump offset: 0x40..0x44 signed, 0x45..0x4b unsigned (forward only)

#define OX_BC_UNWIND_JUMP (OX_BC_BASE_JUMP_E + 0x00)           // 0x40, + byte: handler count
#define OX_BC_JUMP (OX_BC_BASE_JUMP_E + 0x02)                  // 0x42
#define OX_BC_POP_JUMP_IF_TRUE (OX_BC_BASE_JUMP_E + 0x03)      // 0x43
#define OX_BC_POP_JUMP_IF_FALSE (OX_BC_BASE_JUMP_E + 0x04)     // 0x44
#define OX_BC_JUMP_IF_TRUE_OR_POP (OX_BC_BASE_JUMP_E + 0x05)   // 0x45
#define OX_BC_JUMP_IF_FALSE_OR_POP (OX_BC_BASE_JUMP_E + 0x06)  // 0x46
#define OX_BC_SETUP_WITH (OX_BC_BASE_JUMP_E + 0x07)            // 0x47
#define OX_BC_SETUP_EXCEPT (OX_BC_BASE_JUMP_E + 0x08)          // 0x48
#define OX_BC_SETUP_FINALLY (OX_BC_BASE_JUMP_E + 0x09)         // 0x49
#define OX_BC_POP_EXCEPT_JUMP (OX_BC_BASE_JUMP_E + 0x0a)       // 0x4a
#define OX_BC_FOR_ITER (OX_BC_BASE_JUMP_E + 0x0b)              // 0x4b

constexpr bool OX_BC_JUMP_IS_SIGNED(unsigned int op) { return op <= OX_BC_POP_JUMP_IF_FALSE; }

// Bit 7 of UNWIND_JUMP's extra byte: the jump leaves a for loop (drop its iterator slots).
#define OX_BC_UNWIND_JUMP_FROM_FOR (0x80)

// ---------------------------------------------------------------------------------------------
// Opcodes without operand

#define OX_BC_LOAD_CONST_FALSE (OX_BC_BASE_BYTE_O + 0x00)      // 0x50
#define OX_BC_LOAD_CONST_NONE (OX_BC_BASE_BYTE_O + 0x01)       // 0x51
#define OX_BC_LOAD_CONST_TRUE (OX_BC_BASE_BYTE_O + 0x02)       // 0x52
#define OX_BC_LOAD_NULL (OX_BC_BASE_BYTE_O + 0x03)             // 0x53
#define OX_BC_LOAD_BUILD_CLASS (OX_BC_BASE_BYTE_O + 0x04)      // 0x54
#define OX_BC_LOAD_SUBSCR (OX_BC_BASE_BYTE_O + 0x05)           // 0x55
#define OX_BC_STORE_SUBSCR (OX_BC_BASE_BYTE_O + 0x06)          // 0x56
#define OX_BC_DUP_TOP (OX_BC_BASE_BYTE_O + 0x07)               // 0x57
#define OX_BC_DUP_TOP_TWO (OX_BC_BASE_BYTE_O + 0x08)           // 0x58
#define OX_BC_POP_TOP (OX_BC_BASE_BYTE_O + 0x09)               // 0x59
#define OX_BC_ROT_TWO (OX_BC_BASE_BYTE_O + 0x0a)               // 0x5a
#define OX_BC_ROT_THREE (OX_BC_BASE_BYTE_O + 0x0b)             // 0x5b
#define OX_BC_WITH_CLEANUP (OX_BC_BASE_BYTE_O + 0x0c)          // 0x5c
#define OX_BC_END_FINALLY (OX_BC_BASE_BYTE_O + 0x0d)           // 0x5d
#define OX_BC_GET_ITER (OX_BC_BASE_BYTE_O + 0x0e)              // 0x5e
#define OX_BC_GET_ITER_STACK (OX_BC_BASE_BYTE_O + 0x0f)        // 0x5f

#define OX_BC_STORE_MAP (OX_BC_BASE_BYTE_E + 0x02)             // 0x62
#define OX_BC_RETURN_VALUE (OX_BC_BASE_BYTE_E + 0x03)          // 0x63
#define OX_BC_RAISE_LAST (OX_BC_BASE_BYTE_E + 0x04)            // 0x64
#define OX_BC_RAISE_OBJ (OX_BC_BASE_BYTE_E + 0x05)             // 0x65
#define OX_BC_RAISE_FROM (OX_BC_BASE_BYTE_E + 0x06)            // 0x66
#define OX_BC_YIELD_VALUE (OX_BC_BASE_BYTE_E + 0x07)           // 0x67
#define OX_BC_YIELD_FROM (OX_BC_BASE_BYTE_E + 0x08)            // 0x68
#define OX_BC_IMPORT_STAR (OX_BC_BASE_BYTE_E + 0x09)           // 0x69

// ---------------------------------------------------------------------------------------------
// One-byte opcodes that carry their operand in the opcode value

// Pushes the integer opcode - 0x80: 64 values starting at -16.
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI (0x70)
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM (64)
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)
// Locals 0..15.
#define OX_BC_LOAD_FAST_MULTI (0xb0)
#define OX_BC_LOAD_FAST_MULTI_NUM (16)
#define OX_BC_STORE_FAST_MULTI (0xc0)
#define OX_BC_STORE_FAST_MULTI_NUM (16)
// POSITIVE, NEGATIVE, INVERT, NOT.
#define OX_BC_UNARY_OP_MULTI (0xd0)
#define OX_BC_UNARY_OP_MULTI_NUM (4)
// LESS (0) .. POWER (34).
#define OX_BC_BINARY_OP_MULTI (0xd7)
#define OX_BC_BINARY_OP_MULTI_NUM (35)

static_assert(OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM == OX_BC_LOAD_FAST_MULTI);
static_assert(OX_BC_BINARY_OP_MULTI + OX_BC_BINARY_OP_MULTI_NUM == 0xfa, "0xfa..0xff stay unused");
static_assert(OX_BC_FORMAT(OX_BC_LOAD_NAME) == OX_BC_FORMAT_QSTR);
static_assert(OX_BC_FORMAT(OX_BC_CALL_METHOD) == OX_BC_FORMAT_VAR_UINT);
static_assert(OX_BC_FORMAT(OX_BC_FOR_ITER) == OX_BC_FORMAT_OFFSET);
static_assert(OX_BC_FORMAT(OX_BC_BINARY_OP_MULTI) == OX_BC_FORMAT_BYTE);
static_assert(OX_BC_HAS_EXTRA_BYTE(OX_BC_MAKE_CLOSURE) && OX_BC_HAS_EXTRA_BYTE(OX_BC_MAKE_CLOSURE_DEFARGS) &&
              OX_BC_HAS_EXTRA_BYTE(OX_BC_UNWIND_JUMP) && !OX_BC_HAS_EXTRA_BYTE(OX_BC_JUMP) &&
              !OX_BC_HAS_EXTRA_BYTE(OX_BC_LOAD_CONST_SMALL_INT));
