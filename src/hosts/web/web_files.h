// Files of the web build: the score file in the browser's storage, the screen dump as a download.
#pragma once

// Test mode keeps every file in the page's memory (the Emscripten file
// system), where the test reads them, and leaves the player's storage alone.
void use_files_in_memory(bool in_memory);
