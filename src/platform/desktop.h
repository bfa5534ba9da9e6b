// What the window needs of the desktop beyond Qt: the program's named mutex, the limits of a
// dropped path, the end of a session.
#pragma once

#include <cstddef>
#include <string>

namespace fw {

// Creates the named mutex the program holds for its whole life (Windows: CreateMutexW, never
// closed; whether it existed is not tested). Linux has nothing that another program would look
// for, so nothing is done there.
void CreateProgramMutex(const std::u16string& name);

// How many characters of a dropped path are used: 255 on Windows (the drop buffer of 256
// characters); 0 on Linux, where nothing is cut.
std::size_t DroppedPathLimit();

// The Qt platform for windows nobody sees (tests, benchmarks): "offscreen" on Linux; on Windows
// nullptr, as the system's own platform works there without a display (Wine's null driver).
const char* HeadlessQtPlatform();

// A descriptor that becomes readable when the program is asked to end by SIGTERM or SIGINT (a
// session that ends, `kill`, Ctrl+C in a terminal); the handlers are installed by the first
// call. -1 on Windows, where the system closes windows with messages of its own.
int QuitRequestHandle();

}  // namespace fw
