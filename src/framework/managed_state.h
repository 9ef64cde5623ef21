#pragma once
// The application's managed state: one instance per type, looked up by type, alive for the
// whole process.
#include <any>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace korvi {

class StateMap {
 public:
  // Inserts the instance; the first instance of a type stays (a second one is ignored and
  // false is returned).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The managed instance of T; asking for a type that was never managed is a program error.
  template <typename T>
  std::shared_ptr<T> get() const {
    auto value = try_get<T>();
    if (!value) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace korvi
