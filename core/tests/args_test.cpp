// Argument decoding and reply encoding through dispatch_command, over real command names.
#include <future>

#include <gtest/gtest.h>

#include "core/core_commands.h"
#include "core/dispatch.h"
#include "testing/test_support.h"

namespace qv::core {
namespace {

// Records exits and attention requests instead of acting on them, so that a test can check what a
// command asked of the application.
class RecordingApp final : public App {
 public:
  void exit(int code) override { exit_code = code; }
  bool request_user_attention(std::string_view label, Attention a) override {
    attention_requests.emplace_back(std::string(label), a);
    return true;
  }
  std::string version() const override { return "0.13.1"; }
  void emit(std::string_view, std::string) override {}

  // Unset until `exit` is called, which tells no exit at all from an exit with code 0.
  std::optional<int> exit_code;
  std::vector<std::pair<std::string, Attention>> attention_requests;
};

// Each test gets a fresh table, application and data folder, and sends its requests through
// dispatch_command. `run_in_order` stays empty, so in-order commands run on the test's own thread.
class DispatchTest : public ::testing::Test {
 protected:
  // Sends one request and waits for its one reply (in-order commands reply before returning).
  std::optional<Reply> call(std::string name, nlohmann::json args = nlohmann::json::object(),
                            bool bytes = false) {
    // A task command answers from a background thread, so the reply travels through a promise and
    // `get` blocks until it is there.
    std::promise<Reply> reply;
    auto future = reply.get_future();
    int answers = 0;
    Request request{std::move(name), std::move(args), bytes, [&](Reply r) {
                      // Counted before the promise is fulfilled, so the increment is visible once
                      // `get` returns.
                      ++answers;
                      reply.set_value(std::move(r));
                    }};
    // An unknown name gets no reply, so waiting on the future would block for ever.
    if (!dispatch_command(table, std::move(request), ctx)) return std::nullopt;
    auto result = future.get();
    EXPECT_EQ(answers, 1);
    return result;
  }

  // Expects a failed reply and gives its text. An unknown name gives `<not found>`, which then
  // shows up in the caller's comparison.
  std::string failure(std::string name, nlohmann::json args) {
    auto r = call(std::move(name), std::move(args));
    if (!r) return "<not found>";
    EXPECT_FALSE(r->ok) << r->text;
    return r->text;
  }

  // The order of these members matters: the variable needs the path of `home`, and `ctx` refers to
  // `app` and `config`. LOCALAPPDATA is what data_dir reads, so loads and saves stay in the
  // temporary folder.
  testing::TempDir home;
  testing::ScopedEnv local{"LOCALAPPDATA", home.path().string()};
  RecordingApp app;
  Config config = compiled_config();
  CommandContext ctx{app, config};
  CommandTable table = CommandTable::compose({commands()}).value();
};

TEST_F(DispatchTest, SelectsByTheExactWholeName) {
  EXPECT_TRUE(call("get_state"));
  // These differ from the real name by case, by white space around it or by being only part of it,
  // so a lookup that trimmed or matched prefixes would be caught.
  for (const char* name : {"Get_state", "get_state ", " get_state", "get", "get_state\n", ""})
    EXPECT_FALSE(call(name)) << name;
  EXPECT_EQ(command_not_found("Get_state"), "Command Get_state not found");
}

// The two answers differ so that a test can tell which row's handler ran. A plain Reply converts
// to Handled when the row's function is called.
Reply answer_a(const Args&, CommandContext&) {
  return Reply::value("a");
}
Reply answer_b(const Args&, CommandContext&) {
  return Reply::value("b");
}

TEST_F(DispatchTest, ComposingRefusesTwoCommandsOfOneName) {
  const Command first[] = {{"one", Runs::InOrder, answer_a}, {"two", Runs::InOrder, answer_a}};
  const Command second[] = {{"three", Runs::InOrder, answer_b}, {"two", Runs::Task, answer_b}};
  const Command alone[] = {{"four", Runs::InOrder, answer_b}};

  // The two rows named `two` differ in handler and in where they run, and another part lies
  // between them: the name alone decides.
  auto clash = CommandTable::compose({first, alone, second});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "two commands are named `two`");
  // A clash inside a single part is refused too.
  const Command twice[] = {{"x", Runs::InOrder, answer_a}, {"x", Runs::InOrder, answer_a}};
  ASSERT_FALSE(CommandTable::compose({twice}));
  EXPECT_EQ(CommandTable::compose({twice}).error(), "two commands are named `x`");

