// Events from native code to the page. Any thread hands events over; the main thread delivers
// them in that order, in as few script evaluations as it can: at most two run at once, and
// everything handed over meanwhile goes into the next one, so a burst of lobby lines costs
// the page a few evaluations, not one per line.
#pragma once

#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace qv::shell {

class PageEvents {
 public:
  // Main thread. Events go to `view` from now on; none (null) drops them.
  void attach(WebKitWebView* view);

  // Any thread. One event whose payload is the value of `payload_json`.
  void emit(std::string_view event, std::string_view payload_json);
  // Any thread. One event per text, in order, each with that text as its payload.
  void emit_texts(std::string_view event, std::span<const std::string_view> texts);

 private:
  // Under the lock. Queues `statements` and makes sure a delivery will take them.
  void queue(std::string statements);
  // Main thread. Starts one evaluation of what is queued, unless enough are running.
  void deliver();
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);

  std::mutex mutex_;
  std::deque<std::string> queued_;  // script statements, one piece per hand-over
  bool delivery_posted_ = false;
  int evaluating_ = 0;             // evaluations under way
  WebKitWebView* view_ = nullptr;  // main thread only
};

}  // namespace qv::shell
