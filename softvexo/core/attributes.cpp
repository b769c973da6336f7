#include "core/attributes.h"

#include <cstring>
#include <limits>

namespace softvexo {

bool AttributeStore::Less::operator()(const VexoGuid& a, const VexoGuid& b) const {
  return std::memcmp(&a, &b, sizeof(VexoGuid)) < 0;
}

void AttributeStore::Set(const VexoGuid& key, Value value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_[key] = std::move(value);
}

bool AttributeStore::Get(const VexoGuid& key, Value* value) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  if (value) *value = it->second;
  return true;
}

bool AttributeStore::Erase(const VexoGuid& key) {
  std::lock_guard<std::mutex> guard(lock_);
  return values_.erase(key) != 0;
}

namespace {

// Getter rules in attributes.h.
class Attributes final : public ObjectBase {
 public:
  Attributes(std::shared_ptr<AttributeStore> store, ObjectBase* owner)
      : ObjectBase(kTable), store_(std::move(store)), owner_(owner) {
    if (owner_) owner_->AddRef();
  }
  ~Attributes() override {
    if (owner_) owner_->Release();
  }

  static const VexoProc kTable[];

  [[nodiscard]] int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    if (*iid == VEXO_IID_IATTRIBUTES) {
      *out = Share();
      return VEXO_STATUS_OK;
    }
    *out = nullptr;
    return VEXO_STATUS_NOT_FOUND;
  }

  [[nodiscard]] int32_t GetUInt64(const VexoGuid* key, uint64_t* value) {
    return GetAs(key, value, [](const AttributeStore::Value& v, uint64_t* out) {
      if (auto* p = std::get_if<uint64_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<uint32_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<int64_t>(&v); p && *p >= 0) return *out = uint64_t(*p), true;
      if (auto* p = std::get_if<int32_t>(&v); p && *p >= 0) return *out = uint64_t(*p), true;
      return false;
    });
  }
  [[nodiscard]] int32_t GetInt64(const VexoGuid* key, int64_t* value) {
    return GetAs(key, value, [](const AttributeStore::Value& v, int64_t* out) {
      if (auto* p = std::get_if<int64_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<int32_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<uint32_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<uint64_t>(&v);
          p && *p <= uint64_t(std::numeric_limits<int64_t>::max()))
        return *out = int64_t(*p), true;
      return false;
    });
  }
  [[nodiscard]] int32_t GetDouble(const VexoGuid* key, double* value) {
    return GetAs(key, value, [](const AttributeStore::Value& v, double* out) {
      if (auto* p = std::get_if<double>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<uint64_t>(&v)) return *out = double(*p), true;
      if (auto* p = std::get_if<int64_t>(&v)) return *out = double(*p), true;
      if (auto* p = std::get_if<uint32_t>(&v)) return *out = *p, true;
      if (auto* p = std::get_if<int32_t>(&v)) return *out = *p, true;
      return false;
    });
  }
  [[nodiscard]] int32_t GetUInt32(const VexoGuid* key, uint32_t* value) { return GetExact(key, value); }
  [[nodiscard]] int32_t GetInt32(const VexoGuid* key, int32_t* value) { return GetExact(key, value); }
  [[nodiscard]] int32_t GetBool(const VexoGuid* key, bool* value) { return GetExact(key, value); }
  [[nodiscard]] int32_t GetGuid(const VexoGuid* key, VexoGuid* value) { return GetExact(key, value); }

