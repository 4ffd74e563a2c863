/*
 * Stores, reads and deletes one secret in the desktop keyring through libsecret's blocking calls.
 * Each operation gets the service with connect(), then works through search() or clear() on the
 * items whose schema and service attribute match; neither the service nor the key is kept between
 * calls. What libsecret returns goes into owning pointers, and its errors become the store's own
 * error kinds. A missing item is no error: load() gives an empty optional and remove() succeeds.
 * load() can block its thread for as long as an unlock prompt stays open.
 */
#include "platform/SecretServiceMasterKeyStore.h"

#include <libsecret/secret.h>

#include <memory>

namespace corvanthel::platform {

namespace {

// Our schema: the item is found by its service attribute (and the schema name).
const SecretSchema masterKeySchema = {
    "app.quillarbor.corvanthel.MasterKey",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr const char* itemLabel = "Corvanthel master key";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// Each SecretItem in the list carries a reference of its own, so freeing the nodes alone would
// leak the items.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Collects a GError from a libsecret call and frees it.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  // Empties the slot while handing the error over; otherwise the destructor would free it a second
  // time.
  ErrorPtr take() { return ErrorPtr(std::exchange(raw_, nullptr)); }
  ~ErrorSlot() {
    if (raw_ != nullptr) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

vault_core::MasterKeyStoreError unavailable(const GError* e) {
  return {vault_core::MasterKeyStoreError::Kind::unavailable, 0, e != nullptr ? e->message : ""};
}

// No session bus, no keyring on it, a locked keyring or a dismissed unlock prompt
// mean the store cannot be used now; anything else is the keyring refusing the call.
vault_core::MasterKeyStoreError fromGError(const GError* e) {
  if (e == nullptr) {
    return {vault_core::MasterKeyStoreError::Kind::unexpectedStatus, 0, {}};
  }
  // A code has a meaning only within its domain, so the domain is compared first.
  // SECRET_ERROR_IS_LOCKED gives unavailable, while SECRET_ERROR_NO_SUCH_OBJECT gives
  // unexpectedStatus with its code.
  if (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR ||
      (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)) {
    return unavailable(e);
  }
  return {vault_core::MasterKeyStoreError::Kind::unexpectedStatus, e->code, e->message};
}

corvanthel::base::Result<ServicePtr, vault_core::MasterKeyStoreError> connect() {
  ErrorSlot error;
  // The flag sets up the session that secrets are transferred through. A failure here counts as
  // unavailable whatever its domain, so it bypasses fromGError().
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
  if (service == nullptr) {
    return corvanthel::base::fail(unavailable(error.take().get()));
  }
  return ServicePtr(service);
}

AttributesPtr attributesFor(const std::string& service) {
  return AttributesPtr(secret_attributes_build(&masterKeySchema, "service", service.c_str(), nullptr));
}

corvanthel::base::Result<ItemsPtr, vault_core::MasterKeyStoreError> search(SecretService* service,
                                                   const std::string& name,
                                                   SecretSearchFlags flags) {
  ErrorSlot error;
  // A null list is GLib's empty list, so only the error slot tells a failed search from one that
  // found nothing. The attribute table is a temporary that lives until the call returns.
  GList* items = secret_service_search_sync(service, &masterKeySchema, attributesFor(name).get(),
                                            flags, nullptr, error.out());
  if (auto e = error.take()) {
    return corvanthel::base::fail(fromGError(e.get()));
  }
  return ItemsPtr(items);
}

corvanthel::base::Status<vault_core::MasterKeyStoreError> clear(SecretService* service, const std::string& name) {
  ErrorSlot error;
  // FALSE without an error: there was nothing to remove.
  secret_service_clear_sync(service, &masterKeySchema, attributesFor(name).get(), nullptr,
                            error.out());
  if (auto e = error.take()) {
    return corvanthel::base::fail(fromGError(e.get()));
  }
  return corvanthel::base::Done{};
}

}  // namespace

corvanthel::base::Status<vault_core::MasterKeyStoreError> SecretServiceMasterKeyStore::store(const vault_core::SecureBytes& masterKey) {
  auto service = connect();
  if (!service) {
    return corvanthel::base::fail(service.error());
  }
  if (auto cleared = clear(service->get(), service_); !cleared) {
    return cleared;
  }
  // libsecret keeps its copy of the value in its own wiped memory.
  ValuePtr value(masterKey.withUnsafeBytes([](vault_core::ByteView bytes) {
    // The explicit length lets zero bytes inside the key through; a negative one would make
    // libsecret stop at the first zero byte.
    return secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()),
                            "application/octet-stream");
  }));
  ErrorSlot error;
  const bool stored =
      secret_service_store_sync(service->get(), &masterKeySchema, attributesFor(service_).get(),
                                SECRET_COLLECTION_DEFAULT, itemLabel, value.get(), nullptr,
                                error.out());
  if (auto e = error.take()) {
    return corvanthel::base::fail(fromGError(e.get()));
  }
  // A refusal without a GError must not read as success; it becomes unavailable with an empty
  // message.
  if (!stored) {
    return corvanthel::base::fail(unavailable(nullptr));
  }
  return corvanthel::base::Done{};
}

corvanthel::base::Result<std::optional<vault_core::SecureBytes>, vault_core::MasterKeyStoreError> SecretServiceMasterKeyStore::load() {
  auto service = connect();
  if (!service) {
    return corvanthel::base::fail(service.error());
  }
  auto items = search(service->get(), service_,
                      SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
  if (!items) {
    return corvanthel::base::fail(items.error());
  }
  // Success with nothing inside: the caller can tell that no key is stored from a keyring that
  // could not be read.
  if (items->get() == nullptr) {
    return std::optional<vault_core::SecureBytes>();
  }
  // Without SECRET_SEARCH_ALL libsecret returns at most one item, so the head is the whole result.
  // The list owns it, and the raw pointer is valid only while items lives.
  auto* item = static_cast<SecretItem*>(items->get()->data);
  if (secret_item_get_locked(item)) {
    return corvanthel::base::fail(unavailable(nullptr));  // the user did not unlock the keyring
  }
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    return std::optional<vault_core::SecureBytes>();
  }
  gsize length = 0;
  // The bytes belong to value, so data must not be used once value is released.
  const gchar* data = secret_value_get(value.get(), &length);
  return std::optional<vault_core::SecureBytes>(
      vault_core::SecureBytes(vault_core::ByteView(reinterpret_cast<const std::uint8_t*>(data), length)));
}

corvanthel::base::Status<vault_core::MasterKeyStoreError> SecretServiceMasterKeyStore::remove() {
  auto service = connect();
  if (!service) {
    return corvanthel::base::fail(service.error());
  }
  return clear(service->get(), service_);
}

// A failure also gives false, so false does not prove that the key is absent; load() keeps the two
// apart.
bool SecretServiceMasterKeyStore::exists() {
  auto service = connect();
  if (!service) {
    return false;
  }
  auto items = search(service->get(), service_, SECRET_SEARCH_NONE);
  return items && items->get() != nullptr;
}

}  // namespace corvanthel::platform
