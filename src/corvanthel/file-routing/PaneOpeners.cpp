/*
 * Turns a saved host into a live pane: a provider that serves its files and a session that ends
 * the connection, or a failure kind with the console line that explains it. An opener looks up the
 * host's identity, makes a login from it and refuses what cannot work before "Connecting to" is
 * logged; then it connects and logs the outcome as its last line. The SFTP and S3 openers hold a
 * cut in the context's Interrupt around their blocking calls, and release it before looking at the
 * result. Certificate and host-key questions go through the context's prompt, and the pins through
 * its database and lock gate.
 */
#include "corvanthel/file-routing/PaneOpeners.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "corvanthel/file-routing/FtpsTrust.h"
#include "corvanthel/host-routing/JumpChain.h"
#include "corvanthel/host-routing/VaultKnownHosts.h"
#include "ftp-engine/FTPConnector.h"
#include "ssh-engine/SSHSession.h"
#include "vault-core/RemoteConfig.h"
#include "vault-core/S3SecretCodec.h"
#include "file-transfer/FTPProvider.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/S3Provider.h"
#include "s3-engine/S3Client.h"
#include "s3-engine/S3ProfileResolver.h"

namespace corvanthel::file_routing {

using vault_store::HostRecord;
using vault_store::IdentityRecord;

// The flag is tested under the same mutex that cancel() sets it under. So either cancel() finds
// the stored cut or this call finds the flag; a cut cannot slip between the two and be lost.
void Interrupt::hold(std::function<void()> cut) {
  std::unique_lock lock(mutex_);
  if (cancelled_) {
    // The lock is dropped first because a cut may block while it closes a connection, and the
    // mutex is not recursive: a cut that reached release() or cancel() would deadlock.
    lock.unlock();
    cut();
    return;
  }
  cut_ = std::move(cut);
}

// Dropping the cut also drops the connection it captured. A later cancel() then gets an empty
// function, and the cancelled flag stays as it was.
void Interrupt::release() {
  std::lock_guard lock(mutex_);
  cut_ = nullptr;
}

// The cut is moved out, so it is handed over once: a second call, or one with nothing held,
// returns an empty function. The caller has to test for that, since calling an empty std::function
// throws.
std::function<void()> Interrupt::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  return std::exchange(cut_, nullptr);
}

namespace {

// A plain pointer, so joining it to a string literal with + does not compile. That is why the
// messages below wrap one of the two in std::string.
constexpr const char* kFailed = kConnectFailedLead;

std::string quoted(const std::string& text) { return "\u201c" + text + "\u201d"; }

// The same text goes to the console and into the result, and it must be logged before it is moved
// away.
PaneConnectResult failure(const OpenerContext& context, PaneConnectFailure kind, std::string line) {
  context.log(line);
  return PaneConnectError{kind, std::move(line)};
}

// The label and host id are copied out of the context because it holds its host by reference,
// while the connection lives on after the opener returns.
PaneConnectResult success(const OpenerContext& context,
                          std::shared_ptr<file_transfer::FileProvider> provider,
                          std::shared_ptr<file_transfer::RemoteSession> session) {
  context.log("Connected to " + context.host.label);
  return PaneConnection{std::move(provider), std::move(session), context.host.label,
                        context.host.id};
}

void logConnecting(const OpenerContext& context) {
  context.log("Connecting to " + context.host.label + "\u2026");
}

// Null means either that the host names no identity or that the named one is not in the list, so
// callers treat both alike. The pointer leads into the context's own list and is valid as long as
// that list is unchanged.
const IdentityRecord* identityOf(const OpenerContext& context) {
  const auto& wanted = context.host.identityId;
  if (!wanted) return nullptr;
  const auto& all = context.lists.identities;
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& i) { return i.id == *wanted; });
  return it == all.end() ? nullptr : &*it;
}

