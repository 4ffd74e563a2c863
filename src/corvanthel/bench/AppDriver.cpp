/*
 * Prepares a home folder with a filled vault and settings, starts the application on it under a
 * test X server, and drives it with simulated keys and clicks. The vault and the settings are
 * written before RunningApp starts the program; unlock() then comes before any work with hosts or
 * tabs. Timing rests on the program's log: a reader thread stamps the lines it knows and files
 * them by kind, and the next... methods hand those times out one by one, under the mutex both
 * sides share.
 */
#include "corvanthel/bench/AppDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ssh-engine/HostKeyVerifier.h"
#include "base/Base64.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::bench {

namespace fs = std::filesystem;

namespace {

// What the terminal log category writes when a tab's view first shows session output.
constexpr const char* kFirstOutputLine = "corvanthel.terminal: first session output in the view";
// What the editor log category writes when an editor first paints a text it was given.
constexpr const char* kTextShownLine = "corvanthel.editor: text shown in the view";
// A separate line from the one above, so the first paint and the completed text can be timed
// apart.
constexpr const char* kTextCompleteLine = "corvanthel.editor: text complete in the view";
// What the queue log category writes when a file-manager tab's queue has run dry.
constexpr const char* kQueueDryLine = "corvanthel.queue: the queue ran dry";

// The sidebar's host row in a window of the size the program opens with (1100x700): the
// search field, the "Vaults" header, the vault's row, then its host.
constexpr int kHostRowX = 100;
// Window coordinates, not screen ones: pressHostRow() moves the pointer relative to the window, so
// a change to the sidebar's layout or the opening size needs new values here.
constexpr int kHostRowY = 174;

// Throws when the file cannot be opened; an empty file gives an empty string.
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fixed instant, not the clock: records made in different runs carry the same times, and created
// and updated times are equal.
std::string now() { return "2026-01-01T00:00:00.000Z"; }

// A trusted key for the server, from its "TYPE BASE64 COMMENT" public key file.
vault_store::KnownHostRecord knownHost(const fs::path& publicKeyFile, int port,
                                      const std::string& id) {
  // Reading stops at white space, so the type and the encoded key are taken and the trailing
  // comment is left unread.
  std::istringstream line(fileText(publicKeyFile));
  std::string type, encoded;
  line >> type >> encoded;
  const auto blob = base::base64Decode(encoded);
  if (type.empty() || !blob) throw std::runtime_error("unreadable " + publicKeyFile.string());
  vault_store::KnownHostRecord record{};
  record.id = id;
  // Address and port repeat those addSshHost() gives the host record, so both name the same
  // server.
  record.hostname = "127.0.0.1";
  record.port = port;
  record.keyType = type;
  // The fingerprint is taken over the decoded key bytes, not over their Base64 text.
  record.fingerprint = ssh_engine::sha256Fingerprint(*blob);
  record.publicKey = base::base64Encode(*blob);
  record.firstSeen = now();
  return record;
}

}  // namespace

std::string appPath() { return CORVANTHEL_APP_PATH; }

fs::path supportFolder(const fs::path& home) { return home / "data" / "Corvanthel"; }

// Locks the vault with kPassword, the same constant RunningApp::unlock() types later, so the two
// must stay in step.
std::shared_ptr<vault_store::VaultDatabase> makeVault(const fs::path& home) {
  auto created = vault_store::VaultAccount::create(kPassword, supportFolder(home), 65536, false);
  if (!created) {
    throw std::runtime_error("could not create the vault: " + created.error().message());
  }
  return created.value();
}

