#pragma once
// The SSH login of a key stored in the vault: every connection to a saved host whose
// login uses a stored key gets its authentication here. Plain logic, no window: it only
// parses the text the record holds and may run on any thread (an encrypted key runs its
// key derivation, so callers on the UI thread hand it to a worker).

#include <string_view>

#include "ssh-engine/ConnectionRecords.h"
#include "ssh-engine/SSHPrivateKeyImporter.h"
#include "base/Result.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::keys {

// The record's private key (with the passphrase exactly as stored, whatever its policy
// says) and, when the certificate text is not blank, its certificate. A parse failure of
// either is returned unchanged; a bad certificate never falls back to the plain key.
base::Result<ssh_engine::SSHAuth, ssh_engine::PrivateKeyParseError> makeSSHAuth(
    const vault_store::KeyRecord& record);

// True when the text holds nothing but Unicode white space and line breaks.
bool isBlankText(std::string_view text);

}  // namespace corvanthel::keys
