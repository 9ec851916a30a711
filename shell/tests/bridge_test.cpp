// The bridge's page side, run in JavaScriptCore with a stand-in for WebKit's message handler:
// what a request looks like on the wire, how replies and failures come back, and that neither
// a reply nor an event payload can ever run as script.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/core_commands.h"
#include "core/dispatch.h"
#include "shell/bridge.h"
#include "testing/quiet_app.h"

namespace qv::shell {
namespace {

// Plays both ends of the bridge against each other without a web view. A fixture test starts with
// a fresh script context whose fake message handler stores the posted body in `posted` and settles
// the promise from the next entry of `answers`; `record` puts the outcome in `results`. The test
// queues its answers, invokes, then reads those globals back as JSON text through run(). Events go
// the other way: append_emit and append_emit_texts build statements, and events_script turns them
// into one script to evaluate. The PageRequest tests need no context and hand message texts
// straight to the native reader.
class PageSide : public ::testing::Test {
 protected:
  void SetUp() override {
    js_ = jsc_context_new();
    // A bare context has neither window nor timers, so both are made here. The fake setTimeout
    // keeps the function without calling it, so a test can count deferred errors. A post with no
    // answer queued would throw at `a.ok`.
    run(R"js(
      globalThis.window = globalThis;
      globalThis.posted = [];
      globalThis.answers = [];
      globalThis.results = [];
      globalThis.later = [];
      globalThis.setTimeout = (fn) => later.push(fn);
      window.webkit = { messageHandlers: { qv: { postMessage(body) {
        posted.push(body);
        const a = answers.shift();
        return a.ok ? Promise.resolve(a.text) : Promise.reject(new Error(a.text));
      } } } };
      globalThis.record = (p) => p.then((v) => results.push({ v }), (e) => results.push({ e }));
    )js");
    run(std::string(bridge_script()));
  }
  void TearDown() override { g_object_unref(js_); }

  // Evaluates `script` and returns its value as JSON text ("" for an exception's message).
  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(js_, script.c_str(), static_cast<gssize>(script.size()));
    // The exception stays on the context until cleared and would be taken for the next script's
    // failure. Its message belongs to the exception, so it is copied first.
    if (JSCException* e = jsc_context_get_exception(js_)) {
      last_exception_ = jsc_exception_get_message(e);
      jsc_context_clear_exception(js_);
      g_object_unref(value);
      return "";
    }
    // Indent 0 gives compact text that can be compared exactly. A value JSON cannot express, such
    // as undefined, gives a null pointer and becomes "undefined", distinct from the "null" of a
    // null value.
    char* json = jsc_value_to_json(value, 0);
    std::string out = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    return out;
  }

  JSCContext* js_ = nullptr;
  // Not reset by a run that succeeds, so an empty string covers all the runs of the test so far.
  std::string last_exception_;
};

TEST_F(PageSide, ARequestTravelsAsJsonTextAndTheReplyComesBackParsed) {
  run(R"js(
    answers.push({ ok: true, text: '{"cleanIso":null,"n":[1,2.5,"x"]}' }, { ok: true, text: "null" },
                 { ok: true, text: "true" });
    record(__QV__.invoke("get_state", { a: 1, b: [true, null] }));
    record(__QV__.invoke("quit_app"));
    record(__QV__.invoke("check", new Uint8Array([1, 2])));
  )js");
  // Left-out arguments travel as an empty object. A byte array leaves only the mark `bytes` in the
  // text, without its contents 1 and 2.
  EXPECT_EQ(run("posted"),
            R"(["{\"name\":\"get_state\",\"args\":{\"a\":1,\"b\":[true,null]}}",)"
            R"("{\"name\":\"quit_app\",\"args\":{}}","{\"name\":\"check\",\"bytes\":true}"])");
  // The promise callbacks have run by the time this separate evaluation reads the list. The reply
  // text `null` arrives as the value null, not as a string.
  EXPECT_EQ(run("results"), R"([{"v":{"cleanIso":null,"n":[1,2.5,"x"]}},{"v":null},{"v":true}])");
}

TEST_F(PageSide, AFailureRejectsWithThePlainTextUnchanged) {
  run(R"js(
    answers.push({ ok: false, text: "Could not save settings: No space left on device (os error 28)" });
    record(__QV__.invoke("set_state", { next: {} }));
  )js");
  run("const circular = {}; circular.self = circular; record(__QV__.invoke('set_state', "
      "circular));");
  // The handler rejected with an Error object; the caller gets just its message, as a string.
  EXPECT_EQ(run("results[0]"),
            R"x({"e":"Could not save settings: No space left on device (os error 28)"})x");
  EXPECT_EQ(run("typeof results[1].e"), "\"string\"");
  EXPECT_EQ(run("posted.length"), "1");  // the unserialisable one never left the page
}

TEST_F(PageSide, RepliesAndFailuresAreNeverRunAsScript) {
  const std::string hostile =
      R"js("'); globalThis.pwned = 1; ('</script><script>pwned=2</script>)js";
  // The reply is encoded twice, once as the JSON text the bridge parses and once as a string
  // literal for this script. The failure is plain text, so it is encoded only as a literal.
  run("answers.push({ ok: true, text: " + nlohmann::json(nlohmann::json(hostile).dump()).dump() +
      " }, { ok: false, text: " + nlohmann::json(hostile).dump() + " });");
  run("record(__QV__.invoke('get_state')); record(__QV__.invoke('get_state'));");
  EXPECT_EQ(run("results"), nlohmann::json::array({{{"v", hostile}}, {{"e", hostile}}}).dump());
  EXPECT_EQ(run("typeof globalThis.pwned"), "\"undefined\"");
}