// As with identityOf, a key id that matches no record gives the same null as no key id at all.
const vault_store::KeyRecord* keyOf(const OpenerContext& context, const IdentityRecord& identity) {
  if (!identity.keyId) return nullptr;
  const auto& all = context.lists.keys;
  auto it =
      std::find_if(all.begin(), all.end(), [&](const auto& k) { return k.id == *identity.keyId; });
  return it == all.end() ? nullptr : &*it;
}

std::string originOf(const IdentityRecord& identity, const HostRecord& host) {
  return identity.username + "@" + host.address + ":" + std::to_string(host.port);
}

// ---- SFTP

using SSHLogin = std::variant<ssh_engine::SSHAuth, std::string>;  // or the failure line

// A null identity is answered before the switch dereferences it. openSFTPPane relies on this: when
// the variant holds an SSHAuth, the identity is known to exist.
SSHLogin sshLogin(const OpenerContext& context, const IdentityRecord* identity) {
  const std::string label = quoted(context.host.label);
  if (identity == nullptr || identity->authMethod == vault_core::AuthMethod::prompt)
    return kFailed + label +
           " uses ask-each-time login. Assign a saved identity (key or password) to connect a "
           "remote SFTP pane.";
  switch (identity->authMethod) {
    case vault_core::AuthMethod::password:
      // An empty stored password counts as none, so no login is tried with it.
      if (!identity->password || identity->password->empty())
        return kFailed + std::string("Identity ") + quoted(identity->label) +
               " has no stored password.";
      return ssh_engine::PasswordAuth{*identity->password};
    case vault_core::AuthMethod::key: {
      const vault_store::KeyRecord* key = keyOf(context, *identity);
      if (key == nullptr)
        return kFailed + std::string("Identity ") + quoted(identity->label) +
               " has no key assigned.";
      // The loader turns the stored key record into a usable login. Its empty result carries no
      // reason, so the line offers the one remedy that covers an encrypted key too.
      auto auth = context.loadKey(*key);
      if (!auth)
        return kFailed + std::string("Couldn\u2019t load key for ") + quoted(identity->label) +
               ". Re-import it (with its passphrase if encrypted).";
      return std::move(*auth);
    }
    // The prompt method has already returned above; the S3 and OAuth methods end here because an
    // SSH server can't be logged in to with them. They share the line after the switch.
    case vault_core::AuthMethod::prompt:
    case vault_core::AuthMethod::s3Key:
    case vault_core::AuthMethod::oauth:
      break;
  }
  return kFailed + label +
         " uses ask-each-time login. Assign a saved identity to connect a remote SFTP pane.";
}

// A host key that was refused has a kind of its own, but a failing known-host store arrives as a
// protocol error and is told apart by its text alone. If the engine's wording changes, this prefix
// must change with it, or the failure is reported as a plain connection error.
PaneConnectFailure sshFailureKind(const ssh_engine::SSHEngineError& error) {
  using Kind = ssh_engine::SSHEngineErrorKind;
  if (error.kind == Kind::hostKeyRejected) return PaneConnectFailure::untrusted;
  if (error.kind == Kind::protocolError && error.text.starts_with("the known-host store failed"))
    return PaneConnectFailure::trustStore;
  return PaneConnectFailure::connection;
}

// The pane's hold on its SSH connection.
class SSHPaneSession final : public file_transfer::RemoteSession {
 public:
  // Owns a share of the session, while the provider's command runner has just a weak reference.
  // Letting go of this object thus lets the session go.
  explicit SSHPaneSession(std::shared_ptr<ssh_engine::SSHSession> session)
      : session_(std::move(session)) {}
  void disconnect() override { session_->disconnect(); }

 private:
  std::shared_ptr<ssh_engine::SSHSession> session_;
};

