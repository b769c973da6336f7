// Attribute stores, and the Attributes objects that expose them
// (VEXO_IID_IATTRIBUTES, all 25 table entries).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "object.h"

namespace softvexo {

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

// A new Attributes object (one reference) over `store`; `owner` (may be
// null) is kept alive by it and released with it.
VexoObject* NewAttributesObject(std::shared_ptr<AttributeStore> store, ObjectBase* owner);

}  // namespace softvexo
