// The headless back end: no window, no audio device, a free-running clock and a script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/script.h"
#include "platform/machine.h"
#include "platform/speaker_recorder.h"

// A headless back end that plays `commands` (already parsed) and, when
// `audio_path` is not empty, writes the speaker to that WAV file at shutdown.
// Returns null with a message on standard error when the WAV cannot be created.
std::unique_ptr<Backend> create_headless_script_backend(std::vector<ScriptCommand> commands,
                                                        const std::string& audio_path);