// Captures the session weakly so that a provider still in use does not keep a finished connection
// alive. Once the session is gone, a command answers "not connected" instead of touching it.
file_transfer::CommandRunner commandRunner(std::weak_ptr<ssh_engine::SSHSession> weak) {
  return [weak](const std::string& command) -> file_transfer::ProviderResult<std::string> {
    // The locked pointer keeps the session in existence until the command has ended, even if the
    // pane drops its own share meanwhile.
    auto session = weak.lock();
    if (!session)
      return file_transfer::providerFailure(file_transfer::FileProviderError::notConnected());
    auto ran = session->exec(command, 30);
    if (!ran)
      return file_transfer::providerFailure(
          file_transfer::FileProviderError::message(ran.error().message()));
    // Standard output is copied byte for byte, with no decoding, so file names in other encodings
    // pass through unchanged.
    return std::string(ran->stdoutBytes.begin(), ran->stdoutBytes.end());
  };
}

}  // namespace

// Login, port and jump chain are settled in that order before anything is sent, so a host with
// several problems reports the login first. Each of these failures leaves a single console line.
PaneConnectResult openSFTPPane(const OpenerContext& context) {
  const HostRecord& host = context.host;
  const IdentityRecord* identity = identityOf(context);
  auto login = sshLogin(context, identity);
  if (auto* refused = std::get_if<std::string>(&login))
    return failure(context, PaneConnectFailure::login, *refused);
  if (auto problem = host_routing::portProblem(host))
    return failure(context, PaneConnectFailure::route, kFailed + problem->message);

  host_routing::RoutingServices services;
  services.loadKey = context.loadKey;
  // The lambda refers to the context rather than copying it, so it can be called as long as the
  // context exists.
  services.makeVerifier = [&context] {
    return host_routing::makeVaultVerifier(context.database, context.lockGate, context.prompt);
  };
  const host_routing::VaultLists lists{context.lists.hosts, context.lists.identities,
                                       context.lists.keys};
  // The jump hosts are looked up in the same lists as the host itself. A chain that can't be built
  // is a route failure, told before the "Connecting to" line.
  auto chain = host_routing::resolveHostChain(host, lists, services);
  if (auto* broken = std::get_if<host_routing::CannotConnect>(&chain))
    return failure(context, PaneConnectFailure::route, kFailed + broken->message);

  logConnecting(context);
  // The identity is dereferenced without a test because sshLogin has refused a null one. The login
  // is moved out of its variant here and is not read again.
  ssh_engine::ConnectionSpec spec{host.address,
                                 static_cast<int>(host.port),
                                 identity->username,
                                 std::move(std::get<ssh_engine::SSHAuth>(login)),
                                 80,
                                 24};
  // The host's own verifier is made here, while the services given to the chain resolver let it
  // make others. The console log goes along, so the chain can add lines between "Connecting to"
  // and the result.
  auto session = host_routing::makeSessionChain(
      std::move(spec), services.makeVerifier(),
      std::get<std::shared_ptr<const host_routing::JumpSpec>>(chain), context.log);
  // Must come before connect(), which blocks. The cut shares ownership of the session, so it can
  // still be run after this function has returned. If the attempt was already cancelled, the
  // session is closed right here.
  context.interrupt.hold([session] { session->close(); });
  // Connecting and opening SFTP are folded into one result so that both ways of failing pass the
  // same release and cleanup below.
  auto opened =
      [&]() -> base::Result<std::shared_ptr<ssh_engine::SFTPClient>, ssh_engine::SSHEngineError> {
    if (auto connected = session->connect(); !connected) return base::fail(connected.error());
    return session->openSFTP();
  }();
  context.interrupt.release();
  if (!opened) {
    // A session that reached the server but could not serve files is not left open.
    session->disconnect();
    return failure(context, sshFailureKind(opened.error()), kFailed + opened.error().message());
  }
  // The SFTP client moves into the provider. The runner receives a weak reference, which leaves
  // the pane session made below as the lasting owner on this side.
  auto provider = std::make_shared<file_transfer::RemoteSFTPProvider>(
      std::move(*opened), host.label, originOf(*identity, host), commandRunner(session));
  return success(context, std::move(provider), std::make_shared<SSHPaneSession>(session));
}

// ---- FTP

