// Values the program sets up once at start-up for its commands, one per type: the lobby
// connection slot. A command finds a value by its type (the shell's `conn` parameter), so the
// core that carries them knows nothing of the subsystems that own them.
#pragma once

#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace qv::core {

class SharedState {
 public:
  // Start-up only, before the first request. Registers `value` as the value of its type (one
  // per type); it must outlive every command.
  template <class T>
  SharedState& manage(T& value) {
    values_[std::type_index(typeid(T))] = &value;
    return *this;
  }

  // Any thread. The value registered for T. None registered is a fault of the program's
  // start-up, thrown as std::logic_error (dispatch_command words it as the command's failure).
  template <class T>
  T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end())
      throw std::logic_error(std::string("no shared state of type ") + typeid(T).name());
    return *static_cast<T*>(it->second);
  }

 private:
  std::unordered_map<std::type_index, void*> values_;
};

}  // namespace qv::core