  auto composed = CommandTable::compose({first, alone});
  ASSERT_TRUE(composed);
  ASSERT_EQ(composed->commands().size(), 3u);
  // Args keeps a reference to its JSON; the temporary `{}` lives to the end of the full
  // expression, which covers the handler's call.
  EXPECT_EQ(composed->find("four")->handle(Args("four", {}, false), ctx)->text, "\"b\"");
  EXPECT_EQ(composed->find("two")->handle(Args("two", {}, false), ctx)->text, "\"a\"");
  EXPECT_EQ(composed->find("three"), nullptr);
}

Reply throws_a_library_error(const Args&, CommandContext&) {
  throw std::runtime_error("the disk went away");
}
// An int is no std::exception, so it reaches the dispatcher's catch-all, whose text can name only
// the command.
Reply throws_anything_else(const Args&, CommandContext&) {
  throw 7;
}

// The least that failure_text needs of a module's error: a `text()` that gives the sentence.
struct Refusal {
  std::string text() const { return "There's no file at C:\\games\\fft.iso."; }
};
Result<int, Refusal> refused() {
  return Err{Refusal{}};
}
// `refused` always fails, so TRY_MAP returns the sentence from here and Reply::value is never
// reached.
Handled passes_a_module_error_on(const Args&, CommandContext&) {
  return Reply::value(TRY_MAP(refused(), failure_text));
}
Handled passes_an_argument_failure_on(const Args& args, CommandContext&) {
  return Reply::value(TRY(args.text("path")));
}

// A failure the handler gives back (passed on with TRY or TRY_MAP) is the whole reply text, and
// whatever it throws comes back as one failure, on the delivering thread or in a task.
TEST_F(DispatchTest, AFailingOrThrowingCommandIsAnsweredWithAFailure) {
  for (const Runs runs : {Runs::InOrder, Runs::Task}) {
    const Command failing[] = {{"library", runs, throws_a_library_error},
                               {"anything", runs, throws_anything_else},
                               {"module", runs, passes_a_module_error_on},
                               {"argument", runs, passes_an_argument_failure_on}};
    // The table copies its rows, so it does not depend on `failing`, which is gone after each
    // round.
    table = CommandTable::compose({failing}).value();
    EXPECT_EQ(failure("library", {}), "the disk went away");
    EXPECT_EQ(failure("anything", {}), "internal error in command anything");
    EXPECT_EQ(failure("module", {}), "There's no file at C:\\games\\fft.iso.");
    EXPECT_EQ(failure("argument", {}),
              "invalid args `path` for command `argument`: command argument missing required key "
              "path");
    // The same handler with its key present succeeds, so the failure above came from the missing
    // key alone.
    const auto passed = call("argument", {{"path", "fft.iso"}});
    ASSERT_TRUE(passed);
    EXPECT_TRUE(passed->ok);
    EXPECT_EQ(passed->text, "\"fft.iso\"");
  }
}

TEST_F(DispatchTest, WrongTypesAreNamedByWhatWasFound) {
  using nlohmann::json;
  // Nothing is converted to a boolean: the text `true` is refused like any other string, and null
  // does not count as false.
  const std::pair<json, std::string> found[] = {
      {json(nullptr), "null"},           {json(5), "integer `5`"},
      {json(-3), "integer `-3`"},        {json(0.5), "floating point `0.5`"},
      {json("true"), "string \"true\""}, {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& [value, description] : found) {
    EXPECT_EQ(failure("flash_window", {{"on", value}}),
              "invalid args `on` for command `flash_window`: invalid type: " + description +
                  ", expected a boolean");
  }
  // The flag is decoded before the application is called, so none of the refused values got
  // through.
  EXPECT_TRUE(app.attention_requests.empty());
}

TEST_F(DispatchTest, MissingKeysAndByteBodies) {
  EXPECT_EQ(failure("flash_window", nlohmann::json::object()),
            "invalid args `on` for command `flash_window`: command flash_window missing required "
            "key on");
  // An array as the whole argument body has no keys, so the answer is a missing key and not a
  // wrong type.
  EXPECT_EQ(failure("set_state", nlohmann::json::array()),
            "invalid args `next` for command `set_state`: command set_state missing required key "
            "next");
  // The same empty object gave the missing-key text above; only the bytes flag changes the answer.
  auto bytes = call("flash_window", nlohmann::json::object(), true);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->text,
            "invalid args `on` for command `flash_window`: command flash_window expected a value "
            "for key on but the IPC call used a bytes payload");
}

TEST_F(DispatchTest, SettingsRecordArgument) {
  using nlohmann::json;
  EXPECT_EQ(failure("set_state", {{"next", nullptr}}),
            "invalid args `next` for command `set_state`: invalid type: null, expected struct "
            "LauncherState");
  EXPECT_EQ(failure("set_state", {{"next", "x"}}),
            "invalid args `next` for command `set_state`: invalid type: string \"x\", expected "
            "struct LauncherState");
  EXPECT_EQ(failure("set_state", {{"next", {{"soundsEnabled", "yes"}}}}),
            "invalid args `next` for command `set_state`: invalid type: string \"yes\", expected "
            "a boolean");
  EXPECT_EQ(failure("set_state", {{"next", {{"nickname", true}}}}),
            "invalid args `next` for command `set_state`: invalid type: boolean `true`, expected "
            "a string");
  EXPECT_EQ(failure("set_state", {{"next", {{"nickname", 5}}}}),
            "invalid args `next` for command `set_state`: invalid type: integer `5`, expected a "
            "string");
  // The array form has one element for each field, so fourteen is one more than the record's
  // thirteen.
  EXPECT_EQ(failure("set_state", {{"next", json(std::vector<json>(14, nullptr))}}),
            "invalid args `next` for command `set_state`: invalid length 14, expected fewer "
            "elements in array");
  EXPECT_FALSE(std::filesystem::exists(home / "Quorvale"));  // nothing written on failures

  // A shorter array is accepted: twelve elements leave the thirteenth field, chatFilter, unset.
  // Index 4 is the fifth field, nickname. The unknown key beside `next` is ignored.
  std::vector<json> twelve(12, nullptr);
  twelve[4] = "Ramza";
  auto stored = call("set_state", {{"next", twelve}, {"unknown", 1}});
  ASSERT_TRUE(stored && stored->ok);
  EXPECT_EQ(stored->text, "null");
  EXPECT_EQ(load_state().nickname, "Ramza");

  // Index 12 is the last field, chatFilter. The null at index 4 has to clear the nickname saved
  // just before.
  std::vector<json> thirteen(13, nullptr);
  thirteen[12] = true;
  ASSERT_TRUE(call("set_state", {{"next", thirteen}})->ok);
  EXPECT_EQ(load_state().chat_filter, true);
  EXPECT_FALSE(load_state().nickname);  // the whole record was replaced
}

TEST_F(DispatchTest, GetStateIgnoresArgumentsAndRepliesCompactRecord) {
  // Nothing has been saved in this test's folder, so the default record comes back, with its keys
  // in table order.
  auto r = call("get_state", {{"whatever", 1}});
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(r->text,
            R"({"cleanIso":null,"patchedIso":null,"packageDir":null,"patchVersion":null,)"
            R"("nickname":null,"lobbyAddress":null,"limitRepeatChallenges":null,)"
            R"("soundsEnabled":null,"musicEnabled":null,"ppssppExe":null,"saveResetFor":null,)"
            R"("lobbyMusicEnabled":null,"chatFilter":null})");
}

TEST_F(DispatchTest, WindowCommandsGoThroughTheApplication) {
  ASSERT_EQ(call("flash_window", {{"on", true}})->text, "null");
  ASSERT_EQ(call("flash_window", {{"on", false}})->text, "null");
  // Both commands had finished when `call` returned, so the requests can be checked in the order
  // they were sent.
  ASSERT_EQ(app.attention_requests.size(), 2u);
  EXPECT_EQ(app.attention_requests[0], std::make_pair(std::string("main"), Attention::Critical));
  EXPECT_EQ(app.attention_requests[1], std::make_pair(std::string("main"), Attention::None));

  // Checked before the call as well, so that the 0 below can come only from quit_app.
  EXPECT_FALSE(app.exit_code);
  ASSERT_EQ(call("quit_app")->text, "null");
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(DispatchTest, SaveFailureIsWordedWithTheSystemError) {
  // A plain file takes the data folder's name, so creating the folder fails and the save stops
  // before the lock. The empty object is a valid record with every field unset, so the failure
  // cannot come from decoding.
  testing::write_file(home / "Quorvale", "a file where the folder should be");
  EXPECT_EQ(failure("set_state", {{"next", nlohmann::json::object()}}),
            "Could not save settings: File exists (os error 17)");
}

}  // namespace
}  // namespace qv::core