namespace {

// The host's decoded config decides; without one, the connection type does, giving explicit TLS
// for ftps and none for ftp.
ftp_engine::FTPSecurity ftpSecurity(const HostRecord& host) {
  const bool ftps = host.connType == vault_core::ConnType::ftps;
  auto config = vault_core::RemoteConfigCodec::decode<vault_core::FTPConfig>(host.config);
  const vault_core::FTPTLSMode mode =
      config ? config->tlsMode : (ftps ? vault_core::FTPTLSMode::explicit_ : vault_core::FTPTLSMode::none);
  switch (mode) {
    case vault_core::FTPTLSMode::implicit:
      return ftp_engine::FTPSecurity::implicitTLS;
    case vault_core::FTPTLSMode::explicit_:
      return ftp_engine::FTPSecurity::explicitTLS;
    case vault_core::FTPTLSMode::none:
      break;
  }
  // Reached when the mode is none. An ftps host still gets explicit TLS, so a config that says
  // "none" cannot turn its encryption off.
  return ftps ? ftp_engine::FTPSecurity::explicitTLS : ftp_engine::FTPSecurity::none;
}

// A login the server turns down is a connection failure here, as is a refused socket. The login
// kind is kept for logins the vault cannot supply.
PaneConnectFailure ftpFailureKind(const ftp_engine::FTPError& error) {
  return error.kind() == ftp_engine::FTPError::Kind::tlsTrustRejected ? PaneConnectFailure::untrusted
                                                               : PaneConnectFailure::connection;
}

// The whole name must match, in any case: "Anonymous" does, "anonymous2" does not. The lambda
// takes an unsigned char because tolower is undefined for negative values, which bytes above 0x7F
// are where char is signed.
bool isAnonymous(const std::string& user) {
  std::string lower = user;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "anonymous";
}

}  // namespace

// The checks run from identity to method to password to port, and the first that fails gives the
// line. The server is contacted after the last of them.
PaneConnectResult openFTPPane(const OpenerContext& context) {
  const HostRecord& host = context.host;
  const IdentityRecord* identity = identityOf(context);
  const std::string label = quoted(host.label);
  if (identity == nullptr)
    return failure(
        context, PaneConnectFailure::login,
        kFailed + label +
            " has no identity. Assign a username/password (or 'anonymous') to connect FTP.");
  if (identity->authMethod != vault_core::AuthMethod::password)
    return failure(context, PaneConnectFailure::login,
                   kFailed + label + " needs a saved username/password (or 'anonymous') for FTP.");
  // A password that was never stored becomes an empty one, which is accepted for an anonymous
  // login alone. "someone" with an empty password stops here.
  const std::string password = identity->password.value_or("");
  if (password.empty() && !isAnonymous(identity->username))
    return failure(
        context, PaneConnectFailure::login,
        kFailed + std::string("Identity ") + quoted(identity->label) + " has no stored password.");
  if (auto problem = host_routing::portProblem(host))
    return failure(context, PaneConnectFailure::route, kFailed + problem->message);

  // Shared by the callback in the config and by this function, so that what was decided during the
  // handshake can still be asked for after connect() has returned.
  auto trust = std::make_shared<FtpsCertificateTrust>(
      host.address, static_cast<int>(host.port),
      std::make_shared<host_routing::VaultKnownHosts>(context.database, context.lockGate),
      context.prompt);
  ftp_engine::FTPClientConfig config{host.address,       host.port,
                              identity->username, password,
                              ftpSecurity(host),  FtpsCertificateTrust::callback(trust)};
  logConnecting(context);
  auto connected = ftp_engine::FTPConnector::connect(config);
  if (!connected) {
    // Comes before the test for a refusal, because a pin that can't be read also makes the
    // certificate decision a reject. In the other order the user would hear of an untrusted
    // certificate instead of the store's error.
    if (auto store = trust->storeFailure())
      return failure(context, PaneConnectFailure::trustStore,
                     kFailed + std::string("the known-host store failed: ") + store->message + ".");
    // The client reports a refused certificate as the handshake's failure; the user is
    // told it was not trusted, as for the client's own refusal.
    if (trust->refused())
      return failure(context, PaneConnectFailure::untrusted,
                     kFailed + ftp_engine::FTPError::tlsTrustRejected().message());
    return failure(context, ftpFailureKind(connected.error()),
                   kFailed + connected.error().message());
  }
  std::shared_ptr<ftp_engine::FTPClient> client = std::move(*connected);
  // Extra connections log in as this one did and meet the same certificate check.
  auto provider = std::make_shared<file_transfer::FTPProvider>(
      client, host.label, originOf(*identity, host), ftp_engine::FTPConnector::factory(config));
  // One object fills both roles: the provider is also the session whose disconnect ends the
  // connection.
  return success(context, provider, provider);
}

