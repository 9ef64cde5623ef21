#pragma once
// A page's resource table: host objects the page refers to by a numeric id (rid) until it
// closes them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace korvi {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    std::uint32_t rid = next_++;
    items_[rid] = std::move(resource);
    return rid;
  }

  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // Removes and returns the resource when it is a T; null, with the table unchanged, when rid
  // names none or something else. One step under the lock, so of two callers only one gets it.
  template <typename T = Resource>
  std::shared_ptr<T> take(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end()) return nullptr;
    auto r = std::dynamic_pointer_cast<T>(it->second);
    if (r) items_.erase(it);
    return r;
  }

  bool close(std::uint32_t rid) { return take(rid) != nullptr; }

  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace korvi
