// qv-launcher-test-host: the program's own start-up with two test hooks read from the
// environment, so window tests can drive the page and fail the context build. The shipped
// program has neither.
//
//   QV_TEST_CONTEXT_FAILURE=TEXT  building the application context fails with TEXT
//   QV_TEST_PAGE_SCRIPT=JS        JS runs in the page before the page's own scripts
//   QV_TEST_COMPOSITING=on|off    the web view composites its layers always, or never
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/start.h"

int main() {
  qv::app::StartOptions options;
  if (const char* failure = std::getenv("QV_TEST_CONTEXT_FAILURE")) {
    options.build_context =
        [text = std::string(failure)]() -> qv::Result<qv::ui::AppContext, std::string> {
      return qv::Err{text};
    };
  } else {
    options.build_context = []() -> qv::Result<qv::ui::AppContext, std::string> {
      return qv::ui::build_app_context();
    };
  }
  if (const char* script = std::getenv("QV_TEST_PAGE_SCRIPT")) {
    qv::shell::Plugin probe;
    probe.name = "test";
    probe.init_script = script;
    options.extra_plugins.push_back(std::move(probe));
  }
  if (const char* compositing = std::getenv("QV_TEST_COMPOSITING")) {
    const auto policy = std::string_view(compositing) == "on"
                            ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    qv::shell::Plugin knob;
    knob.name = "test-compositing";
    knob.setup = [policy](qv::shell::PluginEnv& env) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(env.view),
                                                       policy);
    };
    options.extra_plugins.push_back(std::move(knob));
  }
  qv::app::run_with(std::move(options));
}