// ---- S3

namespace {

// The token is empty for static keys, and may be for a profile too.
struct S3Keys {
  std::string accessKey;
  std::string secretKey;
  std::optional<std::string> sessionToken;
};
using S3KeysResult = std::variant<S3Keys, PaneConnectError>;

// Takes the keys from the AWS files in the chosen folder, not from the identity. The refusals are
// logged here, so the caller passes the error on without logging it again.
S3KeysResult profileKeys(const OpenerContext& context, const vault_core::S3Config& settings) {
  auto refuse = [&](std::string line) -> S3KeysResult {
    context.log(line);
    return PaneConnectError{PaneConnectFailure::login, std::move(line)};
  };
  if (!settings.awsFolderBookmark)
    return refuse(std::string(kFailed) + "no ~/.aws folder chosen for this S3 profile host.");
  // The chosen folder is kept as its absolute path.
  const std::filesystem::path folder(
      std::string(settings.awsFolderBookmark->begin(), settings.awsFolderBookmark->end()));
  // With an error code, is_directory returns false instead of throwing when the path can't be
  // examined, so an unreadable folder ends in the same "stale" line as a deleted one.
  std::error_code error;
  // A relative path is refused as well, since it would be looked up from wherever the process
  // happens to run.
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
    return refuse(
        std::string(kFailed) +
        "the saved ~/.aws access is stale \u2014 re-choose the folder in the host editor.");
  const std::string profile = settings.profileName.empty() ? "default" : settings.profileName;
  auto resolved = s3_engine::S3ProfileResolver::resolve((folder / "credentials").string(),
                                                       (folder / "config").string(), profile);
  if (!resolved)
    return refuse(std::string(kFailed) + "couldn\u2019t resolve AWS profile " + quoted(profile) +
                  ": " + resolved.error().message());
  return S3Keys{resolved->accessKeyId, resolved->secretAccessKey, resolved->sessionToken};
}

// The identity's user name is the access key id. Its secret field is read in two ways: as the
// secret key itself for static keys, or as an encoded pair of secret key and token for temporary
// ones.
S3KeysResult s3Keys(const OpenerContext& context, const IdentityRecord& identity,
                    const vault_core::S3Config& settings) {
  auto refuse = [&](std::string line) -> S3KeysResult {
    context.log(line);
    return PaneConnectError{PaneConnectFailure::login, std::move(line)};
  };
  switch (settings.credentialKind) {
    case vault_core::S3CredentialKind::staticKeys:
      if (!identity.secret || identity.secret->empty() || identity.username.empty())
        return refuse(kFailed + std::string("S3 identity ") + quoted(identity.label) +
                      " is missing an access key or secret.");
      return S3Keys{identity.username, *identity.secret, std::nullopt};
    case vault_core::S3CredentialKind::sessionToken: {
      // An absent secret and one that doesn't decode as a pair give the same empty result, and so
      // the same line.
      auto pair = identity.secret ? vault_core::S3SecretCodec::decode(*identity.secret) : std::nullopt;
      if (!pair || identity.username.empty())
        return refuse(kFailed + std::string("S3 identity ") + quoted(identity.label) +
                      " is missing its session-token credentials.");
      return S3Keys{identity.username, pair->secretKey, pair->sessionToken};
    }
    // The identity's own keys are left unused and the chosen folder is read instead.
    case vault_core::S3CredentialKind::profile:
      break;
  }
  return profileKeys(context, settings);
}

// Expired credentials get advice that fits their kind: a profile can be renewed outside the
// application, while a pasted token has to be replaced in the host. Other errors are described by
// the engine's own text.
std::string s3ListingFailure(const HostRecord& host, const s3_engine::S3Error& error,
                             vault_core::S3CredentialKind kind) {
  if (error.kind() == s3_engine::S3Error::Kind::credentialsExpired) {
    if (kind == vault_core::S3CredentialKind::profile)
      return std::string(kFailed) +
             "your S3 profile credentials have expired \u2014 reconnect to refresh (run `aws sso "
             "login` first if using SSO).";
    return std::string(kFailed) +
           "your temporary S3 credentials have expired \u2014 edit the host and paste a fresh "
           "session token.";
  }
  return kFailed + std::string("Couldn\u2019t open S3 ") + quoted(host.label) + ": " +
         file_transfer::describeS3Error(error);
}

}  // namespace

