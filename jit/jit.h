// The translation tier: straight runs of guest code that have run a few times are compiled to
// host (x86-64) code and run from there, with the interpreter (cpu/) for everything else and
// as the reference. A run of translated code ends at its control transfer, so the run loop's
// rules (interrupt requests at boundaries, native vectors, the stop) apply unchanged.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

// The cache of translated runs of one machine: host code, the records that say which guest
// bytes each run was made from, and the marks on those bytes that stores look at.
struct Translations;

// A cache for machine m, or null when this host cannot run translated code (not x86-64, no
// executable memory): the machine is then interpreted throughout, and *why_not, where given,
// says why. No page of the cache is writable and executable at once: its code is written
// through one mapping and run from another.
Translations* create_translations(Machine& m, const char** why_not = nullptr);
void destroy_translations(Translations* t);

// The same contract as execute_chain(): runs up to `steps` (at least 1) instructions and ends
// early where CS:IP reaches a native vector, after HLT, and after an instruction that set IF
// while an interrupt request waits. Runs the translation of the code at CS:IP where there is
// one, translates code that has run often enough, and interprets the rest.
// `untouched`: the caller knows that nothing outside the chains has written memory since the
// last call; otherwise every run compares its bytes again before it runs.
uint32_t run_translated(Machine& m, uint32_t steps, bool untouched = false);

// For the tests and the fuzzer: translates the run of code at CS:IP now, however often it has
// run, and runs at most one translated run of up to `steps` instructions, or one interpreted
// instruction where the code at CS:IP has no translation. Returns the instructions run.
uint32_t run_one_translation(Machine& m, uint32_t steps);

// Whether the code at CS:IP has a translated run: it has run often enough, and its bytes were
// those of the run when it was last entered. A debugger runs such code translated and steps
// through the rest.
bool has_translation(const Machine& m);

// How a translated run holds the instruction at CS:IP (with its prefixes): not at all (a run
// ends before it and the run loop interprets it), in the host code of its family, or by a call
// of the interpreter from within the run.
enum class InRun { not_held, translated, interpreted };
InRun instruction_in_run(const Machine& m);

// Whether a translated run holds the instruction at CS:IP either way: the tests and the fuzzer
// run such an instruction as a translated run as well.
bool instruction_translated(const Machine& m);

// For a clock that counts instructions, which sees a chain of run_translated() as one step:
// the instructions of the chain before the one running now, while an interpreted instruction
// of the chain or a port access of translated code runs (a native service entered from
// translated code sees the count of the last of those); 0 outside a chain.
uint32_t chain_steps_before(const Machine& m);

}  // namespace tty86
