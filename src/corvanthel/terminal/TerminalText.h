#pragma once
// The texts a terminal tab prints into its own terminal, and the rules for what may
// reach the emulator from the application itself.

#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::terminal {

// Text the application writes into a terminal: every control character but CR and LF
// (C0, DEL and the C1 range) removed, so that a server's words quoted in one of our lines
// cannot carry escape sequences. Invalid UTF-8 is passed through byte for byte.
std::string plainTerminalText(std::string_view text);

// A host's initial commands, one per entry: split at every line break, each trimmed of
// horizontal white space, empty pieces dropped.
std::vector<std::string> initialCommandLines(std::string_view commands);

// Horizontal white space trimmed off both ends (tab and the space separators); line
// breaks stay.
std::string trimHorizontalSpace(std::string_view text);

namespace texts {
std::string connecting(const std::string& host, int port);
// The connection that was up has dropped: said at once, with the first wait.
std::string backoff(int seconds);
// An attempt failed and the tab tries again after `seconds`: "reconnecting" for a tab
// that was connected, "not connected" for one that never was (no connection was lost).
std::string retrying(int seconds, bool wasConnected);
// The local shell could not be started, with the engine's reason.
std::string localShellFailed(const std::string& reason);
inline constexpr const char* kFailed = "Connection failed.";
// A tab that has not connected yet tries nothing by itself.
inline constexpr const char* kNeverConnected =
    "[not connected — press Return to try again, or right-click the tab → Reconnect]\r\n";
// The server ended the session (the shell exited, or the Telnet server closed).
inline constexpr const char* kSessionEnded =
    "\r\n[session ended — press Return to reconnect]\r\n";
inline constexpr const char* kReconnecting = "\r\n[reconnecting…]\r\n";
inline constexpr const char* kAlreadyInProgress = "\r\n[reconnect already in progress…]\r\n";
inline constexpr const char* kPaused =
    "\r\n[reconnect paused — will retry when the network is back, or right-click the tab → "
    "Reconnect]\r\n";
// After the paused notice: the key that brings a waiting tab back.
inline constexpr const char* kReturnReconnects = "[or press Return to reconnect]\r\n";
}  // namespace texts

}  // namespace corvanthel::terminal
