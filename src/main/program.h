// The whole program from its arguments: options, settings, the data folder, then start-up.
#pragma once

// Returns the exit code. argv is as main gets it.
int run_korvantis(int argc, char** argv);