// Expects a vault without these records, as the ids are fixed. They form a chain: host H1 points
// to vault V1 and identity I1, and I1 points to key K1.
void addSshHost(vault_store::VaultDatabase& db, const benchsupport::Peer& server,
                const std::string& initialCommands) {
  const int port = std::stoi(server.value("port"));
  vault_store::VaultRecord vault{"V1", "Bench", vault_core::VaultColor::purple, 0, now(), now()};
  vault_store::KeyRecord key{};
  key.id = "K1";
  key.name = "bench key";
  key.type = vault_core::KeyType::ed25519;
  key.privatePem = fileText(server.dir() / "client_key");
  key.publicLine = fileText(server.dir() / "client_key.pub");
  key.passphrasePolicy = vault_core::PassphrasePolicy::none;
  key.createdAt = key.updatedAt = now();
  vault_store::IdentityRecord identity{};
  identity.id = "I1";
  identity.label = "bench login";
  identity.username = server.value("user");
  identity.authMethod = vault_core::AuthMethod::key;
  identity.keyId = "K1";
  identity.createdAt = identity.updatedAt = now();
  vault_store::HostRecord host{};
  host.id = "H1";
  host.vaultId = "V1";
  host.label = "bench";
  host.connType = vault_core::ConnType::ssh;
  host.address = "127.0.0.1";
  host.port = port;
  host.identityId = "I1";
  host.initialCommands = initialCommands;
  host.config = "{}";
  host.createdAt = host.updatedAt = now();
  // Records go in after those they refer to, the host last. The first insert that fails skips the
  // rest.
  const bool filled = db.repository<vault_store::VaultRecord>().insert(vault) &&
                      db.repository<vault_store::KeyRecord>().insert(key) &&
                      db.repository<vault_store::IdentityRecord>().insert(identity) &&
                      db.repository<vault_store::HostRecord>().insert(host);
  if (!filled) throw std::runtime_error("could not fill the vault");
  const auto knownHosts = db.knownHosts();
  // Both of the server's host keys are stored, under different ids, so whichever of the two it
  // presents is already known.
  if (!knownHosts.save(knownHost(server.dir() / "host_key.pub", port, "KH1")) ||
      !knownHosts.save(knownHost(server.dir() / "host_key_ecdsa.pub", port, "KH2"))) {
    throw std::runtime_error("could not store the server's host keys");
  }
}

// Replaces any settings file already in this home.
void useTerminalPrefs(const fs::path& home, const TerminalPrefs& prefs) {
  const fs::path folder = home / "config" / "Corvanthel";
  fs::create_directories(folder);
  std::ofstream ini(folder / "Corvanthel.ini");
  ini << "[General]\nterminalFontName=" << prefs.font << "\nterminalFontSize=" << prefs.points
      << "\n";
  // Without a value the key is left out of the file altogether, rather than written as zero.
  if (prefs.scrollbackLines) ini << "terminalScrollback=" << *prefs.scrollbackLines << "\n";
  if (!ini) throw std::runtime_error("could not write the application's settings");
}

void useTerminalFont(const fs::path& home) { useTerminalPrefs(home, {}); }

// Runs the system's ssh against the same server, cut off from the user's own configuration. Here
// -tt forces a terminal even when standard input is not one, BatchMode keeps ssh from stopping at
// a prompt, and host keys are checked against the server's own list only.
std::vector<std::string> sshCommand(const benchsupport::Peer& server) {
  return {"ssh", "-tt", "-F", "/dev/null", "-i", (server.dir() / "client_key").string(), "-p",
          server.value("port"), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
          "UserKnownHostsFile=" + (server.dir() / "known_hosts").string(), "-o",
          "GlobalKnownHostsFile=/dev/null",
          // The key exchange our SSH library makes; left alone, OpenSSH would pick its
          // post-quantum hybrid, which is other (and slower) work.
          "-o", "KexAlgorithms=curve25519-sha256", "-o", "LogLevel=ERROR",
          server.value("user") + "@127.0.0.1"};
}

