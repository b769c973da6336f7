// Attribute stores, and the Attributes objects that expose them
// (VEXO_IID_IATTRIBUTES, all 25 table entries).
#pragma once

#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/object.h"
#include "core/scripted_object.h"

namespace softvexo {

// Runs an entry's body so that no exception crosses the C boundary: an
// allocation failure is VEXO_STATUS_OUT_OF_MEMORY, anything else FAIL.
template <class Body>
[[nodiscard]] int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VEXO_STATUS_OUT_OF_MEMORY;
  } catch (...) {
    return VEXO_STATUS_FAIL;
  }
}

// A thread-safe key/value store; values keep the type they were set with.
class AttributeStore {
 public:
  using Value = std::variant<uint64_t, int64_t, double, uint32_t, int32_t, bool, VexoGuid, std::string,
                             std::vector<uint8_t>>;
  void Set(const VexoGuid& key, Value value);
  bool Get(const VexoGuid& key, Value* value) const;
  bool Erase(const VexoGuid& key);

 private:
  struct Less {
    bool operator()(const VexoGuid& a, const VexoGuid& b) const;
  };
  mutable std::mutex lock_;
  std::map<VexoGuid, Value, Less> values_;
};

// The Attributes object's getters: a missing key is VEXO_STATUS_NOT_FOUND; a value of another
// type is VEXO_STATUS_INVALID_ARGUMENT, except that GetUInt64 and GetInt64
// read any integer whose value fits and GetDouble reads any integer. Strings
// and blobs too large for the caller's buffer: VEXO_STATUS_BUFFER_TOO_SMALL.
//
// A new Attributes object (one reference) over `store`; `owner` (may be
// null) is kept alive by it and released with it.
VexoObject* NewAttributesObject(std::shared_ptr<AttributeStore> store, ObjectBase* owner);

// A scripted object whose QueryInterface offers an Attributes object over
// its store for VEXO_IID_IATTRIBUTES (the displays, the bitstreams).
class AttributedObject : public ScriptedObject {
 protected:
  AttributedObject(const VexoProc* table, const Controls& controls)
      : ScriptedObject(table, controls, nullptr), attributes_(std::make_shared<AttributeStore>()) {}

  VexoObject* Offer(const VexoGuid& iid) override {
    return iid == VEXO_IID_IATTRIBUTES ? NewAttributesObject(attributes_, this) : nullptr;
  }

  const std::shared_ptr<AttributeStore> attributes_;
};

}  // namespace softvexo
