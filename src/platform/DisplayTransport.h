#pragma once
// How the window's pictures reach an X server.
//
// Qt's X11 platform sends a repainted area through shared memory unless
// QT_XCB_NO_MITSHM is set. Shared memory suits large areas, but before Qt
// paints pixels it has handed over since the last wait, it must wait for the
// server to finish reading them: a round trip, and a wake-up of Qt's X event
// thread to pass the answer on. A run line that moves a pixel on most ticks
// repaints, on every move, the column it was flushed in one move before, so
// each move waits. Sent through the socket instead, a move is one request of
// a few kilobytes and no wait. Large areas (a resize, each step of a dragged
// edge) then cost a copy more on both sides.
//
// The window takes the socket unless the user has chosen: QT_XCB_NO_MITSHM
// set to anything but "0" keeps its meaning for Qt (the socket), and "0"
// asks for shared memory.

enum class XSharedMemory {
  TurnOff, // set QT_XCB_NO_MITSHM: the socket
  TurnOn,  // unset it: Qt's default, shared memory
  AsGiven, // leave the environment alone
};

// The choice for the variable's current value (nullptr: not set).
XSharedMemory ChooseXSharedMemory(const char *noMitShm);

// Applies that choice to this process's environment. Call before the
// QApplication is made; it has no effect on other platforms than X11.
void ApplyXSharedMemoryChoice();
