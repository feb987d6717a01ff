// Data movement, the stack and the flag instructions: PUSH SP and POP SP, stack words that
// straddle the end of the segment, LEA and LES/LDS with register operands, segment-register
// moves by the low two reg bits, LAHF/SAHF/PUSHF/POPF, ENTER and LEAVE, XLAT, ESC, HLT, and
// the reg fields that C6h, C7h and 8Fh ignore; PUSH immediate, PUSHA and POPA.
#include <gtest/gtest.h>

#include "support/instruction_case.h"

namespace tty86::testing {
namespace {

using namespace flag;

class DataMovement : public InstructionTest {};

TEST_P(DataMovement, Instruction) { run(GetParam()); }

const InstructionCase data_movement_cases[] = {
    // PUSH and POP.
    {.name = "PushSpStoresTheValueBeforeTheDecrement",
     .code = {0x54},
     .before = {.sp = 0x1000},
     .after = {.sp = 0x0FFE},
     .memory_after = {{ss(0x0FFE), {0x00, 0x10}}},
     .ip_after = 0x0101},
    {.name = "PushSpThroughFF6StoresTheValueBeforeTheDecrement",
     .code = {0xFF, 0xF4},
     .before = {.sp = 0x1000},
     .after = {.sp = 0x0FFE},
     .memory_after = {{ss(0x0FFE), {0x00, 0x10}}},
     .ip_after = 0x0102},
    {.name = "PopSpLeavesThePoppedWord",
     .code = {0x5C},
     .before = {.sp = 0x0100},
     .memory_before = {{ss(0x0100), {0x34, 0x12}}},
     .after = {.sp = 0x1234},
     .ip_after = 0x0101},
    {.name = "PopSpThrough8FLeavesThePoppedWord",
     .code = {0x8F, 0xC4},
     .before = {.sp = 0x0100},
     .memory_before = {{ss(0x0100), {0x34, 0x12}}},
     .after = {.sp = 0x1234},
     .ip_after = 0x0102},
    {.name = "PushWithSpOneStoresTheHighBytePastTheSegment",
     .code = {0x50},
     .before = {.ax = 0xABCD, .sp = 0x0001},
     .after = {.ax = 0xABCD, .sp = 0xFFFF},
     .memory_after = {{ss(0xFFFF), {0xCD, 0xAB}}},
     .ip_after = 0x0101},
    {.name = "PopWithSpFFFFhReadsPastTheSegmentAndWrapsSp",
     .code = {0x5B},
     .before = {.sp = 0xFFFF},
     .memory_before = {{ss(0xFFFF), {0x11, 0x22}}, {ss(0x0000), {0x99}}},
     .after = {.bx = 0x2211, .sp = 0x0001},
     .ip_after = 0x0101},
    {.name = "PushMemoryWithOverrideReadsThatSegmentButPushesOnSs",
     .code = {0x26, 0xFF, 0x37},  // PUSH word ES:[BX]
     .before = {.bx = 0x0010, .sp = 0x0100},
     .memory_before = {{es(0x0010), {0x34, 0x12}}, {ds(0x0010), {0x78, 0x56}}},
     .after = {.bx = 0x0010, .sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x34, 0x12}}},
     .ip_after = 0x0103},
    {.name = "PopMemoryWithOverrideWritesThatSegmentButPopsFromSs",
     .code = {0x26, 0x8F, 0x07},  // POP word ES:[BX]
     .before = {.bx = 0x0010, .sp = 0x0100},
     .memory_before = {{ss(0x0100), {0x34, 0x12}}},
     .after = {.bx = 0x0010, .sp = 0x0102},
     .memory_after = {{es(0x0010), {0x34, 0x12}}},
     .ip_after = 0x0103},
    {.name = "PopMemoryIgnoresRegFieldSeven",
     .code = {0x8F, 0x3F},  // reg field 7, r/m [BX]
     .before = {.bx = 0x0010, .sp = 0x0100},
     .memory_before = {{ss(0x0100), {0x34, 0x12}}},
     .after = {.bx = 0x0010, .sp = 0x0102},
     .memory_after = {{ds(0x0010), {0x34, 0x12}}},
     .ip_after = 0x0102},
    {.name = "PushCsPushesTheSelector",
     .code = {0x0E},
     .before = {.sp = 0x0100},
     .after = {.sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x00, 0x10}}},
     .ip_after = 0x0101},
    {.name = "PopEsLoadsTheSegment",
     .code = {0x07},
     .before = {.sp = 0x0100},
     .memory_before = {{ss(0x0100), {0x00, 0x50}}},
     .after = {.sp = 0x0102},
     .ip_after = 0x0101,
     .es_after = 0x5000},

    // PUSH immediate, PUSHA and POPA.
    {.name = "PushImm16PushesTheWord",
     .code = {0x68, 0x34, 0x12},
     .before = {.sp = 0x0100},
     .after = {.sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x34, 0x12}}},
     .ip_after = 0x0103},
    {.name = "PushImm8SignExtendsANegativeByte",
     .code = {0x6A, 0x80},
     .before = {.sp = 0x0100},
     .after = {.sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x80, 0xFF}}},
     .ip_after = 0x0102},
    {.name = "PushImm8ExtendsAPositiveByteWithZeros",
     .code = {0x6A, 0x7F},
     .before = {.sp = 0x0100},
     .memory_before = {{ss(0x00FE), {0xAA, 0xAA}}},
     .after = {.sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x7F, 0x00}}},
     .ip_after = 0x0102},
    {.name = "PushaStoresAxFirstAndTheSpOfBeforeTheInstructionInTheMiddle",
     .code = {0x60},
     .before = {.ax = 0x1111,
                .cx = 0x2222,
                .dx = 0x3333,
                .bx = 0x4444,
                .sp = 0x0100,
                .bp = 0x6666,
                .si = 0x7777,
                .di = 0x8888},
     .after = {.ax = 0x1111,
               .cx = 0x2222,
               .dx = 0x3333,
               .bx = 0x4444,
               .sp = 0x00F0,
               .bp = 0x6666,
               .si = 0x7777,
               .di = 0x8888},
     .memory_after = {{ss(0x00F0),
                       {0x88, 0x88, 0x77, 0x77, 0x66, 0x66, 0x00, 0x01,     // DI SI BP SP
                        0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11}}},  // BX DX CX AX
     .ip_after = 0x0101},
    {.name = "PushaWrapsSpThroughOffsetZeroPartWay",
     .code = {0x60},
     .before = {.ax = 0x1111, .cx = 0x2222, .dx = 0x3333, .bx = 0x4444, .sp = 0x0006},
     .after = {.ax = 0x1111, .cx = 0x2222, .dx = 0x3333, .bx = 0x4444, .sp = 0xFFF6},
     .memory_after = {{ss(0xFFF6), {0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x44, 0x44}},  // DI SI BP SP BX
                      {ss(0x0000), {0x33, 0x33, 0x22, 0x22, 0x11, 0x11}}},       // DX CX AX
     .ip_after = 0x0101},
    {.name = "PopaLoadsEveryRegisterButSkipsTheStoredSp",
     .code = {0x61},
     .before = {.sp = 0x00F0},
     .memory_before = {{ss(0x00F0),
                        {0x88, 0x88, 0x77, 0x77, 0x66, 0x66, 0x34, 0x12,     // DI SI BP (SP)
                         0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11}}},  // BX DX CX AX
     .after = {.ax = 0x1111,
               .cx = 0x2222,
               .dx = 0x3333,
               .bx = 0x4444,
               .sp = 0x0100,
               .bp = 0x6666,
               .si = 0x7777,
               .di = 0x8888},
     .ip_after = 0x0101},

    // LEA, LES, LDS, MOV with segment registers.
    {.name = "LeaWithRegisterFormGivesTheRmNumberThree",
     .code = {0x8D, 0xC3},
     .before = {.bx = 0x7777},
     .after = {.ax = 0x0003, .bx = 0x7777},
     .ip_after = 0x0102},
    {.name = "LeaWithRegisterFormGivesTheRmNumberSeven",
     .code = {0x8D, 0xC7},
     .after = {.ax = 0x0007},
     .ip_after = 0x0102},
    {.name = "LeaWithOverrideGivesTheWrappedOffsetAndReadsNothing",
     .code = {0x26, 0x8D, 0x47, 0x10},  // LEA AX, ES:[BX+10h]
     .before = {.bx = 0xFFF8},
     .after = {.ax = 0x0008, .bx = 0xFFF8},
     .ip_after = 0x0104},
    {.name = "LdsWithRegisterOperandCopiesTheRegisterAndKeepsDs",
     .code = {0xC5, 0xC3},  // LDS AX, BX
     .before = {.bx = 0x1234},
     .after = {.ax = 0x1234, .bx = 0x1234},
     .ip_after = 0x0102},
    {.name = "LesWithRegisterOperandCopiesTheRegisterAndKeepsEs",
     .code = {0xC4, 0xC3},
     .before = {.bx = 0x1234},
     .after = {.ax = 0x1234, .bx = 0x1234},
     .ip_after = 0x0102},
    {.name = "LdsLoadsOffsetAndDsFromMemory",
     .code = {0xC5, 0x37},  // LDS SI, [BX]
     .before = {.bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x78, 0x56, 0x34, 0x12}}},
     .after = {.bx = 0x0010, .si = 0x5678},
     .ip_after = 0x0102,
     .ds_after = 0x1234},
    {.name = "LesThroughBpReadsThePointerFromTheStackSegment",
     .code = {0xC4, 0x7E, 0x02},  // LES DI, [BP+2]
     .before = {.bp = 0x0020},
     .memory_before = {{ss(0x0022), {0x00, 0x01, 0x00, 0x05}}},
     .after = {.bp = 0x0020, .di = 0x0100},
     .ip_after = 0x0103,
     .es_after = 0x0500},
    {.name = "MovSregWithRegFieldFiveLoadsCs",
     .code = {0x8E, 0xE8},
     .before = {.ax = 0x2345},
     .after = {.ax = 0x2345},
     .ip_after = 0x0102,
     .cs_after = 0x2345},
    {.name = "MovSregWithRegFieldOneLoadsCs",
     .code = {0x8E, 0xC8},
     .before = {.ax = 0x2345},
     .after = {.ax = 0x2345},
     .ip_after = 0x0102,
     .cs_after = 0x2345},
    {.name = "MovSregWithRegFieldFourLoadsEs",
     .code = {0x8E, 0xE0},
     .before = {.ax = 0x2345},
     .after = {.ax = 0x2345},
     .ip_after = 0x0102,
     .es_after = 0x2345},
    {.name = "MovSregFromMemoryLoadsDs",
     .code = {0x8E, 0x1F},  // MOV DS, [BX]
     .before = {.bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x00, 0x60}}},
     .after = {.bx = 0x0010},
     .ip_after = 0x0102,
     .ds_after = 0x6000},
    {.name = "MovFromSregWithRegFieldSixStoresSs",
     .code = {0x8C, 0xF0},
     .after = {.ax = case_ss},
     .ip_after = 0x0102},
    {.name = "MovFromSregToMemoryStoresTheSelectorWord",
     .code = {0x8C, 0x47, 0x02},  // MOV [BX+2], ES
     .before = {.bx = 0x0010},
     .after = {.bx = 0x0010},
     .memory_after = {{ds(0x0012), {0x00, 0x30}}},
     .ip_after = 0x0103},

    // MOV, XCHG, XLAT.
    {.name = "MovToRegisterFromMemoryByDirectionBit",
     .code = {0x8A, 0x07},  // MOV AL, [BX]
     .before = {.ax = 0x1111, .bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x5A}}},
     .after = {.ax = 0x115A, .bx = 0x0010},
     .ip_after = 0x0102},
    {.name = "MovToMemoryFromRegisterByDirectionBit",
     .code = {0x88, 0x27},  // MOV [BX], AH
     .before = {.ax = 0xA511, .bx = 0x0010},
     .after = {.ax = 0xA511, .bx = 0x0010},
     .memory_after = {{ds(0x0010), {0xA5}}},
     .ip_after = 0x0102},
    {.name = "MovWordToMemoryAtFFFFhWritesPastTheSegment",
     .code = {0x89, 0x05},  // MOV [DI], AX
     .before = {.ax = 0xBEEF, .di = 0xFFFF},
     .after = {.ax = 0xBEEF, .di = 0xFFFF},
     .memory_after = {{ds(0xFFFF), {0xEF, 0xBE}}},
     .ip_after = 0x0102},
    {.name = "InstructionAtFFFFhTakesItsBytesPastTheSegmentAndWrapsIp",
     .code = {0x8B, 0x06, 0x34, 0x12},  // MOV AX, [1234h] at CS:FFFFh
     .ip = 0xFFFF,
     .memory_before = {{ds(0x1234), {0xCD, 0xAB}}},
     .after = {.ax = 0xABCD},
     .ip_after = 0x0003},
    {.name = "MovByteImmediateChangesOnlyThatHalf",
     .code = {0xB4, 0x0E},
     .before = {.ax = 0x1241},
     .after = {.ax = 0x0E41},
     .ip_after = 0x0102},
    {.name = "MovWordImmediateToDi",
     .code = {0xBF, 0x34, 0x12},
     .after = {.di = 0x1234},
     .ip_after = 0x0103},
    {.name = "MovImmediateIgnoresTheRegField",
     .code = {0xC7, 0x6F, 0x02, 0x34, 0x12},  // reg field 5, r/m [BX+2]
     .before = {.bx = 0x0010},
     .after = {.bx = 0x0010},
     .memory_after = {{ds(0x0012), {0x34, 0x12}}},
     .ip_after = 0x0105},
    {.name = "MovByteImmediateAfterDisplacementWithOverride",
     .code = {0x26, 0xC6, 0x87, 0x00, 0x01, 0xAB},  // MOV byte ES:[BX+100h], ABh
     .before = {.bx = 0x0010},
     .after = {.bx = 0x0010},
     .memory_after = {{es(0x0110), {0xAB}}},
     .ip_after = 0x0106},
    {.name = "MovAxFromDirectAddressUsesDs",
     .code = {0xA1, 0x10, 0x00},
     .memory_before = {{ds(0x0010), {0x34, 0x12}}, {es(0x0010), {0x78, 0x56}}},
     .after = {.ax = 0x1234},
     .ip_after = 0x0103},
    {.name = "MovAxFromDirectAddressWithEsOverrideUsesEs",
     .code = {0x26, 0xA1, 0x10, 0x00},
     .memory_before = {{ds(0x0010), {0x34, 0x12}}, {es(0x0010), {0x78, 0x56}}},
     .after = {.ax = 0x5678},
     .ip_after = 0x0104},
    {.name = "MovAlToDirectAddressWithCsOverride",
     .code = {0x2E, 0xA2, 0x00, 0x02},
     .before = {.ax = 0x1199},
     .after = {.ax = 0x1199},
     .memory_after = {{cs(0x0200), {0x99}}},
     .ip_after = 0x0104},
    {.name = "XchgExchangesWordRegisters",
     .code = {0x87, 0xD8},  // XCHG AX, BX
     .before = {.ax = 0x1111, .bx = 0x2222},
     .after = {.ax = 0x2222, .bx = 0x1111},
     .ip_after = 0x0102},
    {.name = "XchgExchangesTheHalvesOfAx",
     .code = {0x86, 0xE0},  // XCHG AL, AH
     .before = {.ax = 0x1234},
     .after = {.ax = 0x3412},
     .ip_after = 0x0102},
    {.name = "XchgExchangesByteWithMemory",
     .code = {0x86, 0x0F},  // XCHG CL, [BX]
     .before = {.cx = 0x3344, .bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x55, 0x66}}},
     .after = {.cx = 0x3355, .bx = 0x0010},
     .memory_after = {{ds(0x0010), {0x44}}},
     .ip_after = 0x0102},
    {.name = "XchgAxWithSp",
     .code = {0x94},
     .before = {.ax = 0x1234, .sp = 0x5678},
     .after = {.ax = 0x5678, .sp = 0x1234},
     .ip_after = 0x0101},
    {.name = "XlatAddsAlToBxModulo64K",
     .code = {0xD7},
     .before = {.ax = 0x7720, .bx = 0xFFF0},
     .memory_before = {{ds(0x0010), {0x5A}}, {ds(0x10010), {0x11}}},
     .after = {.ax = 0x775A, .bx = 0xFFF0},
     .ip_after = 0x0101},
    {.name = "XlatTakesAlUnsigned",
     .code = {0xD7},
     .before = {.ax = 0x0080, .bx = 0x0100},
     .memory_before = {{ds(0x0180), {0x5A}}, {ds(0x0080), {0x11}}},
     .after = {.ax = 0x005A, .bx = 0x0100},
     .ip_after = 0x0101},
    {.name = "XlatWithEsOverrideReadsEs",
     .code = {0x26, 0xD7},
     .before = {.ax = 0x0020, .bx = 0xFFF0},
     .memory_before = {{ds(0x0010), {0x5A}}, {es(0x0010), {0xA5}}},
     .after = {.ax = 0x00A5, .bx = 0xFFF0},
     .ip_after = 0x0102},

    // Flag transfer and the flag instructions.
    {.name = "LahfWithAllFlagsGivesD7hAndKeepsAl",
     .code = {0x9F},
     .before = {.ax = 0x0055},
     .flags_before = all,
     .after = {.ax = 0xD755},
     .flags_after = all,
     .ip_after = 0x0101},
    {.name = "LahfWithNoFlagsGives02h",
     .code = {0x9F},
     .before = {.ax = 0xFF55},
     .after = {.ax = 0x0255},
     .ip_after = 0x0101},
    {.name = "SahfOfZeroClearsTheLowFlagsAndKeepsTheHighOnes",
     .code = {0x9E},
     .before = {.ax = 0x00FF},
     .flags_before = all,
     .after = {.ax = 0x00FF},
     .flags_after = OF | DF | IF | TF,
     .ip_after = 0x0101},
    {.name = "SahfOfFFhSetsTheFiveFlagsOnly",
     .code = {0x9E},
     .before = {.ax = 0xFF00},
     .after = {.ax = 0xFF00},
     .flags_after = SF | ZF | AF | PF | CF,
     .ip_after = 0x0101},
    {.name = "PushfWithNoFlagsPushesF002h",
     .code = {0x9C},
     .before = {.sp = 0x0100},
     .after = {.sp = 0x00FE},
     .memory_after = {{ss(0x00FE), {0x02, 0xF0}}},
     .ip_after = 0x0101},
    {.name = "PushfWithAllFlagsPushesFFD7h",
     .code = {0x9C},
     .before = {.sp = 0x0100},
     .flags_before = all,
     .after = {.sp = 0x00FE},
     .flags_after = all,
     .memory_after = {{ss(0x00FE), {0xD7, 0xFF}}},
     .ip_after = 0x0101},
    {.name = "PopfOf0AD5hSetsSevenFlagsAndClearsTfAndDf",
     .code = {0x9D},
     .before = {.sp = 0x0100},
     .flags_before = TF | DF,
     .memory_before = {{ss(0x0100), {0xD5, 0x0A}}},
     .after = {.sp = 0x0102},
     .flags_after = CF | PF | AF | ZF | SF | IF | OF,
     .ip_after = 0x0101},
    {.name = "PopfOfFFFFhSetsAllNineFlags",
     .code = {0x9D},
     .before = {.sp = 0x0100},
     .memory_before = {{ss(0x0100), {0xFF, 0xFF}}},
     .after = {.sp = 0x0102},
     .flags_after = all,
     .ip_after = 0x0101},
    {.name = "CmcComplementsCarryOnly",
     .code = {0xF5},
     .flags_before = ZF,
     .flags_after = ZF | CF,
     .ip_after = 0x0101},
    {.name = "StdSetsDirection", .code = {0xFD}, .flags_after = DF, .ip_after = 0x0101},
    {.name = "CliClearsInterruptFlag",
     .code = {0xFA},
     .flags_before = IF | CF,
     .flags_after = CF,
     .ip_after = 0x0101},

    // ENTER and LEAVE.
    {.name = "EnterLevelZeroPushesBpAndReservesTheFrame",
     .code = {0xC8, 0x10, 0x00, 0x00},
     .before = {.sp = 0x1000, .bp = 0x2000},
     .after = {.sp = 0x0FEE, .bp = 0x0FFE},
     .memory_after = {{ss(0x0FFE), {0x00, 0x20}}},
     .ip_after = 0x0104},
    {.name = "EnterLevelOnePushesTheNewFramePointer",
     .code = {0xC8, 0x04, 0x00, 0x01},
     .before = {.sp = 0x1000, .bp = 0x2000},
     .after = {.sp = 0x0FF8, .bp = 0x0FFE},
     .memory_after = {{ss(0x0FFC), {0xFE, 0x0F, 0x00, 0x20}}},
     .ip_after = 0x0104},
    {.name = "EnterLevelThreeCopiesTwoDisplayWordsThenPushesTheFrame",
     .code = {0xC8, 0x10, 0x00, 0x03},
     .before = {.sp = 0x1000, .bp = 0x2000},
     .memory_before = {{ss(0x1FFC), {0x22, 0x22, 0x11, 0x11}}},
     .after = {.sp = 0x0FE8, .bp = 0x0FFE},
     .memory_after = {{ss(0x0FF8), {0xFE, 0x0F, 0x22, 0x22, 0x11, 0x11, 0x00, 0x20}}},
     .ip_after = 0x0104},
    {.name = "EnterSizeWrapsSp",
     .code = {0xC8, 0x00, 0x20, 0x00},
     .before = {.sp = 0x1000, .bp = 0x2000},
     .after = {.sp = 0xEFFE, .bp = 0x0FFE},
     .memory_after = {{ss(0x0FFE), {0x00, 0x20}}},
     .ip_after = 0x0104},
    {.name = "LeaveRestoresSpFromBpThenPopsBp",
     .code = {0xC9},
     .before = {.sp = 0x0F00, .bp = 0x0FF0},
     .memory_before = {{ss(0x0FF0), {0x22, 0x11}}},
     .after = {.sp = 0x0FF2, .bp = 0x1122},
     .ip_after = 0x0101},

    // Instructions that only advance ip.
    {.name = "EscWithRegisterOperandIsTwoBytes",
     .code = {0xD9, 0xC0},
     .flags_before = CF,
     .flags_after = CF,
     .ip_after = 0x0102},
    {.name = "EscWithByteDisplacementIsThreeBytes", .code = {0xD9, 0x46, 0xFC}, .ip_after = 0x0103},
    {.name = "EscWithWordDisplacementIsFourBytes",
     .code = {0xDD, 0x86, 0x34, 0x12},
     .ip_after = 0x0104},
    {.name = "EscWithDirectAddressIsFourBytes",
     .code = {0xD9, 0x06, 0x34, 0x12},
     .ip_after = 0x0104},
    {.name = "HltOnlyAdvancesIp",
     .code = {0xF4},
     .flags_before = IF,
     .flags_after = IF,
     .ip_after = 0x0101},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataMovement, ::testing::ValuesIn(data_movement_cases), case_name);