RunningApp::RunningApp(const fs::path& home, const corvanthel::bench::XServer& x,
                       corvanthel::bench::SessionBus& bus,
                       const std::vector<std::string>& extraEnvironment)
    : x_(x), support_(supportFolder(home)) {
  // Qt writes to a journal instead of standard error when no terminal is attached,
  // unless told otherwise.
  std::vector<std::string> extra{
      "QT_LOGGING_RULES=corvanthel.terminal.debug=true;"
      "corvanthel.editor.debug=true;"
      "corvanthel.queue.debug=true",
      "QT_FORCE_STDERR_LOGGING=1"};
  extra.insert(extra.end(), extraEnvironment.begin(), extraEnvironment.end());
  env_ = std::make_unique<corvanthel::bench::Environment>(home, x, bus, extra);
  int fds[2];
  // Close-on-exec keeps the pipe's ends from leaking into other programs this process starts.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  readFd_ = fds[0];
  // A constructor that throws gets no destructor call, so both ends are closed by hand here.
  try {
    program_ = std::make_unique<corvanthel::bench::Program>(std::vector<std::string>{appPath()},
                                                            *env_, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // The program has its own copy of the write end. Were this one kept open, the reader would never
  // see the end of the output after the program is gone.
  close(fds[1]);
  reader_ = std::thread([this] { readLines(readFd_); });
}

// The order matters: the program goes first, then the reader is told to stop and joined, and only
// then is the descriptor closed, since the reader polls it until it returns.
RunningApp::~RunningApp() {
  program_.reset();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_.join();
  close(readFd_);
}

void RunningApp::readLines(int fd) {
  std::string pending;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{fd, POLLIN, 0};
    // The 50 ms limit lets the loop look at stopping_ again even while the program writes nothing.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Taken right after the read, so splitting lines and waiting for the lock add nothing to it.
    // Lines that arrive in one read share one time.
    const auto when = Clock::now();
    if (n <= 0) return;
    pending.append(buf, static_cast<std::size_t>(n));
    // A read may end in the middle of a line; the rest stays in pending. If "corvanthel.queue: the
    // qu" comes first and "eue ran dry" with its newline later, the line counts once, with the
    // second read's time.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // rfind from position 0 matches only at the start of the line, so a text quoted further
      // along does not count.
      Arrivals* arrivals = line.rfind(kFirstOutputLine, 0) == 0    ? &firstOutputs_
                           : line.rfind(kQueueDryLine, 0) == 0     ? &queueDry_
                           : line.rfind(kTextShownLine, 0) == 0    ? &textsShown_
                           : line.rfind(kTextCompleteLine, 0) == 0 ? &textsComplete_
                                                                   : nullptr;
      if (!arrivals) continue;
      std::lock_guard lock(mutex_);
      arrivals->times.push_back(when);
      arrived_.notify_all();
    }
  }
}

// Looked up at the first call and kept, so later clicks and keys do not pay for the search again.
const std::string& RunningApp::window() {
  if (window_.empty()) window_ = corvanthel::bench::visibleWindowOf("Corvanthel", pid(), x_);
  return window_;
}

void RunningApp::unlock() {
  const std::string& win = window();
  // The window takes keyboard focus once it is mapped; typing earlier loses keys.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  corvanthel::bench::xdotool(x_, "windowfocus --sync " + win);
  corvanthel::bench::xdotool(x_, "type --delay 20 '" + std::string(kPassword) + "'");
  corvanthel::bench::xdotool(x_, "key Return");
  // Return only submits the password; opening the vault goes on after the key press, so its result
  // is polled for.
  if (!corvanthel::bench::waitFor([&] { return holdsUnlockedVault(pid(), support_); },
                                  std::chrono::seconds(60))) {
    throw std::runtime_error("Corvanthel did not unlock (window \"" +
                             corvanthel::bench::windowName(x_, win) + "\")");
  }
}

// The first half of a double click on the host; activateHost() is the second.
void RunningApp::pressHostRow() {
  corvanthel::bench::xdotool(x_, "mousemove --window " + window() + " " +
                                     std::to_string(kHostRowX) + " " + std::to_string(kHostRowY) +
                                     " click 1");
}

// Clicks where the pointer already is, so it must follow pressHostRow() at once, with no pointer
// movement between them.
void RunningApp::activateHost() { corvanthel::bench::xdotool(x_, "click 1"); }

