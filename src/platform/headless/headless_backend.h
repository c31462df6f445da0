// The headless back end: no window, no audio device, a free-running clock and a script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/script.h"
#include "platform/machine.h"

// A headless back end that plays `commands` (already parsed) and, when
// `audio_path` is not empty, writes the speaker to that WAV file at shutdown.
// Returns null with a message on standard error when the WAV cannot be created.
std::unique_ptr<Backend> create_headless_script_backend(std::vector<ScriptCommand> commands,
                                                        const std::string& audio_path);

// The first audio sample at or after a virtual time, at 48 kHz.
uint64_t speaker_sample_at(uint64_t units);
