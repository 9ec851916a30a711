// An application handle for tests of the libraries that take one (qv_testing_app): no window,
// version "0.13.1", events dropped. Test fakes override what they watch.
#pragma once

#include <string>
#include <string_view>

#include "core/app.h"

namespace qv::test {

class QuietApp : public core::App {
 public:
  void exit(int) override {}
  bool request_user_attention(std::string_view, core::Attention) override { return false; }
  std::string version() const override { return "0.13.1"; }
  void emit(std::string_view, std::string) override {}
};

}  // namespace qv::test
