#include "lib/platform/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <mutex>

#include "lib/base/c_ptr.hpp"
#include "lib/platform/glib_call_with_deadline.hpp"

namespace tolva {

namespace {

// Every item of the application, told apart by its `item` attribute.
const SecretSchema kSchema = {"dev.tolva.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

using ErrorPtr = CPtr<GError, g_error_free>;
using ServicePtr = CPtr<SecretService, g_object_unref>;
using HashPtr = CPtr<GHashTable, g_hash_table_unref>;
using ValuePtr = CPtr<SecretValue, secret_value_unref>;

// A list of SecretItem references, released with the list.
struct ItemList {
  GList* head = nullptr;
  ~ItemList() { g_list_free_full(head, g_object_unref); }
};

Error store_error(const ErrorPtr& error, const char* fallback, bool expired) {
  if (expired) return fail(std::string(kKeyringNoAnswer));
  return fail(error && error->message ? error->message : fallback);
}

class SecretServiceStore : public CredentialStore {
 public:
  SecretServiceStore(std::string service, std::chrono::milliseconds answer_within)
      : service_(std::move(service)), limit_(answer_within) {}

  Result<std::optional<std::string>> get(std::string_view item) override {
    SecretService* service = TRY(connect());
    HashPtr attrs = attributes(item);
    // Unlocking may ask the user; a keyring left locked answers with a locked item.
    auto [done, expired] = glib_call_with_deadline(
        limit_, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_service_search(
              service, &kSchema, attrs.get(),
              static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
              cancellable, callback, data);
        });
    GError* raw = nullptr;
    ItemList found{done ? secret_service_search_finish(service, done.get(), &raw) : nullptr};
    ErrorPtr error(raw);
    if (!done || error) return store_error(error, "secret search failed", expired);
    if (!found.head) return std::optional<std::string>{};
    auto* secret_item = static_cast<SecretItem*>(found.head->data);
    // A locked keyring must not read as a missing item: callers would overwrite the secret.
    // After the time ran out, an unlock prompt was dismissed and the item stayed locked.
    if (secret_item_get_locked(secret_item)) {
      return store_error(nullptr, "the keyring is locked", expired);
    }
    ValuePtr value(secret_item_get_secret(secret_item));
    if (!value) return fail("the keyring gave no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  Status set(std::string_view item, std::string_view secret) override {
    SecretService* service = TRY(connect());
    HashPtr attrs = attributes(item);
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = service_ + " " + std::string(item);
    auto [done, expired] = glib_call_with_deadline(
        limit_, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_service_store(service, &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                               label.c_str(), value.get(), cancellable, callback, data);
        });
    GError* raw = nullptr;
    gboolean ok = done && secret_service_store_finish(service, done.get(), &raw);
    ErrorPtr error(raw);
    if (!ok || error) return store_error(error, "the keyring refused the secret", expired);
    return {};
  }

  Status remove(std::string_view item) override {
    SecretService* service = TRY(connect());
    HashPtr attrs = attributes(item);
    auto [done, expired] = glib_call_with_deadline(
        limit_, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_service_clear(service, &kSchema, attrs.get(), cancellable, callback, data);
        });
    GError* raw = nullptr;
    // False without an error means there was nothing to delete.
    if (done) secret_service_clear_finish(service, done.get(), &raw);
    ErrorPtr error(raw);
    if (!done || error) return store_error(error, "secret deletion failed", expired);
    return {};
  }

  Result<std::vector<std::string>> items() override {
    SecretService* service = TRY(connect());
    HashPtr attrs = attributes(std::nullopt);
    // Attributes are readable without unlocking, so listing never prompts.
    auto [done, expired] = glib_call_with_deadline(
        limit_, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_service_search(service, &kSchema, attrs.get(), SECRET_SEARCH_ALL, cancellable,
                                callback, data);
        });
    GError* raw = nullptr;
    ItemList found{done ? secret_service_search_finish(service, done.get(), &raw) : nullptr};
    ErrorPtr error(raw);
    if (!done || error) return store_error(error, "secret search failed", expired);
    std::vector<std::string> names;
    for (GList* l = found.head; l; l = l->next) {
      HashPtr item_attrs(secret_item_get_attributes(static_cast<SecretItem*>(l->data)));
      if (!item_attrs) continue;
      auto* name = static_cast<const char*>(g_hash_table_lookup(item_attrs.get(), "item"));
      if (name) names.emplace_back(name);
    }
    return names;
  }

 private:
  // The process's shared connection to the service. Connecting again after a failure lets a
  // service that comes up later be reached.
  Result<SecretService*> connect() {
    std::lock_guard lock(mutex_);
    if (service_ptr_) return service_ptr_.get();
    auto [done, expired] = glib_call_with_deadline(
        limit_, [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, callback, data);
        });
    GError* raw = nullptr;
    SecretService* service = done ? secret_service_get_finish(done.get(), &raw) : nullptr;
    ErrorPtr error(raw);
    if (!service) return store_error(error, "the secret service cannot be reached", expired);
    service_ptr_.reset(service);
    return service_ptr_.get();
  }

  HashPtr attributes(std::optional<std::string_view> item) const {
    HashPtr attrs(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attrs.get(), g_strdup("service"), g_strdup(service_.c_str()));
    if (item) {
      g_hash_table_insert(attrs.get(), g_strdup("item"),
                          g_strndup(item->data(), static_cast<gsize>(item->size())));
    }
    return attrs;
  }

  const std::string service_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  ServicePtr service_ptr_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(
    std::string service, std::chrono::milliseconds answer_within) {
  return std::make_unique<SecretServiceStore>(std::move(service), answer_within);
}

}  // namespace tolva