std::string s3Origin(const vault_core::S3Config& settings, std::string_view accessKeyId) {
  return "s3://" + std::string(accessKeyId) + "@" +
         (settings.endpoint.empty() ? std::string("aws") : settings.endpoint) + "/" +
         settings.bucket;
}

// S3 has no login step of its own, so listing the root stands in for one: it shows whether
// endpoint, bucket and keys work together before the pane is called connected.
PaneConnectResult openS3Pane(const OpenerContext& context) {
  const HostRecord& host = context.host;
  const IdentityRecord* identity = identityOf(context);
  if (identity == nullptr || identity->authMethod != vault_core::AuthMethod::s3Key)
    return failure(
        context, PaneConnectFailure::login,
        kFailed + quoted(host.label) + " needs an S3 access key + secret (S3 key identity).");
  // A config that can't be decoded is replaced by empty settings with static keys, so the opener
  // goes on and the identity's keys are still checked.
  const vault_core::S3Config settings =
      vault_core::RemoteConfigCodec::decode<vault_core::S3Config>(host.config)
          .value_or(vault_core::S3Config{"", "", "", false, vault_core::S3CredentialKind::staticKeys, std::nullopt, ""});
  auto keys = s3Keys(context, *identity, settings);
  // Returned as it is, without failure(), because s3Keys has already logged the line.
  if (auto* refused = std::get_if<PaneConnectError>(&keys)) return std::move(*refused);
  auto& k = std::get<S3Keys>(keys);

  // Copied before the keys are moved into the client's config, because the origin needs the id
  // once the listing has succeeded.
  const std::string accessKeyId = k.accessKey;
  logConnecting(context);
  s3_engine::S3ClientConfig config{
      settings.endpoint,      settings.region,        settings.bucket,           settings.pathStyle,
      std::move(k.accessKey), std::move(k.secretKey), std::move(k.sessionToken), 5368709120ull};
  auto client = std::make_shared<s3_engine::S3Client>(std::move(config));
  // The cut shares ownership of the client, so it stays valid for a caller that runs it late. The
  // outcome of the shutdown changes nothing for an attempt being given up.
  context.interrupt.hold([client] { (void)client->shutdown(); });
  auto listed = client->list(client->rootPath());
  context.interrupt.release();
  if (!listed) {
    (void)client->shutdown();
    // Expired credentials count as a login failure, since new ones are needed; anything else the
    // listing reports is a connection failure.
    return failure(context,
                   listed.error().kind() == s3_engine::S3Error::Kind::credentialsExpired
                       ? PaneConnectFailure::login
                       : PaneConnectFailure::connection,
                   s3ListingFailure(host, listed.error(), settings.credentialKind));
  }
  const std::string origin = s3Origin(settings, accessKeyId);
  auto provider = std::make_shared<file_transfer::S3Provider>(client, host.label, origin);
  return success(context, provider, provider);
}

}  // namespace corvanthel::file_routing