  [[nodiscard]] int32_t SetUInt64(const VexoGuid* key, uint64_t value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetInt64(const VexoGuid* key, int64_t value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetDouble(const VexoGuid* key, double value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetUInt32(const VexoGuid* key, uint32_t value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetInt32(const VexoGuid* key, int32_t value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetBool(const VexoGuid* key, bool value) { return SetValue(key, value); }
  [[nodiscard]] int32_t SetGuid(const VexoGuid* key, const VexoGuid* value) {
    if (!value) return VEXO_STATUS_NULL_POINTER;
    return SetValue(key, *value);
  }
  [[nodiscard]] int32_t SetString(const VexoGuid* key, const char* value) {
    if (!value) return VEXO_STATUS_NULL_POINTER;
    return Guarded([&] { return SetValue(key, std::string(value)); });
  }

  // The length excludes the terminating zero.
  [[nodiscard]] int32_t GetStringLength(const VexoGuid* key, uint32_t* length) {
    return GetAs(key, length, [](const AttributeStore::Value& v, uint32_t* out) {
      auto* p = std::get_if<std::string>(&v);
      if (!p) return false;
      *out = static_cast<uint32_t>(p->size());
      return true;
    });
  }
  // Needs room for the terminating zero; too small -> BUFFER_TOO_SMALL.
  [[nodiscard]] int32_t GetString(const VexoGuid* key, char* buffer, uint32_t capacity) {
    if (!key || !buffer) return VEXO_STATUS_NULL_POINTER;
    return Guarded([&] {
      AttributeStore::Value v;
      if (!store_->Get(*key, &v)) return VEXO_STATUS_NOT_FOUND;
      auto* p = std::get_if<std::string>(&v);
      if (!p) return VEXO_STATUS_INVALID_ARGUMENT;
      if (uint64_t(p->size()) + 1 > capacity) return VEXO_STATUS_BUFFER_TOO_SMALL;
      std::memcpy(buffer, p->c_str(), p->size() + 1);
      return VEXO_STATUS_OK;
    });
  }

  // `flags` is reserved. A null `data` is allowed for an empty blob.
  [[nodiscard]] int32_t SetBlob(const VexoGuid* key, const void* data, uint32_t size, uint32_t /*flags*/) {
    if (!data && size) return VEXO_STATUS_NULL_POINTER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return Guarded([&] { return SetValue(key, std::vector<uint8_t>(bytes, bytes + size)); });
  }
  [[nodiscard]] int32_t GetBlobSize(const VexoGuid* key, uint32_t* size) {
    return GetAs(key, size, [](const AttributeStore::Value& v, uint32_t* out) {
      auto* p = std::get_if<std::vector<uint8_t>>(&v);
      if (!p) return false;
      *out = static_cast<uint32_t>(p->size());
      return true;
    });
  }
  // *size (optional) always gets the blob's size once the key holds a blob;
  // a capacity below it -> BUFFER_TOO_SMALL, nothing copied.
  [[nodiscard]] int32_t GetBlob(const VexoGuid* key, void* buffer, uint32_t capacity, uint32_t* size) {
    if (!key) return VEXO_STATUS_NULL_POINTER;
    return Guarded([&] {
      AttributeStore::Value v;
      if (!store_->Get(*key, &v)) return VEXO_STATUS_NOT_FOUND;
      auto* p = std::get_if<std::vector<uint8_t>>(&v);
      if (!p) return VEXO_STATUS_INVALID_ARGUMENT;
      if (size) *size = static_cast<uint32_t>(p->size());
      if (p->size() > capacity) return VEXO_STATUS_BUFFER_TOO_SMALL;
      if (!p->empty()) {
        if (!buffer) return VEXO_STATUS_NULL_POINTER;
        std::memcpy(buffer, p->data(), p->size());
      }
      return VEXO_STATUS_OK;
    });
  }

  [[nodiscard]] int32_t HasKey(const VexoGuid* key, bool* present) {
    if (!key || !present) return VEXO_STATUS_NULL_POINTER;
    *present = store_->Get(*key, nullptr);
    return VEXO_STATUS_OK;
  }
  [[nodiscard]] int32_t DeleteKey(const VexoGuid* key) {
    if (!key) return VEXO_STATUS_NULL_POINTER;
    return store_->Erase(*key) ? VEXO_STATUS_OK : VEXO_STATUS_NOT_FOUND;
  }

 private:
  template <class T, class Convert>
  [[nodiscard]] int32_t GetAs(const VexoGuid* key, T* value, Convert convert) {
    if (!key || !value) return VEXO_STATUS_NULL_POINTER;
    return Guarded([&] {
      AttributeStore::Value v;
      if (!store_->Get(*key, &v)) return VEXO_STATUS_NOT_FOUND;
      return convert(v, value) ? VEXO_STATUS_OK : VEXO_STATUS_INVALID_ARGUMENT;
    });
  }
  template <class T>
  [[nodiscard]] int32_t GetExact(const VexoGuid* key, T* value) {
    return GetAs(key, value, [](const AttributeStore::Value& v, T* out) {
      auto* p = std::get_if<T>(&v);
      if (!p) return false;
      *out = *p;
      return true;
    });
  }
  template <class T>
  [[nodiscard]] int32_t SetValue(const VexoGuid* key, T value) {
    if (!key) return VEXO_STATUS_NULL_POINTER;
    return Guarded([&] {
      store_->Set(*key, AttributeStore::Value(std::in_place_type<T>, std::move(value)));
      return VEXO_STATUS_OK;
    });
  }

  std::shared_ptr<AttributeStore> store_;
  ObjectBase* owner_;
};

const VexoProc Attributes::kTable[] = {
    SV_UNKNOWN_ENTRIES(Attributes),
    SV_ENTRY(Attributes::GetUInt64),        // 3
    SV_ENTRY(Attributes::GetInt64),         // 4
    SV_ENTRY(Attributes::SetUInt64),        // 5
    SV_ENTRY(Attributes::GetBlob),          // 6
    SV_ENTRY(Attributes::SetInt64),         // 7
    SV_ENTRY(Attributes::GetDouble),        // 8
    SV_ENTRY(Attributes::SetDouble),        // 9
    SV_ENTRY(Attributes::GetUInt32),        // 10
    SV_ENTRY(Attributes::SetUInt32),        // 11
    SV_ENTRY(Attributes::GetInt32),         // 12
    SV_ENTRY(Attributes::SetInt32),         // 13
    SV_ENTRY(Attributes::GetBool),          // 14
    SV_ENTRY(Attributes::SetBool),          // 15
    SV_ENTRY(Attributes::GetGuid),          // 16
    SV_ENTRY(Attributes::SetGuid),          // 17
    SV_ENTRY(Attributes::GetStringLength),  // 18
    SV_ENTRY(Attributes::GetString),        // 19
    SV_ENTRY(Attributes::SetString),        // 20
    SV_ENTRY(Attributes::HasKey),           // 21
    SV_ENTRY(Attributes::DeleteKey),        // 22
    SV_ENTRY(Attributes::SetBlob),          // 23
    SV_ENTRY(Attributes::GetBlobSize),      // 24
};
static_assert(std::size(Attributes::kTable) == vexo::AttributesService::kEntries);

}  // namespace

VexoObject* NewAttributesObject(std::shared_ptr<AttributeStore> store, ObjectBase* owner) {
  if (!store) store = std::make_shared<AttributeStore>();
  return NewObject<Attributes>(std::move(store), owner);
}

}  // namespace softvexo
