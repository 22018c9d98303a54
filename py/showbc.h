// The readable listing of compiled code: the prelude fields, the decoded line table and every
// instruction with its operands and jump targets, for a raw code and all its children.
#pragma once

#include "py/emitglue.h"
#include "py/oxprint.h"

// Names and constants are shown through cm's tables when cm is given, else by index.
void ox_bytecode_print(const ox_print_t *print, const ox_raw_code_t *rc, const ox_module_constants_t *cm);

// The name of an opcode (the group name for the multi opcodes), or null for an unused value.
const char *ox_bytecode_opcode_name(unsigned int op);