TEST_F(PageSide, EventsReachTheirListenersAsData) {
  run(R"js(
    globalThis.got = [];
    const keep = __QV__.listen("lobby:message", (p) => got.push(["a", p]));
    const drop = __QV__.listen("lobby:message", (p) => got.push(["b", p]));
    __QV__.listen("lobby:closed", (p) => got.push(["closed", p]));
    // Listeners added or taken away during a delivery count from the next event on.
    const once = __QV__.listen("lobby:closed", () => {
      __QV__.unlisten(once);
      __QV__.listen("lobby:closed", (p) => got.push(["later", p]));
    });
    __QV__.listen("lobby:message", () => { throw new Error("a broken handler"); });
    __QV__.listen("lobby:message", (p) => got.push(["after", p]));
    __QV__.unlisten(drop);
  )js");
  // One script, as a burst arrives: lines as text payloads, then the end as a JSON payload.
  const std::string texts[] = {
      "plain",
      R"(");globalThis.pwned=1;//)",
      R"(\");globalThis.pwned=1;//)",
      "</script><script>pwned=1</script>",
      "line\xe2\x80\xa8separator\xe2\x80\xa9"
      "and\r\nbreaks\x01\x1f",
      R"({"type":"chat","text":"hi","n":[1,{"x":null}]})",
      "",
      "two\nlines",
      "",
  };
  std::vector<std::string_view> views(std::begin(texts), std::end(texts));
  std::string statements;
  // Texts without a line feed (as lobby lines are) travel in one literal; any others too.
  append_emit_texts(statements, "lobby:message", std::span(views).first(3));
  // Entries 3 to 6: one text with a line feed among others without, and an empty text at the end,
  // which must still arrive as an event.
  append_emit_texts(statements, "lobby:message", std::span(views).subspan(3, 4));
  append_emit_texts(statements, "lobby:message", std::span(views).subspan(7));
  ASSERT_TRUE(append_emit(statements, "lobby:closed", "null"));
  ASSERT_TRUE(append_emit(statements, "lobby:closed", "1"));
  run(events_script(statements));
  ASSERT_EQ(last_exception_, "");
  auto expected = nlohmann::json::array();
  // `after` is registered behind the listener that throws, so its entries show that one failure
  // does not stop the delivery.
  for (const auto& text : texts) {
    expected.push_back({"a", text});
    expected.push_back({"after", text});
  }
  // The first lobby:closed swaps `once` for `later`, which therefore misses null and sees 1, after
  // the older listener has had it.
  expected.push_back({"closed", nullptr});
  expected.push_back({"closed", 1});
  expected.push_back({"later", 1});
  // Parsed before comparing, since two JSON writers may escape control characters differently.
  EXPECT_EQ(nlohmann::json::parse(run("got")), expected);
  // Nine texts meet the throwing listener once each; the two lobby:closed events add nothing.
  EXPECT_EQ(run("later.length"), "9");  // each broken call is rethrown later, not swallowed
  EXPECT_EQ(run("typeof globalThis.pwned"), "\"undefined\"");
}

TEST_F(PageSide, APayloadThatIsNotJsonIsRefusedNotRun) {
  run("globalThis.got = []; __QV__.listen('e', (p) => got.push(p));");
  std::string statements;
  for (std::string_view bad : {"1); globalThis.pwned = (1", "alert(1)", "", "{\"a\":"}) {
    EXPECT_FALSE(append_emit(statements, "e", bad)) << bad;
  }
  // A refused payload must leave the buffer as it was, so that good events can still be appended.
  EXPECT_EQ(statements, "");
  ASSERT_TRUE(append_emit(statements, "e", "[1]"));
  run(events_script(statements));
  EXPECT_EQ(run("got"), "[[1]]");
  EXPECT_EQ(run("typeof globalThis.pwned"), "\"undefined\"");
}

