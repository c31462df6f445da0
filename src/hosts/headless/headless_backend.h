// The headless back end: no window, no audio device, a free-running clock and a script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/script.h"
#include "pc/machine.h"
#include "pc/speaker_recorder.h"

// A headless back end that plays `commands` (already parsed) and, when
// `audio_path` is not empty, writes the speaker to that WAV file at shutdown.
// Returns null with a message on standard error when the WAV cannot be created.
std::unique_ptr<Backend> create_headless_script_backend(std::vector<ScriptCommand> commands,
                                                        const std::string& audio_path);

// The headless host for a run's options (a script, a WAV to write).
std::unique_ptr<Backend> create_headless_backend(const PlatformOptions& options, int& exit_code);

// For tests: a fresh machine on a headless back end with no script, whose
// waits are bounded (set_runaway_wait_bound) from then on.
void use_headless_machine();
