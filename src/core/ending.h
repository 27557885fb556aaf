#pragma once
// The program was asked to end (a stop signal, the main loop's end): long
// network transfers give up at once instead of holding the end up, and an
// update is not installed any more. Safe to set from a signal handler.
namespace velistra {

void request_program_end() noexcept;
bool program_ending() noexcept;

}  // namespace velistra
