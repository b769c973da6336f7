// softvexo/core: what every object of softvexo stands on, whatever it
// captures or encodes: the two entry points and the creation of objects by
// interface identifier (factory.h), the object model, attribute stores,
// statistics, the test controls and the core object. Nothing here includes
// video, encode or audio, so each of those builds on core alone.
//
// The object model of softvexo: every SDK object is a C++ object derived from
// ObjectBase, handed out as the VexoObject that ObjectBase embeds. Its
// function table is built from member functions with SV_ENTRY.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "sdk/vexo_sdk.h"

namespace softvexo {

class ObjectBase {
 public:
  // `table` lives as long as the program (a static array of the subclass).
  explicit ObjectBase(const VexoProc* table) : object_{this, table} {}
  virtual ~ObjectBase() = default;
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

  VexoObject* Object() { return &object_; }
  static ObjectBase* FromHandle(void* handle) { return static_cast<ObjectBase*>(handle); }
  static ObjectBase* FromObject(VexoObject* object) {
    return object ? FromHandle(object->handle) : nullptr;
  }

  // Entries 0..2 of every table.
  [[nodiscard]] virtual int32_t QueryInterface(const VexoGuid* iid, VexoObject** out);
  int32_t AddRef() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return VEXO_STATUS_OK;
  }
  // Out of line: inlined into a caller that knows the object's type, GCC 12
  // under AddressSanitizer takes the `delete this` for a write past that
  // object (-Wstringop-overflow) and fails -Werror builds.
  int32_t Release();

  // Hands out a new reference of this object.
  VexoObject* Share() {
    AddRef();
    return Object();
  }

 private:
  VexoObject object_;
  std::atomic<int32_t> refs_{1};
};

namespace detail {
template <auto Method>
struct Thunk;
template <class T, class... Args, int32_t (T::*Method)(Args...)>
struct Thunk<Method> {
  // No exception may cross the C interface.
  [[nodiscard]] static int32_t Call(void* handle, Args... args) {
    try {
      return (static_cast<T*>(ObjectBase::FromHandle(handle))->*Method)(args...);
    } catch (const std::bad_alloc&) {
      return VEXO_STATUS_OUT_OF_MEMORY;
    } catch (...) {
      return VEXO_STATUS_FAIL;
    }
  }
};
}  // namespace detail

// A table entry that calls `Class::Method` on the object behind the handle.
#define SV_ENTRY(method) reinterpret_cast<VexoProc>(&::softvexo::detail::Thunk<&method>::Call)
// Entries 0..2, for a table of `Class`.
#define SV_UNKNOWN_ENTRIES(Class) SV_ENTRY(Class::QueryInterface), SV_ENTRY(Class::AddRef), SV_ENTRY(Class::Release)

// A new T(args...), handed out as its VexoObject with one reference.
template <class T, class... Args>
VexoObject* NewObject(Args&&... args) {
  return (new T(std::forward<Args>(args)...))->Object();
}

// The T behind `object` when it is one of T's (its table is T::kTable),
// else null.
template <class T>
T* ObjectOf(VexoObject* object) {
  if (!object || object->table != T::kTable) return nullptr;
  return static_cast<T*>(ObjectBase::FromObject(object));
}

// A new reference of `object` (not null).
inline VexoObject* ShareObject(VexoObject* object) { return ObjectBase::FromObject(object)->Share(); }

// Gives up one reference of `object`; null is nothing to give up.
void ReleaseObject(VexoObject* object);

// Makes `*held` hold a new reference of `object` (null: none) and gives up
// the one it held. The new reference is taken first: the two may be the
// same object.
void ReplaceObject(VexoObject** held, VexoObject* object);

}  // namespace softvexo