TEST_F(PageSide, AnEventNameCannotBreakOutOfItsString) {
  run("globalThis.got = []; __QV__.listen('x\"); pwned=1; (\"', (p) => got.push(p));");
  std::string statements;
  ASSERT_TRUE(append_emit(statements, "x\"); pwned=1; (\"", "7"));
  const std::string_view eight[] = {"8"};
  append_emit_texts(statements, "x\"); pwned=1; (\"", eight);
  run(events_script(statements));
  // The JSON payload 7 arrives as a number, the text payload 8 as a string.
  EXPECT_EQ(run("got"), "[7,\"8\"]");
  EXPECT_EQ(run("typeof globalThis.pwned"), "\"undefined\"");
}

TEST(PageRequest, ReadsNameArgumentsAndByteBodies) {
  auto r = parse_page_request(R"({"name":"verify_iso","args":{"path":"a.iso"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "verify_iso");
  EXPECT_EQ(r->args, nlohmann::json({{"path", "a.iso"}}));
  EXPECT_FALSE(r->bytes_payload);

  auto bytes = parse_page_request(R"({"name":"verify_iso","bytes":true})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);

  auto bare = parse_page_request(R"({"name":"get_state"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Arguments that are not an object are passed on for the command to refuse.
  auto list = parse_page_request(R"({"name":"verify_iso","args":[1]})");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->args, nlohmann::json::array({1}));
}

// The page's own script could post arguments of any depth: they are read without recursion
// and refused by the command that would have to copy or write them.
TEST(PageRequest, ArgumentsOfAnyDepthAreRefusedNotFollowed) {
  test::QuietApp app;
  const core::Config config = core::compiled_config();
  core::CommandContext ctx{app, config};
  const auto table = core::CommandTable::compose({core::commands()});
  ASSERT_TRUE(table);

  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  // Joined as text, because writing a value this deep with the JSON library would recurse once per
  // level.
  auto request = parse_page_request(R"({"name":"set_state","args":{"next":)" + deep + "}}");
  ASSERT_TRUE(request);
  std::optional<core::Reply> reply;
  core::Request command{request->name, std::move(request->args), false,
                        [&reply](core::Reply r) { reply = std::move(r); }};
  // True although the command refuses: the refusal comes through the reply, which must have
  // arrived by the time this call returns.
  ASSERT_TRUE(core::dispatch_command(*table, std::move(command), ctx));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->text,
            "invalid args `next` for command `set_state`: nested more than 128 levels deep");
}

TEST(PageRequest, RefusesMalformedMessages) {
  // Covers text that does not parse, JSON that is not an object, and a name that is missing or not
  // a string.
  for (std::string_view bad : {"", "null", "[]", "\"get_state\"", "{", R"({"args":{}})",
                               R"({"name":5})", R"({"name":null})"}) {
    EXPECT_FALSE(parse_page_request(bad)) << bad;
  }
}

TEST(PageRequest, OnlyTheLaunchersOwnPageIsHeard) {
  const std::string_view request = R"({"name":"get_state","args":{}})";
  for (const char* own : {"qv://app/", "qv://app/index.html#/lobby", "QV://App/assets/x.js"}) {
    auto read = read_page_request(request, own);
    ASSERT_TRUE(read) << own;
    EXPECT_EQ(read->name, "get_state");
  }
  // The right scheme alone is not enough: a different host, a port, user details or a missing
  // authority each disqualify the address.
  for (const char* other :
       {"https://quorvale.example/", "http://app/", "qv://app.example/", "qv://app:80/",
        "qv://user@app/", "file:///tmp/index.html", "about:blank", "", "qv:app"}) {
    auto read = read_page_request(request, other);
    ASSERT_FALSE(read) << other;
    EXPECT_EQ(read.error(), "requests are taken only from the launcher's own page") << other;
  }
  auto no_page = read_page_request(request, nullptr);
  ASSERT_FALSE(no_page);
  EXPECT_EQ(no_page.error(), "requests are taken only from the launcher's own page");
  // What is wrong with the request itself is said first, wherever it comes from.
  EXPECT_EQ(read_page_request("{", "https://quorvale.example/").error(),
            "malformed request from the page");
}

}  // namespace
}  // namespace qv::shell