using Frames = MachineTest;

// The level byte is used whole: an 80186 would take 33 modulo 32 and copy nothing.
TEST_F(Frames, EnterLevel33CopiesThirtyTwoDisplayWords) {
  m.regs[SP] = 0x1000;
  m.regs[BP] = 0x2000;
  for (unsigned i = 1; i <= 32; ++i) put_word(0x2000 - 2 * i, static_cast<uint16_t>(0xA000 + i));
  code({0xC8, 0x08, 0x00, 33});
  step();
  EXPECT_EQ(word_at(0x0FFE), 0x2000);  // the old BP
  for (unsigned i = 1; i <= 32; ++i)
    EXPECT_EQ(word_at(0x0FFE - 2 * i), 0xA000 + i) << "display word " << i;
  EXPECT_EQ(word_at(0x0FFE - 66), 0x0FFE);  // the frame pointer
  EXPECT_EQ(m.regs[BP], 0x0FFE);
  EXPECT_EQ(m.regs[SP], 0x0FFE - 66 - 8);
}

TEST_F(Frames, EnterThenLeaveRestoresSpAndBp) {
  m.regs[SP] = 0x1000;
  m.regs[BP] = 0x2000;
  code({0xC8, 0x20, 0x00, 0x02, 0xC9});
  step();
  step();
  EXPECT_EQ(m.regs[SP], 0x1000);
  EXPECT_EQ(m.regs[BP], 0x2000);
  EXPECT_EQ(m.ip, 0x7C05);
}