void RunningApp::openLocalTerminal() {
  corvanthel::bench::xdotool(x_, "windowfocus --sync " + window() + " key ctrl+shift+t");
}

// Sends the shortcut of the File menu's Close Tab, which is enabled only while the vault is open
// and a tab is shown.
void RunningApp::closeTab() {
  corvanthel::bench::xdotool(x_, "windowfocus --sync " + window() + " key ctrl+shift+w");
}

WindowSize RunningApp::windowSize() {
  // xdotool's --shell form: one NAME=value line each (WINDOW, X, Y, WIDTH, HEIGHT, SCREEN).
  std::istringstream lines(corvanthel::bench::xdotool(x_, "getwindowgeometry --shell " + window()));
  WindowSize size;
  for (std::string line; std::getline(lines, line);) {
    // The number starts after the six characters of the name: "WIDTH=1100" gives 1100.
    if (line.rfind("WIDTH=", 0) == 0) size.width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) size.height = std::stoi(line.substr(7));
  }
  if (size.width <= 0 || size.height <= 0)
    throw std::runtime_error("no size for Corvanthel's window");
  return size;
}

// With --sync the call returns only after the window has been resized.
void RunningApp::resizeWindow(const WindowSize& size) {
  corvanthel::bench::xdotool(x_, "windowsize --sync " + window() + " " +
                                     std::to_string(size.width) + " " +
                                     std::to_string(size.height));
}

// Each arrival is handed out once, oldest first, with the time its line was read, not the time of
// this call. If three lines came in before the first call, three calls return at once and a fourth
// waits for a new line.
Clock::time_point RunningApp::next(Arrivals& arrivals, Clock::duration limit,
                                   const std::string& missing) {
  std::unique_lock lock(mutex_);
  // The condition is checked before waiting, so a line that came early is not missed.
  if (!arrived_.wait_for(lock, limit, [&] { return arrivals.times.size() > arrivals.taken; }))
    throw std::runtime_error(missing);
  return arrivals.times[arrivals.taken++];
}

Clock::time_point RunningApp::nextFirstOutput(Clock::duration limit) {
  return next(firstOutputs_, limit,
              "no terminal of Corvanthel showed session output (did the double click on the "
              "host row open a tab?)");
}

Clock::time_point RunningApp::nextQueueDry(Clock::duration limit) {
  return next(queueDry_, limit, "no file-manager tab of Corvanthel ended a copy in time");
}

Clock::time_point RunningApp::nextTextShown(Clock::duration limit) {
  return next(textsShown_, limit, "no editor of Corvanthel showed a text");
}

Clock::time_point RunningApp::nextTextComplete(Clock::duration limit) {
  return next(textsComplete_, limit, "no editor of Corvanthel finished filling in a text");
}

void RunningApp::xdotool(const std::string& arguments) const {
  corvanthel::bench::xdotool(x_, arguments);
}

// Wants two signs together: the database file open in the process, and a backup in the vault's
// folder, which the program writes once the vault is unlocked.
bool holdsUnlockedVault(pid_t pid, const fs::path& support) {
  // Links in /proc show resolved paths, so this one is resolved too; the weak form also works
  // before the file exists.
  const fs::path database = fs::weakly_canonical(support / "vault.db");
  bool open = false;
  std::error_code ec;
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  fs::directory_iterator listing(descriptors, ec);
  // The application is not dumpable, so its descriptors show to root alone: any other
  // user goes by the backup alone.
  open = ec == std::errc::permission_denied;
  // A refused or vanished folder gives an empty loop, which leaves the answer above as it was. A
  // descriptor closed during the listing is passed over.
  for (const auto& fd : fs::directory_iterator(descriptors, ec)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == database) open = true;
  }
  if (!open) return false;
  // Until the backup folder exists this loop is empty and the answer is false, so a caller can
  // keep polling.
  for (const auto& entry : fs::directory_iterator(support / "backups", ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".corvanthel") return true;
  }
  return false;
}

}  // namespace corvanthel::bench
