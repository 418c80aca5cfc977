// The setup request channel and the waits that keep a windowed program's
// messages flowing while the setup program works.
#pragma once

#include "platform/semaphore.h"

#include <cstdint>
#include <functional>

// What wait_pumping_messages ended on besides the event (0) and the process (1).
inline constexpr int kTNSWaitQuit = -1;
inline constexpr int kTNSWaitFailed = -2;

// The bit of a wake mask for paint messages.
inline constexpr unsigned kTNSPaintBit = 0x20;

// Creates or opens the completion event; a failure is logged.
bool tns_open_completion_event(platform::NamedSemaphore &event);

// The master window of TARNELMASTERWINDOW, 0 when there is none.
uint32_t tns_master_window();
// The wake mask of a download wait for WaitPassMSG and the master window.
unsigned tns_wait_mask(uint32_t master_window);
// Whether a message pump is installed, that is, the program is windowed.
bool tns_windowed();
// Waits for the event (null: none) or until process_ended (empty: none) says
// so, dispatching the thread's messages of the mask's kinds in between. A
// quit message ends the wait with kTNSWaitQuit and is posted again.
int wait_pumping_messages(platform::NamedSemaphore *event,
                          const std::function<bool()> &process_ended, unsigned mask);

bool setup_request_open(bool server);
void setup_request_close();
// Whether an instance of the setup program serves the channel.
bool setup_server_running();
// 1 when the request was delivered, 0 when it could not be or the user
// cancelled, kTNSWaitQuit when a quit message ended the wait.
int setup_request_send(uint32_t window, const char *package, unsigned mask);