TEST_F(Frames, PopSsChangesTheStackForTheNextInstruction) {
  load_segment(m, SS, 0x4000);
  m.regs[SP] = 0x0100;
  put_word(ss(0x0100), 0x5000);
  m.regs[AX] = 0x1234;
  code({0x17, 0x50});  // POP SS, PUSH AX
  step();
  EXPECT_EQ(m.seg[SS].selector, 0x5000);
  EXPECT_EQ(m.seg[SS].base, m.mem + 0x50000);
  step();
  EXPECT_EQ(m.regs[SP], 0x0100);
  EXPECT_EQ(word_at(0x50100), 0x1234);
}

TEST_F(Frames, PushaThenPopaAroundARoutineRestoresEveryRegister) {
  const uint16_t values[8] = {0x1111, 0x2222, 0x3333, 0x4444, 0x0200, 0x6666, 0x7777, 0x8888};
  for (unsigned r = 0; r < 8; ++r) m.regs[r] = values[r];
  // PUSHA; MOV AX, 0; MOV BP, 0; XOR SI, SI; POPA
  code({0x60, 0xB8, 0x00, 0x00, 0xBD, 0x00, 0x00, 0x31, 0xF6, 0x61});
  for (int i = 0; i < 5; ++i) step();
  for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(m.regs[r], values[r]) << "register " << r;
  EXPECT_EQ(m.ip, 0x7C0A);
}

TEST_F(Frames, HltIsFollowedByTheNextInstructionAtTheNextStep) {
  code({0xF4, 0x40});  // HLT, INC AX
  step();
  step();
  EXPECT_EQ(m.regs[AX], 1);
  EXPECT_EQ(m.ip, 0x7C02);
}

}  // namespace
}  // namespace tty86::testing
